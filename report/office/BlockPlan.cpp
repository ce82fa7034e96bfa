/*
 * Groups one flush of cells into bands and turns each band's plan into the rectangles to send.
 */
#include "BlockPlan.h"

#include <utility>

BlockPlan PlanBlocks(const std::vector<CellToPlan>& cells, SheetOccupancy& occupancy, int bandRows) {
  BlockPlan plan;
  std::vector<CellPosition> positions;
  positions.reserve(cells.size());
  for (const CellToPlan& cell : cells) {
    positions.push_back(cell.position);
    if (cell.date) plan.dates.push_back(cell.position);
    // Asked before this flush is marked, so only earlier content calls for a clear.
    if (cell.emptyText && occupancy.MayHoldContent(cell.position)) plan.clears.push_back(cell.position);
  }
  const std::vector<CellBand> bands = BoundingBands(positions, bandRows);
  for (const CellBand& band : bands) {
    BandPlan way = PlanBand(band, occupancy);
    BandRects rects;
    if (way.way != BandPlan::Way::Exact) rects.whole.push_back(band.rect);
    // An undecided band gets both lists, whole and exact.
    if (way.way != BandPlan::Way::Whole) rects.exact = ExactRects(band.cells);
    rects.holesToCheck = std::move(way.holesToCheck);
    plan.bands.push_back(std::move(rects));
  }
  // Marked after all bands are planned, so no band counts a neighbour from this flush as old
  // content.
  for (const CellBand& band : bands) occupancy.MarkWritten(band.rect);
  return plan;
}
