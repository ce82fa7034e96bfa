// The summary sheet "Сводка": its counting and its layout on their own, then whole reports
// through both writers on real databases, each checked against what the same stored
// workbook's three sheets add up to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "DMod.h"
#include "DateText.h"
#include "Encoding.h"
#include "Globals.h"
#include "LibreOffice.h"
#include "ProgramGlobals.h"
#include "RecordingSpreadsheet.h"
#include "ReportRun.h"
#include "SheetFillers.h"
#include "SummaryParts.h"
#include "SummaryCheck.h"
#include "Summary.h"
#include "TestDatabase.h"
#include "XlsxSpreadsheet.h"

namespace {

// The macro must expand to a string literal, because it is joined to "/bin" at compile time.
// TemplatePath gets this folder to find the real template.
const std::string kBin = LPU_BINARY_DIR "/bin";

// The counting and layout code takes its text in code page 1251, while the literals here are
// UTF-8, so Cyrillic input for it goes through this. The .xlsx part tests further down pass UTF-8
// as it is.
std::string W(const char* utf8) { return Cp1251FromUtf8(utf8); }

// Converts the names back so that they compare with plain literals and print readably on failure.
// The order is kept, so comparing the result checks the sorting too.
std::vector<std::pair<std::string, long long>> Utf8Rows(const std::vector<summary::NamedCount>& rows) {
  std::vector<std::pair<std::string, long long>> out;
  for (const summary::NamedCount& row : rows) out.emplace_back(Utf8FromCp1251(row.name), row.count);
  return out;
}

// ---- counting and layout, without a workbook -----------------------------------------------

TEST(SummaryTable, MergesBlankPaddedNamesNamesTheEmptyOneAndSortsByCountThenName) {
  // The keys differ as bytes, so the map itself merges nothing: "Терапия" and its padded form come
  // in as 1 and 1 and must leave as one row of 2, and so must "" and the three blanks.
  const std::map<std::string, long long, std::less<>> counts = {
      {W("Хирургия"), 2}, {W("Терапия"), 1}, {W("Терапия  "), 1}, {"", 1}, {"   ", 1}, {W("Неврология"), 2}, {W("Я"), 5}};
  // "Я" leads by its count of 5 although it is last by letter. The other four tie at 2 and fall
  // back to the name; "не указано" ends the tie, as small letters follow capitals in code page
  // 1251.
  const std::vector<std::pair<std::string, long long>> expected = {
      {"Я", 5}, {"Неврология", 2}, {"Терапия", 2}, {"Хирургия", 2}, {"не указано", 2}};
  EXPECT_EQ(Utf8Rows(summary::SortedTable(counts)), expected);
  // No counts give no rows, not a lone "не указано" with zero.
  EXPECT_TRUE(summary::SortedTable({}).empty());
}

// One period with the table it must give. Both ends belong to the period, and the two names are
// UTF-8 because they are compared after Utf8Rows.
struct OverTimeCase {
  const char* what;
  TDate from, to;
  std::size_t rows;
  const char* first;  // the first row's name
  const char* last;
};

TEST(SummaryOverTime, DaysUpTo31MonthsUpTo36YearsBeyondAndNeverMoreThan36Rows) {
  // The formats are shared by the whole process, so they are set here: the expected day names
  // depend on day-first order with a dot.
  SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','});
  // The cases stand in pairs on both sides of each limit. Past 36 years the years are grouped:
  // 1990 to 2026 is 37 years, in twos 19 rows, the last holding 2026 alone. 1900 to 2100 is 201
  // years; fives would give 41 rows, so it takes sixes, 34 rows, the last starting at 1900 + 33 *
  // 6 = 2098 and cut short at 2100.
  const OverTimeCase cases[] = {
      {"one day", EncodeDate(2026, 3, 10), EncodeDate(2026, 3, 10), 1, "10.03.2026", "10.03.2026"},
      {"31 days", EncodeDate(2026, 1, 1), EncodeDate(2026, 1, 31), 31, "01.01.2026", "31.01.2026"},
      {"32 days", EncodeDate(2026, 1, 1), EncodeDate(2026, 2, 1), 2, "январь 2026", "февраль 2026"},
      {"36 months", EncodeDate(2024, 1, 1), EncodeDate(2026, 12, 31), 36, "январь 2024", "декабрь 2026"},
      {"37 months", EncodeDate(2024, 1, 1), EncodeDate(2027, 1, 1), 4, "2024", "2027"},
      {"36 years", EncodeDate(1991, 1, 1), EncodeDate(2026, 12, 31), 36, "1991", "2026"},
      {"37 years", EncodeDate(1990, 1, 1), EncodeDate(2026, 12, 31), 19, "1990-1991", "2026"},
      {"two centuries", EncodeDate(1900, 1, 1), EncodeDate(2100, 12, 31), 34, "1900-1905", "2098-2100"},
  };
  for (const OverTimeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A stay on the first and on the last day, three in the middle.
    std::map<TDate, long long> byDay;
    // Added rather than assigned, because for "one day" the first, middle and last day are the
    // same key, which must end up with 1 + 3 + 1 = 5.
    byDay[c.from] += 1;
    byDay[c.from + (c.to - c.from) / 2] += 3;
    byDay[c.to] += 1;
    const auto rows = Utf8Rows(summary::StaysOverTime(byDay, c.from, c.to));
    // Stops here on a wrong size, since front() and back() below are undefined on an empty vector.
    ASSERT_EQ(rows.size(), c.rows);
    EXPECT_EQ(rows.front().first, c.first);
    EXPECT_EQ(rows.back().first, c.last);
    // Rows without stays are present with zero, so the row count alone would not show a stay lost
    // or counted twice at the edge of a group; the sum does.
    long long total = 0;
    for (const auto& row : rows) total += row.second;
    EXPECT_EQ(total, 5) << "every stay in one row";
  }
  // Without a single stay the table is empty, although the same 31 days with stays give 31 rows.
  EXPECT_TRUE(summary::StaysOverTime({}, EncodeDate(2026, 1, 1), EncodeDate(2026, 1, 31)).empty());
}

