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
      if (above != open.end() && above->second.bottom == row - 1) {
        CellRect grown = above->second;
        grown.bottom = row;
        next.emplace(span, grown);
        open.erase(above);
      } else {
        next.emplace(span, CellRect{row, left, row, right});
      }
    }
    for (const auto& [span, rect] : open) done.push_back(rect);
    open = std::move(next);
  }
  for (const auto& [span, rect] : open) done.push_back(rect);
  std::sort(done.begin(), done.end(), [](const CellRect& a, const CellRect& b) {
    return std::pair(a.top, a.left) < std::pair(b.top, b.left);
  });
  return done;
}

std::vector<CellBand> BoundingBands(const std::vector<CellPosition>& sortedCells, int maxRows) {
  std::vector<CellBand> bands;
  for (const CellPosition& cell : sortedCells) {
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
