/*
 * Recounts the summary from the three data sheets and compares it with what the summary sheet and
 * its chart hold. CountSummaryFromSheets makes the expected header, figures and tables, and
 * ExpectSummaryOfSheets looks each one up by its label or heading. ExpectChartOfSummary takes its
 * rows from the summary sheet itself, not from the recount, so it proves the totals only together
 * with the other check. The chart is read straight from the package's XML through the unzip
 * command and plain text searches, so unzip has to be on the path.
 */
#pragma once
// What "Сводка" must show, counted here from the same workbook's three sheets as they were
// read back, and what its chart must show:
//
//   const WorkbookCells cells = ReadWorkbookCells(path);
//   lpu_test::ExpectSummaryOfSheets(cells, from, to);
//   lpu_test::ExpectChartOfSummary(path, cells);   // a stored .xlsx
//
// Header only: the binaries that use it link the office layer that reads workbooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DateText.h"
#include "WorkbookReader.h"

namespace lpu_test {

using SummaryTable = std::vector<std::pair<std::string, long long>>;  // name (UTF-8), count

struct ExpectedSummary {
  std::string header;
  std::map<std::string, long long> figures;  // by label
  std::map<std::string, SummaryTable> tables;  // by heading
};

// Only spaces at the end go; leading ones stay part of the name. Cutting single bytes is sound in
// UTF-8, where a space byte is never part of a longer character.
inline std::string TrimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A missing cell and a cell with empty text read the same, so both end up under "не указано" in
// the tables.
inline std::string TextOrEmpty(const WorkbookSheet& sheet, int row, int column) {
  const WorkbookCell* cell = sheet.Find(row, column);
  return cell ? cell->text : std::string();
}

// Largest first, then by name; blank-padded names are one name, an empty one "не указано".
inline SummaryTable Sorted(const std::map<std::string, long long>& counts) {
  std::map<std::string, long long> merged;
  for (const auto& [name, count] : counts) {
    const std::string shown = TrimmedRight(name);
    // Added rather than assigned, since several keys can become one: "A" with 2 and "A  " with 3
    // give "A" with 5.
    merged[shown.empty() ? "не указано" : shown] += count;
  }
  SummaryTable table(merged.begin(), merged.end());
  // The map has already put the names in byte order, and a stable sort by count alone keeps that
  // order among equal counts.
  std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return table;
}

inline std::string DayText(int day) {
  int y = 0, m = 0, d = 0;
  DecodeDate(day, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", d, m, y);
  return text;
}

// The stays over time as a manager reads them: days, months or years of the period.
inline SummaryTable OverTime(const std::map<int, long long>& byDay, int from, int to) {
  SummaryTable rows;
  // Without a single dated stay the table is empty, not a list of zero rows.
  if (byDay.empty()) return rows;
  static const char* const months[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                       "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
  const auto ymd = [](int day) {
    int y = 0, m = 0, d = 0;
    DecodeDate(day, y, m, d);
    return std::make_pair(y, m);
  };
  // Both ends count, so 1 to 31 January is 31 days and still goes day by day. Days without stays
  // get a row with 0.
  if (to - from + 1 <= 31) {
    for (int day = from; day <= to; ++day) rows.emplace_back(DayText(day), byDay.count(day) ? byDay.at(day) : 0);
    return rows;
  }
  const auto [fy, fm] = ymd(from);
  const auto [ty, tm] = ymd(to);
  // Months are counted with both ends, whatever the day: January 2024 to December 2026 is 36 and
  // still goes by month, while one month more goes by years.
  if ((ty * 12 + tm) - (fy * 12 + fm) + 1 <= 36) {
    // Months are numbered from zero across years, so that one number gives both parts: January
    // 2024 is 2024 * 12 + 0 = 24288, where % 12 gives index 0 and / 12 gives 2024.
    for (int month = fy * 12 + fm - 1; month <= ty * 12 + tm - 1; ++month) {
      long long count = 0;
      for (const auto& [day, n] : byDay) {
        const auto [y, m] = ymd(day);
        if (y * 12 + m - 1 == month) count += n;
      }
      rows.emplace_back(std::string(months[month % 12]) + " " + std::to_string(month / 12), count);
    }
    return rows;
  }
  const int years = ty - fy + 1;
  // Rounded up so that at most 36 rows result: 36 years give a span of 1, 37 give 2, and 1900 to
  // 9999, 8100 years, give 225.
  const int span = (years + 35) / 36;
  for (int start = fy; start <= ty; start += span) {
    // The last group is cut at the final year. With 2000 to 2036 and a span of 2 it would be
    // 2036-2037, but becomes 2036 alone and is labelled as a single year.
    const int end = std::min(start + span - 1, ty);
    long long count = 0;
    for (const auto& [day, n] : byDay) {
      const int y = ymd(day).first;
      if (y >= start && y <= end) count += n;
    }
    rows.emplace_back(start == end ? std::to_string(start) : std::to_string(start) + "-" + std::to_string(end), count);
  }
  return rows;
}

// Counted from the three sheets: rows of "Принятые" from row 6, of "Доп исследования" from
// row 6, of "Лаборатория" from row 5.
inline ExpectedSummary CountSummaryFromSheets(const WorkbookCells& cells, int from, int to) {
  ExpectedSummary expected;
  expected.header = "за период с " + DayText(from) + " по " + DayText(to);
  std::map<std::string, long long> outcomes, places, examKinds, labKinds;
  std::map<int, long long> byDay;
  long long stays = 0, firstTime = 0, finished = 0, exams = 0, labTests = 0;
  // Lists each row that has at least one cell. Only the last row found is compared, so the cells
  // of a row must stand together in sheet.cells; a row met again later would be counted twice.
  const auto rowsOf = [](const WorkbookSheet& sheet, int firstRow) {
    std::vector<int> rows;
    for (const WorkbookCell& cell : sheet.cells)
      if (cell.row >= firstRow && (rows.empty() || rows.back() != cell.row)) rows.push_back(cell.row);
    return rows;
  };
  if (const WorkbookSheet* admissions = cells.Sheet("Принятые")) {
    for (const int row : rowsOf(*admissions, 6)) {
      ++stays;
      firstTime += TextOrEmpty(*admissions, row, 13) == "впервые" ? 1 : 0;
      finished += TextOrEmpty(*admissions, row, 18) == "закончен" ? 1 : 0;
      ++places[TextOrEmpty(*admissions, row, 16)];
      ++outcomes[TextOrEmpty(*admissions, row, 20)];
      const WorkbookCell* date = admissions->Find(row, 2);
      // A stay whose date is missing or is text still counts in the total but not over time. The
      // cast drops any time of day, and the whole number must use the same day numbering as from
      // and to.
      if (date && !date->isText) ++byDay[static_cast<int>(date->number)];
    }
  }
  if (const WorkbookSheet* examinations = cells.Sheet("Доп исследования")) {
    for (const int row : rowsOf(*examinations, 6)) {
      ++exams;
      ++examKinds[TextOrEmpty(*examinations, row, 13)];
    }
  }
  if (const WorkbookSheet* laboratory = cells.Sheet("Лаборатория")) {
    for (const int row : rowsOf(*laboratory, 5)) {
      const WorkbookCell* count = laboratory->Find(row, 4);
      // Here a row carries a number of tests instead of standing for one. A missing or text count
      // adds 0, yet the kind still gets its row in the table.
      const long long n = count && !count->isText ? static_cast<long long>(count->number) : 0;
      labTests += n;
      labKinds[TextOrEmpty(*laboratory, row, 3)] += n;
    }
  }
  // The labels and headings below are also the search keys for the summary sheet, so they must
  // match its cells to the letter.
  expected.figures = {{"Госпитализаций", stays},
                      {"из них впервые", firstTime},
                      {"закончено лечение", finished},
                      {"Доп. исследований", exams},
                      {"Лабораторных исследований", labTests}};
  expected.tables = {{"По исходу", Sorted(outcomes)},
                     {"По месту лечения", Sorted(places)},
                     {"По видам исследований", Sorted(examKinds)},
                     {"По видам анализов", Sorted(labKinds)},
                     {"Динамика госпитализаций", OverTime(byDay, from, to)}};
  return expected;
}

// Takes the first cell whose whole text matches, in the order of sheet.cells. The pointer leads
// into the sheet and is good only while the sheet lives.
inline const WorkbookCell* FindText(const WorkbookSheet& sheet, const std::string& text) {
  for (const WorkbookCell& cell : sheet.cells)
    if (cell.isText && cell.text == text) return &cell;
  return nullptr;
}

// The table below a heading as the sheet shows it, down to the first empty name.
inline SummaryTable TableBelow(const WorkbookSheet& sheet, const WorkbookCell& heading) {
  SummaryTable rows;
  for (int row = heading.row + 1;; ++row) {
    const WorkbookCell* name = sheet.Find(row, heading.column);
    if (!name) break;
    const WorkbookCell* count = sheet.Find(row, heading.column + 1);
    // A missing or text count becomes -1, which no count of rows gives, so the comparison fails
    // instead of passing it as 0.
    rows.emplace_back(name->text, count && !count->isText ? static_cast<long long>(count->number) : -1);
  }
  return rows;
}

// "Сводка" holds what the three sheets add up to. Returns what it checked against.
inline ExpectedSummary ExpectSummaryOfSheets(const WorkbookCells& cells, int from, int to) {
  const ExpectedSummary expected = CountSummaryFromSheets(cells, from, to);
  const WorkbookSheet* summary = cells.Sheet("Сводка");
  if (!summary) {
    ADD_FAILURE() << "no sheet \"Сводка\"";
    return expected;
  }
  EXPECT_EQ(TextOrEmpty(*summary, 2, 2), expected.header);
  // A missing label or figure is reported and the loop goes on, so one run shows all the gaps.
  for (const auto& [label, value] : expected.figures) {
    const WorkbookCell* cell = FindText(*summary, label);
    if (!cell) {
      ADD_FAILURE() << "no label " << label;
      continue;
    }
    const WorkbookCell* figure = summary->Find(cell->row, cell->column + 1);
    if (!figure || figure->isText) {
      ADD_FAILURE() << "no figure right of " << label;
      continue;
    }
    EXPECT_EQ(figure->number, static_cast<double>(value)) << label;
  }
  for (const auto& [heading, rows] : expected.tables) {
    const WorkbookCell* cell = FindText(*summary, heading);
    if (!cell) {
      ADD_FAILURE() << "no heading " << heading;
      continue;
    }
    // Compares names, counts, order and length at once, so a surplus row directly under the table
    // fails as well.
    EXPECT_EQ(TableBelow(*summary, *cell), rows) << heading;
  }
  return expected;
}

// One part of a stored .xlsx, as the package holds it.
inline std::string XlsxPart(const std::string& path, const std::string& part) {
  // Errors are silenced, and a part that does not exist comes back as an empty string, which
  // FirstChartSeries turns into "no series".
  const std::string command = "unzip -p '" + path + "' '" + part + "' 2>/dev/null";
  std::string data;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    // Reads until nothing more comes, since a pipe may deliver less than a full buffer; each piece
    // is added by its length, not up to a zero byte.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) data.append(buffer, got);
    ::pclose(pipe);
  }
  return data;
}

// Returns what stands between the tags of the next such element from `at` on, and moves `at` to
// its closing tag for a further search. When nothing is found `at` stays where it was. Missing and
// empty elements both give an empty string.
inline std::string Inner(const std::string& xml, const std::string& element, std::size_t& at) {
  const std::size_t open = xml.find("<c:" + element, at);
  if (open == std::string::npos) return {};
  const std::size_t start = xml.find('>', open) + 1;
  const std::size_t end = xml.find("</c:" + element + ">", start);
  // In a self-closing tag such as <c:f/> the character before '>' is '/', and start - 2 points at
  // it. It has no content, and searching on for a closing tag would run into a later element.
  if (xml[start - 2] == '/' || end == std::string::npos) {
    at = start;
    return {};
  }
  at = end;
  return xml.substr(start, end - start);
}

struct ChartSeries {
  std::string categories, values;  // their formulas
  std::vector<std::string> names, counts;  // the copies kept with them
};

inline std::vector<std::string> CachedPoints(const std::string& data) {
  std::vector<std::string> points;
  // The space after "pt" keeps <c:ptCount> out of the matches.
  for (std::size_t at = data.find("<c:pt "); at != std::string::npos; at = data.find("<c:pt ", at + 1)) {
    const std::size_t v = data.find("<c:v>", at), end = data.find("</c:v>", at);
    // The 5 is the length of "<c:v>": in "<c:v>12</c:v>" the tags are found at 0 and 7, so two
    // characters from 5 on give 12.
    if (v != std::string::npos && end != std::string::npos) points.push_back(data.substr(v + 5, end - v - 5));
  }
  return points;
}

// The package's one chart part: the office numbers its charts through its whole session.
inline std::string ChartPart(const std::string& path) {
  const std::string command = "unzip -Z1 '" + path + "' 2>/dev/null";
  std::string names;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) names.append(buffer, got);
    ::pclose(pipe);
  }
  for (std::size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string name = names.substr(at, end - at);
    if (name.rfind("xl/charts/chart", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0)
      return name;
  }
  // With no chart in the listing this name finds no part either, and the caller gets an empty
  // text.
  return "xl/charts/chart1.xml";
}

inline std::optional<ChartSeries> FirstChartSeries(const std::string& path) {
  const std::string chart = XlsxPart(path, ChartPart(path));
  std::size_t at = 0;
  const std::string series = Inner(chart, "ser", at);
  if (series.empty()) return std::nullopt;
  ChartSeries found;
  // Both searches begin at the start of the series, so the order of categories and values in it
  // does not matter.
  std::size_t in = 0;
  const std::string categories = Inner(series, "cat", in);
  in = 0;
  const std::string values = Inner(series, "val", in);
  std::size_t f = 0;
  found.categories = Inner(categories, "f", f);
  f = 0;
  found.values = Inner(values, "f", f);
  found.names = CachedPoints(categories);
  found.counts = CachedPoints(values);
  return found;
}

// Good for columns 1 to 26 only, a single letter: 1 is A and 3 is C.
inline std::string ColumnLetter(int column) { return std::string(1, static_cast<char>('A' + column - 1)); }

// The chart of "Сводка" in a stored .xlsx takes the rows of "Динамика госпитализаций" and
// keeps no other values than theirs.
inline void ExpectChartOfSummary(const std::string& xlsxPath, const WorkbookCells& cells) {
  const WorkbookSheet* summary = cells.Sheet("Сводка");
  // A failed ASSERT returns from this function only, which is why it returns void; the calling
  // test goes on.
  ASSERT_TRUE(summary);
  const WorkbookCell* heading = FindText(*summary, "Динамика госпитализаций");
  ASSERT_TRUE(heading);
  const SummaryTable table = TableBelow(*summary, *heading);
  const std::optional<ChartSeries> series = FirstChartSeries(xlsxPath);
  ASSERT_TRUE(series) << "the chart of the template is kept";
  const int first = heading->row + 1;
  // A heading in row 10 with five rows below gives 11 to 15, and for column 2 the range
  // $B$11:$B$15. An empty table still takes one row, so that the range is never upside down.
  const int last = table.empty() ? first : heading->row + static_cast<int>(table.size());
  const auto range = [&](int column) {
    const std::string letter = "$" + ColumnLetter(column) + "$";
    return letter + std::to_string(first) + ":" + letter + std::to_string(last);
  };
  const auto pointsAt = [](const std::string& formula, const std::string& cells) {
    // Only the end of the formula is compared, and the sheet name may stand anywhere in it, so it
    // passes with or without quotes around the name.
    return formula.size() >= cells.size() && formula.compare(formula.size() - cells.size(), cells.size(), cells) == 0 &&
           formula.find("Сводка") != std::string::npos;
  };
  // One row may be written as one cell.
  const auto single = [&](int column) { return "$" + ColumnLetter(column) + "$" + std::to_string(first); };
  const auto showsRows = [&](const std::string& formula, int column) {
    return pointsAt(formula, range(column)) || (first == last && pointsAt(formula, single(column)));
  };
  // Names stand in the heading's own column and counts in the next one, the same layout that
  // TableBelow reads.
  EXPECT_TRUE(showsRows(series->categories, heading->column)) << series->categories;
  EXPECT_TRUE(showsRows(series->values, heading->column + 1)) << series->values;
  std::vector<std::string> names, counts;
  for (const auto& [name, count] : table) {
    names.push_back(name);
    counts.push_back(std::to_string(count));
  }
  if (table.empty()) {
    // One empty row: nothing, or one blank point, is kept of it.
    for (const std::string& name : series->names) EXPECT_EQ(name, "");
    for (const std::string& count : series->counts) EXPECT_TRUE(count.empty() || count == "0") << count;
    return;
  }
  EXPECT_EQ(series->names, names);
  // Compared as text, so a count of 12 must be kept in the chart as "12", not "12.0".
  EXPECT_EQ(series->counts, counts);
}

}  // namespace lpu_test