// Feeds the tally as a writer would: a sheet name, then that sheet's cells. The tally has to
// remember the sheet, since the same column means different things: 13 is the first-time mark on
// "Принятые" but the kind of examination on "Доп исследования".
TEST(SummaryTally, CountsTheRowsOfTheThreeSheetsAndNothingAboveThem) {
  SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','});
  summary::Tally tally;
  tally.Sheet(W("Принятые"));
  // This header stands in column 2, where the dates are, but above row 6, where the stays begin,
  // so it must not count as a stay.
  tally.Cell(3, 2, W("за период с 10.03.2026 по 12.03.2026"));
  // Three stays: rows 6 and 7 on the 10th as day values, row 8 on the 11th as text. Row 6 is the
  // one marked "впервые", and rows 6 and 7 are finished, which gives the 3, 1 and 2 expected
  // below.
  for (int row = 6; row <= 8; ++row) {
    // A date goes as its day; one from a text field as its text.
    if (row == 8) {
      tally.Cell(row, 2, std::string("11.03.2026"));
    } else {
      tally.Cell(row, 2, CellDate{EncodeDate(2026, 3, 10)});
    }
    tally.Cell(row, 3, static_cast<long long>(row - 5));
    // Row 7 gets no cell here at all, and a missing mark must not count as a first visit.
    if (row != 7) tally.Cell(row, 13, W(row == 6 ? "впервые" : "повторно"));
    tally.Cell(row, 16, W(row == 6 ? "Терапия  " : "Терапия"));
    // "не закончен" contains "закончен", so the whole value has to be compared; a search inside
    // the text would count 3 finished stays instead of 2.
    tally.Cell(row, 18, W(row == 8 ? "не закончен" : "закончен"));
    // An empty outcome is still counted, under the empty key. It gets the name "не указано" later,
    // in SortedTable.
    tally.Cell(row, 20, std::string());
  }
  tally.Sheet(W("Доп исследования"));
  tally.Cell(3, 2, std::string("header"));
  tally.Cell(6, 2, std::string("10.03.2026"));
  tally.Cell(6, 13, W("УЗИ"));
  tally.Sheet(W("Лаборатория"));
  // The laboratory rows start at 5, one row earlier than on the other two sheets, so the tally
  // needs a first row for each sheet.
  tally.Cell(2, 2, std::string("header"));
  tally.Cell(5, 3, W("Глюкоза"));
  // A laboratory row stands for as many tests as column 4 says, and the number arrives as text.
  // The two rows make 12 + 3 = 15 tests, all under one "Глюкоза" once the blank at the end of the
  // second name is dropped.
  tally.Cell(5, 4, std::string("12"));
  tally.Cell(6, 3, W("Глюкоза "));
  tally.Cell(6, 4, std::string("3"));
  tally.Sheet(W("Сводка"));
  tally.Cell(6, 2, std::string("10.03.2026"));  // the summary's own cells count for nothing

  EXPECT_EQ(tally.stays, 3);
  EXPECT_EQ(tally.firstTime, 1);
  EXPECT_EQ(tally.finished, 2);
  EXPECT_EQ(tally.exams, 1);
  EXPECT_EQ(tally.labTests, 15);
  EXPECT_EQ(tally.places.size(), 1u) << "the blanks at the end are no part of a name";
  EXPECT_EQ(tally.places.begin()->second, 3);
  EXPECT_EQ(tally.outcomes.at(""), 3);
  EXPECT_EQ(tally.labKinds.at(W("Глюкоза")), 15);
  // A day value and a date in text must end as the same kind of key: two stays on the 10th from
  // rows 6 and 7, one on the 11th read from the text of row 8.
  const std::map<TDate, long long> byDay = {{EncodeDate(2026, 3, 10), 2}, {EncodeDate(2026, 3, 11), 1}};
  EXPECT_EQ(tally.staysByDay, byDay);
}

