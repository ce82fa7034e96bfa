// What the summary's counting costs by itself: the cells of a 100,000-stay report (about
// 120,000 stays, 118,000 examinations and 6,500 laboratory groups, as the benchmark's demo set
// gives) fed to the tally as the writers get them, then the sheet planned from it.
// Usage: lpu-summary-bench [STAYS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DateText.h"
#include "Encoding.h"
#include "Summary.h"

// The clock runs around the tally loops and the planning only. The repeated texts are built before
// it starts, though making a CellValue for each cell is part of the measured time. Cell contents
// come from arithmetic on the row number, so two runs with the same argument feed the same cells.
int main(int argc, char** argv) {
  const int stays = argc > 1 ? std::atoi(argv[1]) : 119168;
  const int exams = stays * 117695 / 119168;
  const int labGroups = 6460;
  SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','});
  std::vector<std::string> places, outcomes, kinds;
  // The sizes of the three lists match the remainders taken below (12, 6 and 44). Change one with
  // the other, or an index runs past its list.
  for (int i = 0; i < 12; ++i) places.push_back(Cp1251FromUtf8("Отделение ") + std::to_string(i));
  for (int i = 0; i < 6; ++i) outcomes.push_back(Cp1251FromUtf8("Исход ") + std::to_string(i));
  for (int i = 0; i < 44; ++i) kinds.push_back(Cp1251FromUtf8("Анализ ") + std::to_string(i));
  const std::string text = Cp1251FromUtf8("Иванов"), firstTime = Cp1251FromUtf8("впервые"),
                    finished = Cp1251FromUtf8("закончен");
  const TDate first = EncodeDate(2025, 1, 1);

  const auto start = std::chrono::steady_clock::now();
  summary::Tally& tally = summary::CurrentTally();
  // The tally is the one shared by the whole program, so it starts empty here. Each Sheet call
  // must come before the cells meant for that sheet.
  tally.Clear();
  long long cells = 0;
  tally.Sheet(Cp1251FromUtf8("Принятые"));
  // Data rows begin at 6, so row - 5 numbers the stays from 1.
  for (int row = 6; row < 6 + stays; ++row) {
    for (int column = 2; column <= 21; ++column, ++cells) {
      switch (column) {
        // The dates repeat every 700 rows: row 6 lands six days after the first date, row 700 on
        // the first date again.
        case 2: tally.Cell(row, column, CellDate{first + row % 700}); break;
        case 3: tally.Cell(row, column, static_cast<long long>(row - 5)); break;
        case 13: tally.Cell(row, column, firstTime); break;
        case 16: tally.Cell(row, column, places[static_cast<std::size_t>(row % 12)]); break;
        case 18: tally.Cell(row, column, finished); break;
        case 20: tally.Cell(row, column, outcomes[static_cast<std::size_t>(row % 6)]); break;
        default: tally.Cell(row, column, text);
      }
    }
  }
  tally.Sheet(Cp1251FromUtf8("Доп исследования"));
  for (int row = 6; row < 6 + exams; ++row)
    for (int column = 2; column <= 15; ++column, ++cells)
      tally.Cell(row, column, column == 2 ? CellValue(CellDate{first + row % 700}) : CellValue(kinds[static_cast<std::size_t>(row % 44)]));
  tally.Sheet(Cp1251FromUtf8("Лаборатория"));
  // Rows begin at 5 on this sheet, and column 4 carries the count as text: row 299 gives "299",
  // row 300 gives "0".
  for (int row = 5; row < 5 + labGroups; ++row)
    for (int column = 2; column <= 7; ++column, ++cells)
      tally.Cell(row, column, column == 4 ? CellValue(std::to_string(row % 300)) : CellValue(kinds[static_cast<std::size_t>(row % 44)]));
  const auto counted = std::chrono::steady_clock::now();
  // An empty cell list leaves FindLayout no label or heading to find. The period ends on first +
  // 699, the last day that row % 700 can give.
  const summary::SummaryPlan plan = summary::PlanSummary(tally, summary::FindLayout({}), first, first + 699);
  const auto planned = std::chrono::steady_clock::now();

  const double tallySeconds = std::chrono::duration<double>(counted - start).count();
  // The laboratory rows alone make 6460 * 6 = 38760 cells, so the division has a divisor above
  // zero even with no stays.
  std::printf("cells %lld\ntally_seconds %.4f\nns_per_cell %.1f\nplan_seconds %.6f\nplanned_cells %zu\nstays %lld\n", cells,
              tallySeconds, tallySeconds * 1e9 / static_cast<double>(cells),
              std::chrono::duration<double>(planned - counted).count(), plan.cells.size(), tally.stays);
  return 0;
}
