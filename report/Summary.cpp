/*
 * Counts the report's cells as they are written and turns the counts into the summary sheet.
 * ActivateSheet and WriteCell feed the one program-wide Tally, which knows a cell's meaning from
 * its sheet name and column alone. WriteSummarySheet then finds the labels in the template, has
 * PlanSummary lay out figures, tables and chart rows beside and below them, and writes the plan
 * through the same WriteCell. It has to run after the other sheets are filled, since it reads the
 * tally as it stands. A new workbook clears the tally.
 */
#include "Summary.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <utility>

#include "CellText.h"
#include "Encoding.h"
#include "Globals.h"

namespace summary {

namespace {

// The report's own texts, as Windows-1251 bytes.
struct SummaryTexts {
  // These names are compared byte for byte with the ones given to ActivateSheet; a sheet spelled
  // otherwise is not counted.
  std::string admissionsSheet = Cp1251FromUtf8("Принятые");
  std::string examsSheet = Cp1251FromUtf8("Доп исследования");
  std::string labSheet = Cp1251FromUtf8("Лаборатория");
  std::string summarySheet = Cp1251FromUtf8("Сводка");
  std::string firstTime = Cp1251FromUtf8("впервые");
  std::string finished = Cp1251FromUtf8("закончен");
  std::string unnamed = Cp1251FromUtf8("не указано");
  std::string periodFrom = Cp1251FromUtf8("за период с ");
  std::string periodTo = Cp1251FromUtf8(" по ");
  // The template's labels and headings.
  std::string stays = Cp1251FromUtf8("Госпитализаций");
  std::string firstTimeLabel = Cp1251FromUtf8("из них впервые");
  std::string finishedLabel = Cp1251FromUtf8("закончено лечение");
  std::string exams = Cp1251FromUtf8("Доп. исследований");
  std::string labTests = Cp1251FromUtf8("Лабораторных исследований");
  std::string outcomes = Cp1251FromUtf8("По исходу");
  std::string places = Cp1251FromUtf8("По месту лечения");
  std::string examKinds = Cp1251FromUtf8("По видам исследований");
  std::string labKinds = Cp1251FromUtf8("По видам анализов");
  std::string staysOverTime = Cp1251FromUtf8("Динамика госпитализаций");
  std::vector<std::string> months;
  SummaryTexts() {
    for (const char* month : {"январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь",
                              "октябрь", "ноябрь", "декабрь"})
      months.push_back(Cp1251FromUtf8(month));
  }
};

const SummaryTexts& Texts() {
  // Converted once, on first use; Tally::Cell asks for these texts for every admissions cell, so
  // building them each time would be costly.
  static const SummaryTexts texts;
  return texts;
}

// Where the fillers put things: the first row of each sheet's rows and the columns counted.
constexpr int AdmissionsFirstRow = 6, ExamsFirstRow = 6, LaboratoryFirstRow = 5;
constexpr int StayDateColumn = 2, FirstTimeColumn = 13, PlaceColumn = 16, FinishedColumn = 18, OutcomeColumn = 20;
constexpr int ExamDateColumn = 2, ExamKindColumn = 13;
constexpr int LabKindColumn = 3, LabCountColumn = 4;
// Bounds the table when it is grouped by years; the monthly table has the same bound written out
// in StaysOverTime.
constexpr std::size_t MaxOverTimeRows = 36;

// Returns a view into the caller's text, which must outlive it.
std::string_view TrimmedEnd(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

const std::string* TextOf(const CellValue& value) { return std::get_if<std::string>(&value); }

void Add(std::map<std::string, long long, std::less<>>& counts, const CellValue& value, long long by = 1) {
  const std::string* text = TextOf(value);
  // A cell that is not text is counted under the empty name, which SortedTable later shows as "не
  // указано". The map's transparent comparison lets the view be looked up without making a string.
  const std::string_view name = text ? TrimmedEnd(*text) : std::string_view();
  const auto found = counts.find(name);
  if (found != counts.end()) {
    found->second += by;
  } else {
    counts.emplace(std::string(name), by);
  }
}

// A count as the laboratory sheet writes it: a whole number, as text or as a number.
long long CountOf(const CellValue& value) {
  if (const long long* number = std::get_if<long long>(&value)) return *number;
  const std::string* text = TextOf(value);
  if (!text) return 0;
  const std::string_view digits = TrimmedEnd(*text);
  long long count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // The whole text must be a number: "12 " gives 12, while "12a", an empty text or a value too
  // large for long long gives 0.
  return error == std::errc() && end == digits.data() + digits.size() ? count : 0;
}

// The day a date cell holds, the way the writers take it; 0 for anything else.
TDate DayOf(const CellValue& value) {
  if (const CellDate* date = std::get_if<CellDate>(&value)) return date->day;
  const std::string* text = TextOf(value);
  if (!text) return 0;
  const CellInput input = ClassifyCellText(*text);
  return input.kind == CellInput::Kind::Date ? static_cast<TDate>(input.number) : 0;
}

int MonthIndex(TDate date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  // Months on one running scale, so that subtracting two gives their distance: January 2024 is
  // 2024 * 12 + 0 = 24288. Dividing by 12 gives back the year, and the remainder the month's
  // index.
  return year * 12 + (month - 1);
}

int YearOf(TDate date) {
  int year = 0, month = 0, day = 0;
  DecodeDate(date, year, month, day);
  return year;
}

std::string Number(long long value) { return std::to_string(value); }

}  // namespace

// Assigning a fresh object also resets the watched sheet and the remembered laboratory row, not
// just the counts.
void Tally::Clear() { *this = Tally(); }

void Tally::Sheet(const std::string& name) {
  const SummaryTexts& texts = Texts();
  // Any other sheet, the summary included, is not watched, so writing the summary does not change
  // the counts it came from.
  sheet_ = name == texts.admissionsSheet ? Watched::Admissions
           : name == texts.examsSheet    ? Watched::Exams
           : name == texts.labSheet      ? Watched::Laboratory
                                         : Watched::None;
}

void Tally::Cell(int row, int column, const CellValue& value) {
  switch (sheet_) {
    case Watched::None:
      return;
    case Watched::Admissions: {
      if (row < AdmissionsFirstRow) return;
      const SummaryTexts& texts = Texts();
      const std::string* text = TextOf(value);
      switch (column) {
        case StayDateColumn:
          // The date cell stands for the row: a stay is counted when it is written, whatever it
          // holds, so a filler must write it exactly once for each row.
          ++stays;
          // Without a readable day the stay is in the total but not in the table over time, so the
          // two can differ.
          if (const TDate day = DayOf(value)) ++staysByDay[day];
          break;
        case FirstTimeColumn:
          if (text && *text == texts.firstTime) ++firstTime;
          break;
        case FinishedColumn:
          if (text && *text == texts.finished) ++finished;
          break;
        case PlaceColumn:
          Add(places, value);
          break;
        case OutcomeColumn:
          Add(outcomes, value);
          break;
        default:
          break;
      }
      return;
    }
    case Watched::Exams:
      if (row < ExamsFirstRow) return;
      // As with stays, the date cell stands for the whole row, even when it holds no date.
      if (column == ExamDateColumn) ++exams;
      if (column == ExamKindColumn) Add(examKinds, value);
      return;
    case Watched::Laboratory:
      if (row < LaboratoryFirstRow) return;
      if (column == LabKindColumn) {
        // The kind is kept until its count arrives, so the kind column must be written before the
        // count column of the same row.
        labRow_ = row;
        const std::string* text = TextOf(value);
        labKind_ = text ? std::string(TrimmedEnd(*text)) : std::string();
      } else if (column == LabCountColumn) {
        const long long count = CountOf(value);
        labTests += count;
        // The row check keeps a kind from an earlier row off this count; without a kind of its own
        // it goes under the empty name. A count of 0 still enters the kind, which is then listed
        // with 0.
        Add(labKinds, CellValue(labRow_ == row ? labKind_ : std::string()), count);
      }
      return;
  }
}

Tally& CurrentTally() {
  static Tally tally;
  return tally;
}

std::vector<NamedCount> SortedTable(const std::map<std::string, long long, std::less<>>& counts) {
  // Blank-padded and empty names are merged under their shown name first.
  std::map<std::string, long long, std::less<>> shown;
  for (const auto& [name, count] : counts) {
    const std::string_view trimmed = TrimmedEnd(name);
    // Names that become equal once trimmed are added together, so empty and blank cells share one
    // line with any cell that literally says "не указано".
    shown[trimmed.empty() ? Texts().unnamed : std::string(trimmed)] += count;
  }
  std::vector<NamedCount> table;
  table.reserve(shown.size());
  for (auto& [name, count] : shown) table.push_back({name, count});
  // Largest count first, equal counts by name. Bytes are compared as unsigned because char may be
  // signed, which would put Cyrillic letters before Latin ones.
  std::stable_sort(table.begin(), table.end(), [](const NamedCount& a, const NamedCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  return table;
}

// Picks the finest step that keeps the table short: days, else months, else groups of years.
// Periods without a stay get a row with 0, so the chart has no gaps; with no dated stays at all
// there are no rows.
std::vector<NamedCount> StaysOverTime(const std::map<TDate, long long>& byDay, TDate from, TDate to) {
  std::vector<NamedCount> rows;
  if (byDay.empty()) return rows;
  // The period as asked; a stay outside it (which the statements do not give) widens it.
  TDate first = std::min(from > 0 ? from : byDay.begin()->first, byDay.begin()->first);
  TDate last = std::max(to >= first ? to : byDay.rbegin()->first, byDay.rbegin()->first);
  // 1 to 31 January gives 31 daily rows; up to 1 February it is 32 days and becomes two monthly
  // rows. Only daily rows carry a day, which PlanSummary writes as a real date.
  if (last - first + 1 <= 31) {
    for (TDate day = first; day <= last; ++day) {
      const auto found = byDay.find(day);
      rows.push_back({ShortDateText(day), found == byDay.end() ? 0 : found->second, day});
    }
    return rows;
  }
  const int firstMonth = MonthIndex(first), lastMonth = MonthIndex(last);
  // January 2022 to December 2024 is 24299 - 24264 + 1 = 36 months and still fits; one month more
  // goes on to years.
  if (lastMonth - firstMonth + 1 <= 36) {
    std::vector<long long> counts(static_cast<std::size_t>(lastMonth - firstMonth + 1));
    for (const auto& [day, count] : byDay) counts[static_cast<std::size_t>(MonthIndex(day) - firstMonth)] += count;
    for (int month = firstMonth; month <= lastMonth; ++month)
      rows.push_back({Texts().months[static_cast<std::size_t>(month % 12)] + " " + Number(month / 12),
                      counts[static_cast<std::size_t>(month - firstMonth)]});
    return rows;
  }
  const int firstYear = YearOf(first), lastYear = YearOf(last);
  const int years = lastYear - firstYear + 1;
  // Rounded up, so the groups never exceed the bound: up to 36 years the span is 1, while 41 years
  // give (41 + 35) / 36 = 2 and therefore 21 groups.
  const int span = (years + static_cast<int>(MaxOverTimeRows) - 1) / static_cast<int>(MaxOverTimeRows);
  std::vector<long long> counts(static_cast<std::size_t>((years + span - 1) / span));
  for (const auto& [day, count] : byDay) counts[static_cast<std::size_t>((YearOf(day) - firstYear) / span)] += count;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const int start = firstYear + static_cast<int>(i) * span;
    // The last group may be short and is cut at the last year: for 1985 to 2025 in twos it starts
    // at 2025 and is shown as "2025", not as a range.
    const int end = std::min(start + span - 1, lastYear);
    rows.push_back({start == end ? Number(start) : Number(start) + "-" + Number(end), counts[i]});
  }
  return rows;
}

Layout FindLayout(const std::vector<SheetText>& cells) {
  const SummaryTexts& texts = Texts();
  Layout layout;
  // Pairs each label with the address of its place, so that a match below fills the layout
  // directly.
  const std::pair<const std::string*, Layout::Place*> wanted[] = {
      {&texts.stays, &layout.stays},           {&texts.firstTimeLabel, &layout.firstTime},
      {&texts.finishedLabel, &layout.finished}, {&texts.exams, &layout.exams},
      {&texts.labTests, &layout.labTests},     {&texts.outcomes, &layout.outcomes},
      {&texts.places, &layout.places},         {&texts.examKinds, &layout.examKinds},
      {&texts.labKinds, &layout.labKinds},     {&texts.staysOverTime, &layout.staysOverTime}};
  // The first cell by row, then column, with the text (blanks around it aside) is the one.
  std::vector<const SheetText*> ordered;
  for (const SheetText& cell : cells) ordered.push_back(&cell);
  std::sort(ordered.begin(), ordered.end(),
            [](const SheetText* a, const SheetText* b) { return std::tie(a->row, a->column) < std::tie(b->row, b->column); });
  for (const SheetText* cell : ordered) {
    std::string_view text = TrimmedEnd(cell->text);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // Sheet rows count from 1, so row 0 marks a label not found yet; later cells with the same
    // text are passed over. A label the template lacks keeps row 0, and PlanSummary leaves its
    // figure or table out.
    for (const auto& [label, place] : wanted)
      if (place->row == 0 && text == *label) *place = {cell->row, cell->column};
  }
  return layout;
}

// Works only on its arguments and touches no workbook; WriteSummarySheet carries the plan out.
SummaryPlan PlanSummary(const Tally& tally, const Layout& layout, TDate from, TDate to) {
  const SummaryTexts& texts = Texts();
  SummaryPlan plan;
  // Each cell made in place and then given its value: GCC 12 at -O3 takes a variant moved out
  // of a temporary cell for uninitialised (a false -Wmaybe-uninitialized).
  const auto put = [&plan](int row, int column, auto value) {
    PlannedCell& cell = plan.cells.emplace_back();
    cell.row = row;
    cell.column = column;
    cell.value = std::move(value);
  };
  // The period line has a fixed cell and needs no label in the template.
  put(2, 2, texts.periodFrom + ShortDateText(from) + texts.periodTo + ShortDateText(to));
  const std::pair<Layout::Place, long long> figures[] = {{layout.stays, tally.stays},
                                                         {layout.firstTime, tally.firstTime},
                                                         {layout.finished, tally.finished},
                                                         {layout.exams, tally.exams},
                                                         {layout.labTests, tally.labTests}};
  for (const auto& [place, value] : figures)
    if (place.row > 0) put(place.row, place.column + 1, value);

  const auto table = [&](Layout::Place heading, const std::vector<NamedCount>& rows) {
    if (heading.row == 0) return;
    // Rows start right under the heading, names in its column and counts in the next; cells there
    // in the template are overwritten.
    int row = heading.row;
    for (const NamedCount& entry : rows) {
      ++row;
      if (entry.day > 0)
        put(row, heading.column, CellDate{entry.day});
      else
        put(row, heading.column, entry.name);
      put(row, heading.column + 1, entry.count);
    }
  };
  table(layout.outcomes, SortedTable(tally.outcomes));
  table(layout.places, SortedTable(tally.places));
  table(layout.examKinds, SortedTable(tally.examKinds));
  table(layout.labKinds, SortedTable(tally.labKinds));
  const std::vector<NamedCount> overTime = StaysOverTime(tally.staysByDay, from, to);
  table(layout.staysOverTime, overTime);

  if (layout.staysOverTime.row > 0) {
    ChartRows& chart = plan.chart;
    chart.sheet = texts.summarySheet;
    chart.nameColumn = layout.staysOverTime.column;
    chart.countColumn = layout.staysOverTime.column + 1;
    chart.firstRow = layout.staysOverTime.row + 1;
    // A heading in row 20 with three rows gives 21 to 23. With no rows lastRow is one less than
    // firstRow, which ChartRows takes as nothing to show.
    chart.lastRow = layout.staysOverTime.row + static_cast<int>(overTime.size());
    for (const NamedCount& entry : overTime) {
      chart.names.push_back(entry.name);
      chart.counts.push_back(entry.count);
    }
  }
  // A label found where a figure goes is overwritten by the figure: the last write wins.
  std::stable_sort(plan.cells.begin(), plan.cells.end(), [](const PlannedCell& a, const PlannedCell& b) {
    return std::tie(a.row, a.column) < std::tie(b.row, b.column);
  });
  return plan;
}

void WriteSummarySheet() {
  const SummaryTexts& texts = Texts();
  // Waits for the workbook if it is still opening. A template without a summary sheet is no error;
  // the report simply goes without one.
  const std::optional<std::vector<SheetText>> template_ = SheetTexts(texts.summarySheet);
  if (!template_) return;
  const SummaryPlan plan = PlanSummary(CurrentTally(), FindLayout(*template_), PeriodFrom, PeriodTo);
  // Activated before the writes, both to direct them to this sheet and to stop the tally from
  // taking them for rows of the sheet filled last.
  ActivateSheet(texts.summarySheet);
  for (const PlannedCell& cell : plan.cells) WriteCell(cell.row, cell.column, cell.value);
  // The column stays 0 when the template has no heading for the table over time, and then its
  // charts are left alone.
  if (plan.chart.nameColumn > 0) PointCharts(plan.chart);
}

}  // namespace summary