// Goes through both steps in turn: FindLayout turns the template's texts into positions, and
// PlanSummary turns those positions and a tally into cells to write and the rows for the chart.
TEST(SummaryLayout, FindsEachLabelAndHeadingWhereverTheTemplatePutsItAndPlansInRowOrder) {
  // The texts are out of row order, one label has blanks around it, one appears twice, and
  // "Сводка" is a title that is no label.
  const std::vector<SheetText> cells = {
      {9, 6, W("  Госпитализаций ")}, {1, 8, W("Доп. исследований")}, {12, 2, W("Доп. исследований")},
      {4, 3, W("По видам анализов")}, {20, 10, W("Динамика госпитализаций")}, {2, 2, W("Сводка")}};
  const summary::Layout layout = summary::FindLayout(cells);
  EXPECT_EQ(layout.stays.row, 9);
  EXPECT_EQ(layout.stays.column, 6);
  EXPECT_EQ(layout.exams.row, 1) << "the first by row";
  EXPECT_EQ(layout.exams.column, 8);
  // Rows count from 1, so row 0 can stand for a label that was not found; the plan below holds no
  // cell for such a label.
  EXPECT_EQ(layout.firstTime.row, 0) << "a label the template lacks";
  EXPECT_EQ(layout.outcomes.row, 0);

  // What is not set stays at zero. The examinations are left so on purpose: their label is in the
  // layout, so a 0 must be written beside it.
  summary::Tally tally;
  tally.stays = 7;
  tally.labKinds = {{W("Глюкоза"), 2}, {W("Биохимия"), 5}};
  tally.staysByDay = {{EncodeDate(2026, 3, 11), 7}};
  const summary::SummaryPlan plan = summary::PlanSummary(tally, layout, EncodeDate(2026, 3, 10), EncodeDate(2026, 3, 12));
  // A planned value is a text, a day or a whole number. Turning each into text allows one
  // comparison of places, order and values; std::get throws if the value is none of the three.
  std::vector<std::tuple<int, int, std::string>> planned;
  for (const summary::PlannedCell& cell : plan.cells) {
    const std::string* text = std::get_if<std::string>(&cell.value);
    const CellDate* day = std::get_if<CellDate>(&cell.value);
    planned.emplace_back(cell.row, cell.column,
                         text  ? Utf8FromCp1251(*text)
                         : day ? ShortDateText(day->day)
                               : std::to_string(std::get<long long>(cell.value)));
  }
  // A figure goes one cell to the right of its label: stays at (9, 6) put 7 into (9, 7). A table
  // starts one row below its heading, names in the heading's column and counts in the next. The
  // cells run by row, then column, so the figure in row 9 falls between the two tables. The days
  // without stays are written as 0.
  const std::vector<std::tuple<int, int, std::string>> expected = {
      {1, 9, "0"},  {2, 2, "за период с 10.03.2026 по 12.03.2026"},
      {5, 3, "Биохимия"}, {5, 4, "5"}, {6, 3, "Глюкоза"}, {6, 4, "2"}, {9, 7, "7"},
      {21, 10, "10.03.2026"}, {21, 11, "0"}, {22, 10, "11.03.2026"}, {22, 11, "7"}, {23, 10, "12.03.2026"}, {23, 11, "0"}};
  EXPECT_EQ(planned, expected);
  EXPECT_EQ(Utf8FromCp1251(plan.chart.sheet), "Сводка");
  // The chart covers the table under "Динамика госпитализаций": the heading is at (20, 10), so the
  // names are in column 10, the counts in 11, and three days take rows 21 to 23.
  EXPECT_EQ(plan.chart.nameColumn, 10);
  EXPECT_EQ(plan.chart.countColumn, 11);
  EXPECT_EQ(plan.chart.firstRow, 21);
  EXPECT_EQ(plan.chart.lastRow, 23);
  EXPECT_EQ(plan.chart.counts, (std::vector<long long>{0, 7, 0}));
}

