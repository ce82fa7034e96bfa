#pragma once
// Which rectangles a set of written cells is put on the sheet in. No office code here.
#include <vector>

struct CellPosition {
  int row = 0;     // from 1
  int column = 0;  // from 1
  friend bool operator==(const CellPosition&, const CellPosition&) = default;
  friend auto operator<=>(const CellPosition&, const CellPosition&) = default;
};

struct CellRect {
  int top = 0, left = 0, bottom = 0, right = 0;  // inclusive, from 1
  int Rows() const { return bottom - top + 1; }
  int Columns() const { return right - left + 1; }
  long long Area() const { return static_cast<long long>(Rows()) * Columns(); }
  bool Contains(const CellPosition& p) const {
    return p.row >= top && p.row <= bottom && p.column >= left && p.column <= right;
  }
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

// Rectangles that hold exactly the given cells: runs of neighbouring cells in a row, stacked
// where the next row has the same run. Cells sorted by row, then column, without repeats.
std::vector<CellRect> ExactRects(const std::vector<CellPosition>& sortedCells);

// Bands of consecutive rows with cells, each as wide as its cells reach, at most maxRows high.
// A band may hold cells that were not written (holes).
struct CellBand {
  CellRect rect;
  std::vector<CellPosition> cells;  // the written ones, sorted
  long long Holes() const { return rect.Area() - static_cast<long long>(cells.size()); }
};
std::vector<CellBand> BoundingBands(const std::vector<CellPosition>& sortedCells, int maxRows);

// The cells of a band's rectangle that no write touched, sorted.
std::vector<CellPosition> HolesOf(const CellBand& band);

// Where a sheet may hold something before a block lands on it: the content it had when the
// first block came (for a fresh workbook, the template's) and every rectangle written since.
// Coarse on purpose, and never too small: a rectangle that may hold content only sends a
// block down the careful way. Writes that go down the sheet keep it to a rectangle or two.
class SheetOccupancy {
 public:
  explicit SheetOccupancy(std::vector<CellRect> content = {});
  void MarkWritten(const CellRect& rect);
  bool MayHoldContent(const CellRect& rect) const;
  bool MayHoldContent(const CellPosition& p) const { return MayHoldContent(CellRect{p.row, p.column, p.row, p.column}); }

 private:
  std::vector<CellRect> content_;
  std::vector<CellRect> written_;
};

// How one band goes to the sheet. Whole: one block for the band's rectangle, its holes
// written empty (which leaves a blank cell blank). Exact: the rectangles of its written cells
// only. WholeUnlessHolesHoldContent: whole when the sheet shows nothing at the given holes
// (the ones that may hold content), else exact.
struct BandPlan {
  enum class Way { Whole, Exact, WholeUnlessHolesHoldContent };
  Way way = Way::Whole;
  std::vector<CellPosition> holesToCheck;
};
BandPlan PlanBand(const CellBand& band, const SheetOccupancy& occupancy);
