#pragma once
// How one flush of collected cells goes to a sheet: which bands go as one block, which as the
// rectangles of their written cells, what to clear and what to format as a date. No office
// calls here: what the sheet may hold already (SheetOccupancy) decides.
#include <vector>

#include "CellBlocks.h"

struct CellToPlan {
  CellPosition position;
  bool emptyText = false;  // leaves the cell empty
  bool date = false;       // shows in a date format
};

// A band as one block (whole), as the rectangles of its written cells (exact), or whole
// unless the sheet shows something at the holes to check, then exact.
struct BandRects {
  std::vector<CellRect> whole, exact;
  std::vector<CellPosition> holesToCheck;
};

struct BlockPlan {
  std::vector<BandRects> bands;
  // Empty texts over cells that may hold something: a block write's way with an empty text
  // must not be what leaves old content behind.
  std::vector<CellPosition> clears;
  std::vector<CellPosition> dates;
};

// Cells sorted by row, then column, without repeats. Marks what it plans as written.
BlockPlan PlanBlocks(const std::vector<CellToPlan>& cells, SheetOccupancy& occupancy, int bandRows);