// ---- the .xlsx parts ------------------------------------------------------------------------

TEST(SummaryXlsxParts, ReadsSharedInlineAndFormulaStringsButNoNumbersOrPhoneticHints) {
  // The second entry is split into two runs, which must be joined into one label. The phonetic
  // hint beside them is not part of the text and would spoil the match if it were added.
  const std::vector<std::string> shared = xlsx::ReadSharedStrings(
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<si><t>По исходу</t></si><si><r><t>Госпита</t></r><r><t>лизаций</t></r><rPh><t>ふり</t></rPh></si></sst>",
      "sharedStrings.xml");
  EXPECT_EQ(shared, (std::vector<std::string>{"По исходу", "Госпитализаций"}));
  // The elements carry a prefix here and none in the shared strings above, so the reader must go
  // by namespace, not by the written tag. B4 points to shared entry 1, counted from 0; E22 holds
  // its text in place; F22 gives the stored result x, not the formula; G22 points to entry 9 of a
  // list of two.
  const std::vector<SheetText> texts = xlsx::ReadSheetTexts(
      "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
      "<x:row r=\"4\"><x:c r=\"B4\" t=\"s\"><x:v>1</x:v></x:c><x:c r=\"C4\"><x:v>7</x:v></x:c></x:row>"
      "<x:row r=\"22\"><x:c r=\"E22\" t=\"inlineStr\"><x:is><x:t>A &amp; B</x:t></x:is></x:c>"
      "<x:c r=\"F22\" t=\"str\"><x:f>\"x\"</x:f><x:v>x</x:v></x:c><x:c r=\"G22\" t=\"s\"><x:v>9</x:v></x:c></x:row>"
      "</x:sheetData></x:worksheet>",
      "sheet4.xml", shared);
  // The checks below index the vector, so a wrong size has to end the test here.
  ASSERT_EQ(texts.size(), 3u) << "a number, and a shared string that is not there, give no text";
  EXPECT_EQ(std::make_tuple(texts[0].row, texts[0].column, texts[0].text), std::make_tuple(4, 2, std::string("Госпитализаций")));
  EXPECT_EQ(std::make_tuple(texts[1].row, texts[1].column, texts[1].text), std::make_tuple(22, 5, std::string("A & B")));
  EXPECT_EQ(std::make_tuple(texts[2].row, texts[2].column, texts[2].text), std::make_tuple(22, 6, std::string("x")));
}

