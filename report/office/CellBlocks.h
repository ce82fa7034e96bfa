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
