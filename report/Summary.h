#pragma once
// The summary sheet "Сводка": figures and tables counted from the very cells the report writes
// on its three sheets, put where the template's own labels and headings stand. Texts are
// Windows-1251. No office code here: the writers only read the template's texts and point its
// chart.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "DateText.h"
#include "Spreadsheet.h"

namespace summary {

// Counts what goes onto "Принятые", "Доп исследования" and "Лаборатория", cell by cell.
class Tally {
 public:
  void Clear();
  // The sheet that later cells land on.
  void Sheet(const std::string& nameCp1251);
  void Cell(int row, int column, const CellValue& value);

  long long stays = 0;       // rows of "Принятые"
  long long firstTime = 0;   // ... with "впервые"
  long long finished = 0;    // ... with "закончен"
  long long exams = 0;       // rows of "Доп исследования"
  long long labTests = 0;    // the sum of the laboratory sheet's counts
  // By name as written (trailing blanks removed).
  std::map<std::string, long long, std::less<>> outcomes, places, examKinds, labKinds;
  std::map<TDate, long long> staysByDay;  // the stays whose date column holds a date

 private:
  enum class Watched { None, Admissions, Exams, Laboratory };
  Watched sheet_ = Watched::None;
  int labRow_ = 0;  // the laboratory row whose test kind is in labKind_
  std::string labKind_;
};

// The one tally of the running report: Spreadsheet's ActivateSheet and WriteCell feed it.
Tally& CurrentTally();

// One table's rows as the sheet shows them.
struct NamedCount {
  std::string name;  // Windows-1251, as the sheet shows it
  long long count = 0;
  TDate day = 0;  // a row of one day: the cell holds the day itself
};
// Largest count first, then by name (byte order); an empty name as "не указано".
std::vector<NamedCount> SortedTable(const std::map<std::string, long long, std::less<>>& counts);

// "Динамика госпитализаций": per day for up to 31 days, per month for up to 36 months, per
// year beyond, at most 36 rows (several years a row for a very long period). Empty when no
// stay was counted.
std::vector<NamedCount> StaysOverTime(const std::map<TDate, long long>& byDay, TDate from, TDate to);

// Where the figures and tables stand, from the template's labels and headings; row 0 where
// the template lacks one.
struct Layout {
  struct Place {
    int row = 0, column = 0;
  };
  Place stays, firstTime, finished, exams, labTests;              // the labels
  Place outcomes, places, examKinds, labKinds, staysOverTime;     // the headings
};
Layout FindLayout(const std::vector<SheetText>& cells);

struct PlannedCell {
  int row = 0, column = 0;
  CellValue value;
};
struct SummaryPlan {
  std::vector<PlannedCell> cells;  // by row, then column, as the writers take them best
  ChartRows chart;                 // column 0 when the template has no dynamics table
};
// The header in B2, each figure right of its label, each table below its heading.
SummaryPlan PlanSummary(const Tally& tally, const Layout& layout, TDate from, TDate to);

// Fills "Сводка" when the workbook has that sheet (through the spreadsheet operations, so
// the row limits and time limits hold), from the current tally and PeriodFrom/PeriodTo.
void WriteSummarySheet();

}  // namespace summary