TEST(SummaryXlsxParts, PointsOnlyTheSeriesOverTheTwoColumnsAndReplacesTheirCopies) {
  // One chart in the chart namespace as the default one: a series over the table, one over
  // other columns, one over another sheet's.
  const std::string series = "<ser><idx val=\"0\"/><cat><strRef><f>%CAT%</f><strCache><ptCount val=\"1\"/>"
                             "<pt idx=\"0\"><v>stale</v></pt></strCache></strRef></cat><val><numRef><f>%VAL%</f>"
                             "<numCache><formatCode>General</formatCode><ptCount val=\"1\"/><pt idx=\"0\"><v>99</v></pt>"
                             "</numCache></numRef></val></ser>";
  // Works on a copy, so the pattern keeps its placeholders for the next series. The 5 is the
  // length of both placeholders.
  const auto with = [&](const std::string& cat, const std::string& val) {
    std::string text = series;
    text.replace(text.find("%CAT%"), 5, cat);
    text.replace(text.find("%VAL%"), 5, val);
    return text;
  };
  // The first series names the sheet once with quotes and once without, and both spellings must be
  // recognised. The second differs in its columns only and the third in its sheet only, so a match
  // on just one of the two would show.
  const std::string chart = "<chartSpace xmlns=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><chart><plotArea>"
                            "<barChart>" + with("'Сводка'!$B$23:$B$58", "Сводка!$C$23:$C$58") +
                            with("Сводка!$E$23:$E$58", "Сводка!$F$23:$F$58") +
                            with("Другой!$B$23:$B$58", "Другой!$C$23:$C$58") + "</barChart></plotArea></chart></chartSpace>";
  // Columns 2 and 3 are B and C, and rows 23 to 24 replace the template's 23 to 58. The names and
  // counts are the two points that go into the chart's stored copies.
  const ChartRows rows{"Сводка", 2, 3, 23, 24, {"январь 2026", "A & B"}, {5, 7}};
  const std::string pointed = xlsx::PointedChart(chart, "chart1.xml", rows);
  // The range, the point count and the points must change together: the copy held one stale point
  // and now holds two. The ampersand must be escaped, or the part would no longer be valid XML.
  EXPECT_NE(pointed.find("<f>'Сводка'!$B$23:$B$24</f><strCache><ptCount val=\"2\"/><pt idx=\"0\"><v>январь 2026</v></pt>"
                         "<pt idx=\"1\"><v>A &amp; B</v></pt></strCache>"),
            std::string::npos)
      << pointed;
  // The number format is inside the replaced copy but has to survive, and the sheet name comes
  // back quoted although this reference had no quotes.
  EXPECT_NE(pointed.find("<f>'Сводка'!$C$23:$C$24</f><numCache><formatCode>General</formatCode><ptCount val=\"2\"/>"
                         "<pt idx=\"0\"><v>5</v></pt><pt idx=\"1\"><v>7</v></pt></numCache>"),
            std::string::npos)
      << pointed;
  EXPECT_NE(pointed.find("<f>Сводка!$E$23:$E$58</f>"), std::string::npos) << "other columns stay";
  EXPECT_NE(pointed.find("<f>Другой!$B$23:$B$58</f>"), std::string::npos) << "another sheet's stay";
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = pointed.find(what); at != std::string::npos; at = pointed.find(what, at + 1)) ++n;
    return n;
  };
  // Each of the three series started with one 99 and one "stale"; with the first series rewritten,
  // two of each remain.
  EXPECT_EQ(count("<v>99</v>"), 2u) << "only the two other series keep their copies";
  EXPECT_EQ(count("stale"), 2u);
  // When no series refers to the sheet, the part comes back byte for byte the same.
  EXPECT_EQ(xlsx::PointedChart(chart, "chart1.xml", {"Нет", 2, 3, 23, 24, {}, {}}), chart) << "nothing to point";
}

// ---- whole reports -------------------------------------------------------------------------

struct Writer {
  const char* name;
  // Handed to SetSpreadsheetFactory before a run, so the same report code is driven with either
  // writer.
  SpreadsheetFactory factory;
};

// The order matters: the test of the blank-padded names takes the first entry by index, so that it
// runs without the office.
const Writer kWriters[] = {{"office-free .xlsx", [] { return MakeXlsxSpreadsheetApp(); }},
                           {"office", [] { return SharedLibreOfficeApp(); }}};

struct Period {
  // More than a label for the trace: the first test below compares it with "no rows at all" to
  // choose its checks, so the two texts must change together.
  const char* what;
  TDate from, to;
};

