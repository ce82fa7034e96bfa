/*
 * Turns sorted cells into rectangles to write and remembers where a sheet may already hold
 * something. Cells are first gathered into bands of consecutive rows; PlanBand then weighs a
 * band's holes against the occupancy to choose one block, exact rectangles or a check first. The
 * occupancy may claim too much but not too little, since a missed cell could have its content
 * overwritten by a blank. The cell lists must be sorted by row, then column, without repeats.
 */
#include "CellBlocks.h"

#include <algorithm>
#include <map>
#include <utility>

std::vector<CellRect> ExactRects(const std::vector<CellPosition>& sortedCells) {
  std::vector<CellRect> done;
  // Rects still open at the row above, by their column span.
  std::map<std::pair<int, int>, CellRect> open;
  std::size_t i = 0;
  while (i < sortedCells.size()) {
    const int row = sortedCells[i].row;
    std::map<std::pair<int, int>, CellRect> next;
    while (i < sortedCells.size() && sortedCells[i].row == row) {
      const int left = sortedCells[i].column;
      int right = left;
      ++i;
      while (i < sortedCells.size() && sortedCells[i].row == row && sortedCells[i].column == right + 1) {
        ++right;
        ++i;
      }
      const auto span = std::make_pair(left, right);
      const auto above = open.find(span);
      // Only a run with the same columns directly below grows a rectangle: columns 2-4 in rows 1
      // and 2 make one, in rows 1 and 3 two. The row test matters because open holds the last row
      // that had cells, which may lie further up.
      if (above != open.end() && above->second.bottom == row - 1) {
        CellRect grown = above->second;
        grown.bottom = row;
        next.emplace(span, grown);
        open.erase(above);
      } else {
        next.emplace(span, CellRect{row, left, row, right});
      }
    }
    // Whatever this row did not extend is finished.
    for (const auto& [span, rect] : open) done.push_back(rect);
    open = std::move(next);
  }
  for (const auto& [span, rect] : open) done.push_back(rect);
  // Rectangles are finished in order of their last row, so they are put back in order of their top
  // left corner.
  std::sort(done.begin(), done.end(), [](const CellRect& a, const CellRect& b) {
    return std::pair(a.top, a.left) < std::pair(b.top, b.left);
  });
  return done;
}

std::vector<CellBand> BoundingBands(const std::vector<CellPosition>& sortedCells, int maxRows) {
  std::vector<CellBand> bands;
  for (const CellPosition& cell : sortedCells) {
    // A cell in the band's bottom row joins however high the band is; only a new row is held to
    // the limit. With maxRows 2, rows 5, 6 and 7 give the bands 5-6 and 7.
    const bool continues = !bands.empty() && (cell.row == bands.back().rect.bottom ||
                                              (cell.row == bands.back().rect.bottom + 1 &&
                                               bands.back().rect.Rows() < maxRows));
    if (!continues) {
      bands.push_back({CellRect{cell.row, cell.column, cell.row, cell.column}, {}});
    }
    CellBand& band = bands.back();
    band.rect.bottom = cell.row;
    band.rect.left = std::min(band.rect.left, cell.column);
    band.rect.right = std::max(band.rect.right, cell.column);
    band.cells.push_back(cell);
  }
  return bands;
}

std::vector<CellPosition> HolesOf(const CellBand& band) {
  std::vector<CellPosition> holes;
  auto written = band.cells.begin();
  for (int row = band.rect.top; row <= band.rect.bottom; ++row) {
    for (int column = band.rect.left; column <= band.rect.right; ++column) {
      const CellPosition p{row, column};
      // One pass is enough because both walks go by row, then column. A repeated cell would stall
      // the iterator and turn the later written cells into holes.
      if (written != band.cells.end() && *written == p) ++written;
      else holes.push_back(p);
    }
  }
  return holes;
}

namespace {

bool Meet(const CellRect& a, const CellRect& b) {
  return a.top <= b.bottom && b.top <= a.bottom && a.left <= b.right && b.left <= a.right;
}

CellRect Bounding(const CellRect& a, const CellRect& b) {
  return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}

// Beyond this many separate written rectangles they are kept as one that holds them all.
constexpr std::size_t MaxWrittenRects = 32;

}  // namespace

SheetOccupancy::SheetOccupancy(std::vector<CellRect> content) : content_(std::move(content)) {}

void SheetOccupancy::MarkWritten(const CellRect& rect) {
  // A write in or next to the rows of the last one grows it.
  if (!written_.empty() && rect.top <= written_.back().bottom + 1 && rect.bottom + 1 >= written_.back().top) {
    // Columns play no part in the test, so the grown rectangle may cover cells that were never
    // written. After rows 2-5, a write at row 6 grows the rectangle and one at row 8 starts
    // another.
    written_.back() = Bounding(written_.back(), rect);
    return;
  }
  written_.push_back(rect);
  // The 33rd rectangle folds them all into one, which keeps each lookup short at the price of more
  // cells that may hold content.
  if (written_.size() > MaxWrittenRects) {
    CellRect all = written_.front();
    for (const CellRect& r : written_) all = Bounding(all, r);
    written_.assign(1, all);
  }
}

bool SheetOccupancy::MayHoldContent(const CellRect& rect) const {
  const auto meets = [&](const CellRect& r) { return Meet(r, rect); };
  return std::any_of(content_.begin(), content_.end(), meets) || std::any_of(written_.begin(), written_.end(), meets);
}

BandPlan PlanBand(const CellBand& band, const SheetOccupancy& occupancy) {
  if (band.Holes() == 0) return {};
  // A sparse band is not worth sending its blanks.
  if (band.Holes() > static_cast<long long>(band.cells.size())) return {BandPlan::Way::Exact, {}};
  // One test of the whole rectangle saves listing the holes when the area is known to be empty.
  if (!occupancy.MayHoldContent(band.rect)) return {};
  std::vector<CellPosition> uncertain;
  for (const CellPosition& hole : HolesOf(band))
    if (occupancy.MayHoldContent(hole)) uncertain.push_back(hole);
  if (uncertain.empty()) return {};
  return {BandPlan::Way::WholeUnlessHolesHoldContent, std::move(uncertain)};
}
