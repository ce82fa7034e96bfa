// A whole report through headless LibreOffice with the real template: the stored workbook
// must hold the template's cells and exactly the cells the fillers wrote (the fillers'
// own tests pin those, through the recording stand-in).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "DMod.h"
#include "DateText.h"
#include "Encoding.h"
#include "Globals.h"
#include "LibreOffice.h"
#include "ProgramGlobals.h"
#include "RecordingSpreadsheet.h"
#include "ReportRun.h"
#include "SheetFillers.h"
#include "TestDatabase.h"

namespace {

const std::string kBin = LPU_BINARY_DIR "/bin";

struct ExpectedCell {
  bool isText = true;
  std::string text;  // UTF-8
  double number = 0;
};
using ExpectedSheet = std::map<std::pair<int, int>, ExpectedCell>;

ExpectedSheet FromWorkbook(const WorkbookSheet& sheet) {
  ExpectedSheet cells;
  for (const WorkbookCell& cell : sheet.cells) cells[{cell.row, cell.column}] = {cell.isText, cell.text, cell.number};
  return cells;
}

// How the fixture's texts read on each sheet, column by column: the test's own table, so that
// a fault in the writers' classification shows. Cells above firstRow are headers (text).
struct SheetKinds {
  const char* sheet;
  int firstRow;
  std::set<int> dateColumns;    // short dates: day numbers
  std::set<int> numberColumns;  // whole numbers and decimals with the comma
};
const SheetKinds kKinds[] = {
    {"Принятые", 6, {2}, {7}},
    {"Доп исследования", 6, {2}, {6}},
    {"Лаборатория", 5, {}, {4}},
};

const SheetKinds& KindsOf(const std::string& sheet) {
  for (const SheetKinds& kinds : kKinds)
    if (sheet == kinds.sheet) return kinds;
  throw std::logic_error("no kinds for the sheet " + sheet);
}

// "05.01.2026" as a day number, read here rather than by the code under test.
double DayNumberOf(const std::string& text) {
  int day = 0, month = 0, year = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%2d.%2d.%4d%c", &day, &month, &year, &end) != 3 || text.size() != 10) {
    ADD_FAILURE() << "not a date: " << text;
    return -1;
  }
  return EncodeDate(year, month, day);
}

double NumberOf(const std::string& text) {
  std::string plain = text;
  std::replace(plain.begin(), plain.end(), ',', '.');
  char* end = nullptr;
  const double value = std::strtod(plain.c_str(), &end);
  if (plain.empty() || *end != '\0') ADD_FAILURE() << "not a number: " << text;
  return value;
}

// What a written value becomes on the sheet: typed input, as the spreadsheet takes it.
void Overlay(ExpectedSheet& cells, const lpu_test::CellMap& written, const SheetKinds& kinds) {
  for (const auto& [position, value] : written) {
    if (const auto* number = std::get_if<long long>(&value)) {
      cells[position] = {false, {}, static_cast<double>(*number)};
      continue;
    }
    if (const auto* date = std::get_if<CellDate>(&value)) {
      EXPECT_TRUE(kinds.dateColumns.count(position.second)) << kinds.sheet << ": a day in column " << position.second;
      cells[position] = {false, {}, static_cast<double>(date->day)};
      continue;
    }
    const std::string text = Utf8FromCp1251(std::get<std::string>(value));
    const auto [row, column] = position;
    if (text.empty()) {
      cells.erase(position);
    } else if (row >= kinds.firstRow && kinds.dateColumns.count(column)) {
      cells[position] = {false, {}, DayNumberOf(text)};
    } else if (row >= kinds.firstRow && kinds.numberColumns.count(column)) {
      cells[position] = {false, {}, NumberOf(text)};
    } else {
      cells[position] = {true, text, 0};
    }
  }
}

void ExpectSheetHolds(const WorkbookSheet& stored, const ExpectedSheet& expected) {
  std::size_t matched = 0;
  for (const WorkbookCell& cell : stored.cells) {
    const auto found = expected.find({cell.row, cell.column});
    if (found == expected.end()) {
      ADD_FAILURE() << stored.name << ": unexpected cell (" << cell.row << ", " << cell.column << ") " << cell.text;
      continue;
    }
    ++matched;
    EXPECT_EQ(cell.isText, found->second.isText) << stored.name << " (" << cell.row << ", " << cell.column << ")";
    if (cell.isText) {
      EXPECT_EQ(cell.text, found->second.text) << stored.name << " (" << cell.row << ", " << cell.column << ")";
    } else {
      EXPECT_DOUBLE_EQ(cell.number, found->second.number) << stored.name << " (" << cell.row << ", " << cell.column << ")";
    }
  }
  EXPECT_EQ(matched, expected.size()) << stored.name << ": cells missing";
}

class ReportEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lpu_test::TempDir;
    lpu_test::MakeFixtureDatabases(*dir_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void SetUp() override {
    SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','});
    PeriodFrom = EncodeDate(2026, 3, 10);
    PeriodTo = EncodeDate(2026, 3, 12);
    SecondDbPath = dir_->File("second.fdb");
    LabDbPath = dir_->File("lab.fdb");
    TIBDatabase* databases[] = {&dm_.IBDatabase1, &dm_.IBDatabase2, &dm_.IBDatabase3};
    const std::string files[] = {dir_->File("main.fdb"), SecondDbPath, LabDbPath};
    for (int i = 0; i < 3; ++i) {
      databases[i]->LoginPrompt = false;
      databases[i]->SetDatabaseName(files[i]);
      databases[i]->Open();
    }
  }
  void TearDown() override {
    ExcelBook.reset();
    ExcelApp.reset();
    SetSpreadsheetFactory([] { return PrepareLibreOfficeApp(); });
  }

  // The cells each sheet gets, from the same report through the recording stand-in.
  std::map<std::string, lpu_test::CellMap> RecordedSheets(char basis) {
    const lpu_test::RecordingSpreadsheet recorder;
    RunReportSheets(fillers_, basis, "");
    std::map<std::string, lpu_test::CellMap> sheets;
    for (const char* name : {"Принятые", "Доп исследования", "Лаборатория"}) sheets[name] = recorder.Book().Cells(name);
    return sheets;
  }

  static lpu_test::TempDir* dir_;
  lpu_test::ProgramGlobalsGuard globals_;
  TDMv dm_;
  lpu_test::RecordingProgress progress_;
  ReportFillers fillers_{dm_, progress_};
};

lpu_test::TempDir* ReportEndToEnd::dir_ = nullptr;

TEST_F(ReportEndToEnd, BothMenuItemsFillTheTemplateThroughLibreOffice) {
  const WorkbookCells templateCells = ReadWorkbookCells(TemplatePath(kBin));
  for (const char basis : {'1', '2'}) {
    SCOPED_TRACE(std::string("basis ") + basis);
    const auto recorded = RecordedSheets(basis);

    SetSpreadsheetFactory([] { return SharedLibreOfficeApp(); });
    RunReportSheets(fillers_, basis, TemplatePath(kBin));
    EXPECT_EQ(Utf8FromCp1251(ActiveSheetName(*ExcelBook)), "Принятые");
    const std::string stored = dir_->File(std::string("report-") + basis + ".xlsx");
    ExcelBook->StoreAs(stored);
    const WorkbookCells cells = ReadWorkbookCells(stored);

    ASSERT_EQ(cells.sheets.size(), templateCells.sheets.size());
    for (const auto& [name, written] : recorded) {
      const WorkbookSheet* sheet = cells.Sheet(name);
      const WorkbookSheet* blank = templateCells.Sheet(name);
      ASSERT_TRUE(sheet && blank) << name;
      ASSERT_FALSE(written.empty()) << name;
      ExpectedSheet expected = FromWorkbook(*blank);
      Overlay(expected, written, KindsOf(name));
      ExpectSheetHolds(*sheet, expected);
    }
    // A few cells spelled out: the header, a running number, a date, a joined look-up.
    const WorkbookSheet& admissions = *cells.Sheet("Принятые");
    ASSERT_TRUE(admissions.Find(3, 2) && admissions.Find(6, 3) && admissions.Find(6, 2) && admissions.Find(6, 11));
    EXPECT_EQ(admissions.Find(3, 2)->text, "за период с 10.03.2026 по 12.03.2026");
    EXPECT_DOUBLE_EQ(admissions.Find(6, 3)->number, 1);
    EXPECT_DOUBLE_EQ(admissions.Find(6, 2)->number, EncodeDate(2026, 3, 10));  // both bases start on the 10th
    EXPECT_EQ(admissions.Find(6, 11)->text, "J45, M10, A01");
    ExcelBook.reset();
  }
}

// The office starts beside the report's statements: one that ends while it starts is the
// run's error all the same, raised once the run's statements and threads have ended, with
// nothing of the office left and no workbook.
TEST_F(ReportEndToEnd, AnOfficeThatEndsWhileItStartsIsTheErrorOfTheRun) {
  struct RestoreProgram {
    ~RestoreProgram() { SetOfficeProgram(""); }
  } const restore;
  SetOfficeProgram("/bin/false");
  std::string message;
  try {
    RunReportSheets(fillers_, '1', TemplatePath(kBin));
  } catch (const ESpreadsheetError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("ended before it accepted a connection"), std::string::npos) << message;
  EXPECT_FALSE(ExcelApp);
  EXPECT_FALSE(ExcelBook);
  for (const TIBTransaction* transaction : {&dm_.IBTransaction1, &dm_.IBTransaction2, &dm_.IBTransaction3})
    EXPECT_FALSE(transaction->InTransaction());
  // The next run, with the office there, fills its workbook.
  SetOfficeProgram("");
  RunReportSheets(fillers_, '1', TemplatePath(kBin));
  ASSERT_TRUE(ExcelBook);
  EXPECT_EQ(Utf8FromCp1251(ActiveSheetName(*ExcelBook)), "Принятые");
  QuitSpreadsheet();
}

}  // namespace