// The databases are built once for the suite because that is shared work, while each report opens
// its own connections in StoreReport.
class SummaryReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lpu_test::TempDir;
    const std::string clinical = "data/schema/clinical.sql";
    // In each list the schema stands before the fixtures, whose rows need its tables. The main and
    // second databases share the clinical schema; the laboratory has its own.
    lpu_test::MakeDatabase(dir_->File("main.fdb"), {clinical, "tests/fixtures/clinic_main.sql", "tests/fixtures/summary_main.sql"});
    lpu_test::MakeDatabase(dir_->File("second.fdb"),
                           {clinical, "tests/fixtures/clinic_second.sql", "tests/fixtures/summary_second.sql"});
    lpu_test::MakeDatabase(dir_->File("lab.fdb"), {"data/schema/laboratory.sql", "tests/fixtures/laboratory_tests.sql",
                                                    "tests/fixtures/summary_laboratory.sql"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override { SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','}); }
  // StoreReport clears the workbook and the application itself, but not when a run throws, so they
  // are dropped here too, the workbook before its application. The factory goes back to the usual
  // one because StoreReport has replaced it.
  void TearDown() override {
    ExcelBook.reset();
    ExcelApp.reset();
    SetSpreadsheetFactory([] { return PrepareLibreOfficeApp(); });
  }

  // The report of the fixtures stored as .xlsx; the second database only when asked.
  std::string StoreReport(const Writer& writer, char basis, const Period& period, bool second,
                          const std::string& templatePath, const std::string& name) {
    // The report is told to leave out the second database by an empty path. The connection itself
    // is opened below in either case, which is why the file list there does not use this variable.
    SecondDbPath = second ? dir_->File("second.fdb") : std::string();
    LabDbPath = dir_->File("lab.fdb");
    PeriodFrom = period.from;
    PeriodTo = period.to;
    TDMv dm;
    TIBDatabase* connections[] = {&dm.IBDatabase1, &dm.IBDatabase2, &dm.IBDatabase3};
    const std::string files[] = {dir_->File("main.fdb"), dir_->File("second.fdb"), dir_->File("lab.fdb")};
    for (int i = 0; i < 3; ++i) {
      // Must be set before Open, which would otherwise ask for a user name and password in a
      // dialog.
      connections[i]->LoginPrompt = false;
      connections[i]->SetDatabaseName(files[i]);
      connections[i]->Open();
    }
    lpu_test::RecordingProgress progress;
    // Declared after the data module and the progress it is built on, so it is destroyed before
    // them.
    ReportFillers fillers(dm, progress);
    SetSpreadsheetFactory(writer.factory);
    RunReportSheets(fillers, basis, templatePath);
    const std::string output = dir_->File(name + ".xlsx");
    // The workbook has to be stored before the globals are released. They are released here and
    // not left to TearDown, because one test makes many reports and each should start without the
    // last one's workbook.
    ExcelBook->StoreAs(output);
    ExcelBook.reset();
    ExcelApp.reset();
    return output;
  }

  static lpu_test::TempDir* dir_;
  // A new fixture object is made for each test, so the guard's life covers SetUp, the body and
  // TearDown, in which the paths, the period and the workbook globals change.
  lpu_test::ProgramGlobalsGuard globals_;
};

lpu_test::TempDir* SummaryReport::dir_ = nullptr;

// There are no figures written out here: the three sheets of the stored workbook are counted
// again, and the summary in the same file has to agree with them.
TEST_F(SummaryReport, EqualsWhatTheThreeSheetsOfTheSameWorkbookAddUpToThroughBothWriters) {
  // The lengths reach each way of grouping the days: 3 days go by day, 61 days by month, and 132
  // months by year.
  const Period periods[] = {
      {"the sheets' period, by day", EncodeDate(2026, 3, 10), EncodeDate(2026, 3, 12)},
      {"blank-padded and empty names", EncodeDate(2026, 4, 1), EncodeDate(2026, 4, 3)},
      {"both periods, by month", EncodeDate(2026, 3, 1), EncodeDate(2026, 4, 30)},
      {"by year", EncodeDate(2020, 1, 1), EncodeDate(2030, 12, 31)},
      {"no rows at all", EncodeDate(2030, 1, 1), EncodeDate(2030, 1, 31)},
  };
  // Gives each report its own file. Each writer makes 10 reports for basis 1 and 5 for basis 2, so
  // the names run from summary-1 to summary-30.
  int run = 0;
  for (const Writer& writer : kWriters) {
    for (const char basis : {'1', '2'}) {
      for (const Period& period : periods) {
        for (const bool second : {true, false}) {
          if (!second && basis == '2') continue;  // the main database alone: once per writer is enough
          SCOPED_TRACE(std::string(writer.name) + ", basis " + basis + ", " + period.what +
                       (second ? ", both databases" : ", the main database only"));
          const std::string stored =
              StoreReport(writer, basis, period, second, TemplatePath(kBin), "summary-" + std::to_string(++run));
          const WorkbookCells cells = ReadWorkbookCells(stored);
          ASSERT_EQ(cells.sheets.size(), 4u);
          const lpu_test::ExpectedSummary checked = lpu_test::ExpectSummaryOfSheets(cells, period.from, period.to);
          lpu_test::ExpectChartOfSummary(stored, cells);
          if (std::string(period.what) == "no rows at all") {
            for (const auto& [label, value] : checked.figures) EXPECT_EQ(value, 0) << label;
            for (const auto& [heading, rows] : checked.tables) EXPECT_TRUE(rows.empty()) << heading;
          } else {
            // If nothing were read from the databases, the sheets and the summary would agree on
            // zeros, so these two figures must be above zero for the comparison to mean anything.
            EXPECT_GT(checked.figures.at("Госпитализаций"), 0) << "not an empty match";
            EXPECT_GT(checked.figures.at("Лабораторных исследований"), 0);
          }
        }
      }
    }
  }
}

// The rows are written out by hand here, because a wrong merging of names shared by the summary
// and the test's own counting would pass the comparison above.
TEST_F(SummaryReport, BlankPaddedAndEmptyNamesShowOnceAndAsNotGiven) {
  const Period april{"April", EncodeDate(2026, 4, 1), EncodeDate(2026, 4, 3)};
  const WorkbookCells cells = ReadWorkbookCells(StoreReport(kWriters[0], '1', april, true, TemplatePath(kBin), "names"));
  const WorkbookSheet* summary = cells.Sheet("Сводка");
  ASSERT_TRUE(summary);
  // A heading that is not found gives an empty table, so the comparison fails with a readable
  // message instead of following a null pointer.
  const auto table = [&](const char* heading) {
    const WorkbookCell* cell = lpu_test::FindText(*summary, heading);
    return cell ? lpu_test::TableBelow(*summary, *cell) : lpu_test::SummaryTable{};
  };
  // Spelled out: "Терапия  " is "Терапия"; '', '   ' and no place are one "не указано".
  EXPECT_EQ(table("По месту лечения"), (lpu_test::SummaryTable{{"не указано", 3}, {"Терапия", 2}, {"Кардиология", 1}}));
  // The second database's outcome 1 is its own.
  EXPECT_EQ(table("По исходу"), (lpu_test::SummaryTable{{"Выписан", 3}, {"не указано", 2}, {"Переведён", 1}}));
  EXPECT_EQ(table("По видам исследований"), (lpu_test::SummaryTable{{"УЗИ", 2}, {"ЭКГ", 1}, {"не указано", 1}}));
  EXPECT_EQ(table("По видам анализов"), (lpu_test::SummaryTable{{"Биохимия", 3}, {"не указано", 2}}));
  // The days add up to 2 + 2 + 2 = 6, as the places (3 + 2 + 1) and the outcomes (3 + 2 + 1) do: a
  // stay without a name still takes its place in each table.
  EXPECT_EQ(table("Динамика госпитализаций"),
            (lpu_test::SummaryTable{{"01.04.2026", 2}, {"02.04.2026", 2}, {"03.04.2026", 2}}));
}

// A flat OpenDocument spreadsheet: the three sheets, and "Сводка" with the given text cells
// when there are any.
std::string FlatTemplate(const std::vector<std::tuple<int, int, std::string>>& summaryCells, bool withSummary) {
  // The cells must come in ascending rows, one to a row, since each opens a row of its own. Their
  // text goes in unescaped, so it must not hold markup characters.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>";
  for (const char* sheet : {"Принятые", "Доп исследования", "Лаборатория"})
    xml += std::string("<table:table table:name=\"") + sheet + "\"><table:table-row><table:table-cell/></table:table-row></table:table>";
  if (withSummary) {
    xml += "<table:table table:name=\"Сводка\">";
    // The number of the next row to be written, counted from 1.
    int row = 1;
    for (const auto& [r, c, text] : summaryCells) {
      // Fills the gap with empty rows. For (4, 5) it writes rows 1 to 3, then the text's row
      // begins with 4 empty cells; the next text, at (5, 2), needs no filling.
      for (; row < r; ++row) xml += "<table:table-row><table:table-cell/></table:table-row>";
      // The column must be 2 or more, because a repeat count of 0 is not allowed in the format.
      xml += "<table:table-row><table:table-cell table:number-columns-repeated=\"" + std::to_string(c - 1) +
             "\"/><table:table-cell office:value-type=\"string\"><text:p>" + text + "</text:p></table:table-cell></table:table-row>";
      ++row;
    }
    xml += "</table:table>";
  }
  return xml + "</office:spreadsheet></office:body></office:document>\n";
}

// An institution's template: as an .xlsx for the office-free writer, made by the office.
std::string InstitutionTemplate(const lpu_test::TempDir& dir, const std::string& name, const std::string& flat) {
  const std::string fods = dir.File(name + ".fods");
  // The stream is a temporary, closed at the end of this statement, so the whole text is on disk
  // before the office opens the file.
  std::ofstream(fods) << flat;
  const std::string xlsx = dir.File(name + ".xlsx");
  SharedLibreOfficeApp()->NewWorkbookFromTemplate(fods)->StoreAs(xlsx);
  return xlsx;
}

TEST_F(SummaryReport, AnInstitutionsOwnLayoutIsFilledWhereItsLabelsStandAndATemplateWithoutTheSheetAsBefore) {
  // Apart from the suite's folder, where StoreReport puts its output: the template own.xlsx and
  // the report own.xlsx would otherwise be the same file.
  const lpu_test::TempDir dir;
  // Its own order and places, without a chart and with two labels left out.
  const std::string own = InstitutionTemplate(
      dir, "own",
      FlatTemplate({{4, 5, "По видам анализов"}, {5, 2, "Госпитализаций"}, {6, 2, "Лабораторных исследований"},
                    {8, 8, "Динамика госпитализаций"}, {9, 2, "По исходу"}},
                   true));
  const std::string without = InstitutionTemplate(dir, "without", FlatTemplate({}, false));
  const Period march{"March", EncodeDate(2026, 3, 10), EncodeDate(2026, 3, 12)};
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    const WorkbookCells cells = ReadWorkbookCells(StoreReport(writer, '1', march, true, own, "own"));
    const WorkbookSheet* summary = cells.Sheet("Сводка");
    ASSERT_TRUE(summary);
    // Counted from the three sheets only; the places are checked one by one below, since this
    // layout leaves out some of the labels and headings.
    const lpu_test::ExpectedSummary expected = lpu_test::CountSummaryFromSheets(cells, march.from, march.to);
    ASSERT_TRUE(summary->Find(5, 3) && summary->Find(6, 3));
    EXPECT_EQ(summary->Find(5, 3)->number, expected.figures.at("Госпитализаций"));
    EXPECT_EQ(summary->Find(6, 3)->number, expected.figures.at("Лабораторных исследований"));
    // Only the first entry names the tuple type; the list takes its element type from it, so it
    // cannot be shortened like the others.
    for (const auto& [heading, row, column] : {std::tuple<const char*, int, int>{"По видам анализов", 4, 5},
                                               {"Динамика госпитализаций", 8, 8}, {"По исходу", 9, 2}}) {
      EXPECT_EQ(lpu_test::TableBelow(*summary, *summary->Find(row, column)), expected.tables.at(heading)) << heading;
    }
    // The period goes to row 2, column 2 even though this template has no text there.
    EXPECT_EQ(lpu_test::TextOrEmpty(*summary, 2, 2), expected.header);

    const WorkbookCells plain = ReadWorkbookCells(StoreReport(writer, '1', march, true, without, "without"));
    ASSERT_EQ(plain.sheets.size(), 3u) << "nothing added to a template without the sheet";
    // The first stay's running number is in place, so a missing summary sheet did not stop the
    // other sheets from being filled.
    ASSERT_TRUE(plain.Sheet("Принятые")->Find(6, 3));
  }
}

}  // namespace
