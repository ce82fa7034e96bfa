// The three sheet fillers and the report run on small real databases, through the recording
// stand-in of the spreadsheet: the whole set of cells of each sheet against the expected set.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "CellText.h"
#include "DMod.h"
#include "DateText.h"
#include "Encoding.h"
#include "ErrorOf.h"
#include "Globals.h"
#include "ProgramGlobals.h"
#include "RecordingSpreadsheet.h"
#include "ReportTimings.h"
#include "ReportRun.h"
#include "SheetFillers.h"
#include "StatementCounters.h"
#include "TestDatabase.h"

namespace {

using lpu_test::RecordingBook;
using lpu_test::RecordingProgress;
using lpu_test::RecordingSpreadsheet;

// A sheet as UTF-8 text per cell; a number shows as "#n".
using SheetTexts = std::map<std::pair<int, int>, std::string>;
// One expected row from column 2 on; nullptr: the cell is not written.
using Row = std::vector<const char*>;

constexpr const char* kAdmissions = "Принятые";
constexpr const char* kExams = "Доп исследования";
constexpr const char* kLab = "Лаборатория";

SheetTexts Texts(const RecordingBook& book, const std::string& sheet) {
  SheetTexts texts;
  for (const auto& [cell, value] : book.Cells(sheet)) {
    if (const auto* number = std::get_if<long long>(&value)) {
      // Appended, not "x" + string: GCC 12 at -O3 warns falsely (-Wrestrict) inside the library on that.
      texts[cell] = std::string("#").append(std::to_string(*number));
    } else if (const auto* date = std::get_if<CellDate>(&value)) {
      // A day shows as the short date text; "@" marks that it went as a date.
      texts[cell] = std::string("@").append(ShortDateText(date->day));
    } else {
      texts[cell] = Utf8FromCp1251(std::get<std::string>(value));
    }
  }
  return texts;
}

SheetTexts Expected(int headerRow, const std::string& header, int firstRow, const std::vector<Row>& rows) {
  SheetTexts texts{{{headerRow, 2}, header}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c]) texts[{firstRow + static_cast<int>(r), 2 + static_cast<int>(c)}] = rows[r][c];
    }
  }
  return texts;
}

SheetTexts Admissions(const std::string& header, const std::vector<Row>& rows) { return Expected(3, header, 6, rows); }
SheetTexts ExamsSheet(const std::string& header, const std::vector<Row>& rows) { return Expected(3, header, 6, rows); }
SheetTexts LabSheet(const std::string& header, const std::vector<Row>& rows) { return Expected(2, header, 5, rows); }

const std::string kPeriod = "за период с 10.03.2026 по 12.03.2026";

// The main database's stays admitted in the period, in the sheet's order. Columns from B:
//   date (admission or discharge), running number, surname, first name, patronymic, age,
//   institution, district, locality and address, diagnosis codes, diagnosis names,
//   first time or repeated, regime, hospital (the database's institution), department,
//   doctor, finished or not, result, outcome, disease signs.
constexpr std::size_t kRunningNumber = 1;
const Row kStay101 = {"@10.03.2026", "#1", "Иванов", "Пётр", "Ильич", "45", "Поликлиника №1", "Северный",
                      "Липки ул. Мира, 3", "J45, M10, A01", "Астма, Подагра, Тиф", "впервые", "Общий", "ЦРБ Первая",
                      "Терапия", "Петров И.С.", "закончен", "Выздоровление", "Выписан", "Лихорадка, Кашель"};
const Row kStay108 = {"@11.03.2026", "#2", "Борисов", "Андрей", "Юрьевич", "51", "", "Южный", " пер. Тихий, 1", "", "",
                      "впервые", "Постельный", "ЦРБ Первая", "Неврология", "Петров И.С.", "не закончен",
                      "Выздоровление", "Выписан", ""};
const Row kStay103 = {"@11.03.2026", "#3", "Борисов", "Олег", "Олегович", "60", "", "", " ", "", "", nullptr, "",
                      "ЦРБ Первая", "", " ..", nullptr, "", "", ""};
const Row kStay102 = {"@12.03.2026", "#5", "Алексеева", "Мария", "Петровна", "30", "ФАП Заречье", "", "Заречье ", "A01",
                      "Тиф", "повторно", "Постельный", "ЦРБ Первая", "Хирургия", "Сидорова А..", "не закончен", "",
                      "", "Одышка"};

const Row kStay109 = {"@12.03.2026", "#6", "Иванов", "Пётр", "Ильич", "45", "Поликлиника №1", "Северный",
                      "Липки ул. Мира, 3", "J45, M10, A01", "Астма, Подагра, Тиф", "повторно", "Общий", "ЦРБ Первая",
                      "Терапия", "Петров И.С.", "не закончен", "Выздоровление", "Выписан", "Одышка, Кашель, Лихорадка"};
const Row kStay110 = {"@11.03.2026", "#4", "Борисов", "Олег", "Юрьевич", "38", "Поликлиника №1", "Северный",
                      "Липки ул. Луговая, 8", "M10, J45", "Подагра, Астма", "впервые", "Общий", "ЦРБ Первая",
                      "Хирургия", "Сидорова А..", "не закончен", "", "", "Кашель"};

Row Numbered(Row row, const char* number) {
  row[kRunningNumber] = number;
  return row;
}

// Same day, surname and first name: the patronymic puts 103 before 110, which was entered later.
const std::vector<Row> kStayRows = {kStay101, kStay108, kStay103, kStay110, kStay102, kStay109};

// Columns from B: examination date, surname, first name, patronymic, age, institution, district,
//   locality and address, diagnosis codes, diagnosis names, hospital, examination, its part,
//   doctor.
const std::vector<Row> kExamRows = {
    {"@10.03.2026", "Иванов", "Пётр", "Ильич", "45", "Поликлиника №1", "Северный", "Липки ул. Мира, 3", "J45, M10, A01",
     "Астма, Подагра, Тиф", "ЦРБ Первая", "УЗИ", "Брюшная полость", "Козлов"},
    {"@11.03.2026", "Алексеева", "Мария", "Петровна", "30", "ФАП Заречье", "", "Заречье ", "A01", "Тиф", "ЦРБ Первая",
     "УЗИ", "Грудная клетка", ""},
    {"@11.03.2026", "Борисов", "Андрей", "Юрьевич", "51", "", "Южный", " пер. Тихий, 1", "", "", "ЦРБ Первая",
     "Рентген", "Грудная клетка", "Орлова"},
    {"@11.03.2026", "Борисов", "Олег", "Олегович", "60", "", "", " ", "", "", "ЦРБ Первая", "Рентген", "Брюшная полость",
     "Орлова"},
    {"@11.03.2026", "Борисов", "Олег", "Юрьевич", "38", "Поликлиника №1", "Северный", "Липки ул. Луговая, 8",
     "M10, J45", "Подагра, Астма", "ЦРБ Первая", "УЗИ", "Брюшная полость", "Козлов"},
    {"@12.03.2026", "Иванов", "Пётр", "Ильич", "45", "Поликлиника №1", "Северный", "Липки ул. Мира, 3", "J45, M10, A01",
     "Астма, Подагра, Тиф", "ЦРБ Первая", "Рентген", "Грудная клетка", "Козлов"},
};

// Columns from B: running number, test, count, institution, department, source of finance.
const std::vector<Row> kLabRows = {
    {"#1", "", "1", "ФАП Заречье", "Хирургия", "Платные"},
    {"#2", "Общий анализ крови", "3", "Поликлиника №1", "Терапия", "ОМС"},
    {"#3", "Общий анализ крови", "1", "Поликлиника №1", "Хирургия", "ОМС"},
    {"#4", "Биохимия", "3", "Поликлиника №1", "Терапия", "ОМС"},
    {"#5", "Глюкоза", "1", "", "", ""},
};

// Any error of the run: the layer's, the spreadsheet's or the report's own.
std::string ErrorOf(const std::function<void()>& action) { return lpu_test::ErrorOf<std::exception>(action); }

class Fillers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lpu_test::TempDir;
    lpu_test::MakeFixtureDatabases(*dir_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string MainPath() { return dir_->File("main.fdb"); }
  static std::string SecondPath() { return dir_->File("second.fdb"); }
  static std::string LabPath() { return dir_->File("lab.fdb"); }

  void SetUp() override {
    SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','});
    Period(10, 12);
    Attach(dm_.IBDatabase1, MainPath());
    UseLab();
  }
  static void Period(int firstDay, int lastDay) {
    PeriodFrom = EncodeDate(2026, 3, firstDay);
    PeriodTo = EncodeDate(2026, 3, lastDay);
  }
  static void Attach(TIBDatabase& database, const std::string& path) {
    database.LoginPrompt = false;
    database.SetDatabaseName(path);
    database.Open();
  }
  void UseSecond() {
    SecondDbPath = SecondPath();
    Attach(dm_.IBDatabase2, SecondPath());
  }
  void UseLab() {
    LabDbPath = LabPath();
    Attach(dm_.IBDatabase3, LabPath());
  }
  void NoLab() {
    LabDbPath.clear();
    dm_.IBDatabase3.Close();
  }

  void Run(char basis) { RunReportSheets(fillers_, basis, "/templates/Отчёт ЛПУ.xlt"); }
  SheetTexts Sheet(const char* name) const { return Texts(office_.Book(), name); }
  void ExpectNoTransactionActive() const {
    EXPECT_FALSE(dm_.IBTransaction1.InTransaction());
    EXPECT_FALSE(dm_.IBTransaction2.InTransaction());
    EXPECT_FALSE(dm_.IBTransaction3.InTransaction());
  }
  void ExpectEachCellWrittenOnce(const char* sheet) const {
    EXPECT_EQ(office_.Book().Writes(sheet).size(), office_.Book().Cells(sheet).size()) << sheet;
  }

  static lpu_test::TempDir* dir_;
  lpu_test::ProgramGlobalsGuard globals_;
  RecordingSpreadsheet office_;
  TDMv dm_;
  RecordingProgress progress_;
  ReportFillers fillers_{dm_, progress_};
};

lpu_test::TempDir* Fillers::dir_ = nullptr;

TEST_F(Fillers, ByAdmissionDateFillsAllThreeSheets) {
  Run('1');
  EXPECT_EQ(Sheet(kAdmissions), Admissions(kPeriod, kStayRows));
  EXPECT_EQ(Sheet(kExams), ExamsSheet(kPeriod, kExamRows));
  EXPECT_EQ(Sheet(kLab), LabSheet(kPeriod, kLabRows));
  for (const char* sheet : {kAdmissions, kExams, kLab}) ExpectEachCellWrittenOnce(sheet);
  EXPECT_EQ(office_.Book().Activations(), (std::vector<std::string>{kAdmissions, kExams, kLab, kAdmissions}));
  EXPECT_EQ(office_.TemplatePaths(), std::vector<std::string>{"/templates/Отчёт ЛПУ.xlt"});
  ExpectNoTransactionActive();
  for (TIBSQL* cursor : {&dm_.IBSQL1, &dm_.IBSQL2, &dm_.IBSQL3, &dm_.IBSQL4, &dm_.IBSQL5})
    EXPECT_FALSE(cursor->Open());
  EXPECT_EQ(Utf8FromCp1251(SourceLpuName), "ЦРБ Первая");
  // What the last examination row left.
  EXPECT_EQ(Utf8FromCp1251(DiagKods), "J45, M10, A01");
  EXPECT_EQ(Utf8FromCp1251(DiagNames), "Астма, Подагра, Тиф");
}

TEST_F(Fillers, ByDischargeDateChangesOnlyTheAdmissionsSheet) {
  Run('2');
  const Row stay105 = {"@10.03.2026", "#1", "Иванов", "Пётр", "Ильич", "45", "Поликлиника №1", "Северный",
                       "Липки ул. Мира, 3", "J45, M10, A01", "Астма, Подагра, Тиф", "повторно", "Общий", "ЦРБ Первая",
                       "Терапия", " ..", "закончен", "Выздоровление", "Выписан", ""};
  const Row stay109 = Numbered(kStay109, "#3");
  EXPECT_EQ(Sheet(kAdmissions), Admissions(kPeriod, {stay105, Numbered(kStay102, "#2"), stay109}));
  EXPECT_EQ(Sheet(kExams), ExamsSheet(kPeriod, kExamRows));
  EXPECT_EQ(Sheet(kLab), LabSheet(kPeriod, kLabRows));
}

TEST_F(Fillers, SecondDatabaseRowsFollowWithTheirOwnInstitution) {
  UseSecond();
  Run('1');
  const Row stay201 = {"@10.03.2026", "#7", "Яковлев", "Ян", "Янович", "20", "Амбулатория", "Западный", "Озёрки д. 5",
                       "Z00", "Осмотр", "повторно", "Щадящий", "Больница №2", "Кардиология", "Грачёв Б.Л.", "закончен",
                       "Улучшение", "Переведён", "Слабость"};
  const Row stay202 = {"@12.03.2026", "#8", "Ершова", "Ева", "Ивановна", "33", "", "", "Озёрки д. 7", "", "", "впервые",
                       "Щадящий", "Больница №2", "Кардиология", "Грачёв Б.Л.", "не закончен", "Улучшение",
                       "Переведён", ""};
  std::vector<Row> stays = kStayRows;
  stays.insert(stays.end(), {stay201, stay202});
  EXPECT_EQ(Sheet(kAdmissions), Admissions(kPeriod, stays));

  std::vector<Row> exams = kExamRows;
  exams.push_back({"@11.03.2026", "Яковлев", "Ян", "Янович", "20", "Амбулатория", "Западный", "Озёрки д. 5", "Z00",
                   "Осмотр", "Больница №2", "ЭКГ", "Покой", "Грачёв"});
  EXPECT_EQ(Sheet(kExams), ExamsSheet(kPeriod, exams));
  ExpectNoTransactionActive();
  EXPECT_EQ(Utf8FromCp1251(SourceLpuName), "Больница №2");
}

TEST_F(Fillers, SecondDatabaseWithNoRowsInThePeriodAddsNothing) {
  UseSecond();
  Period(13, 13);
  Run('1');
  EXPECT_EQ(Sheet(kAdmissions), Admissions("за период с 13.03.2026 по 13.03.2026",
                                           {{"@13.03.2026", "#1", "Алексеева", "Мария", "Петровна", "30",
                                             "ФАП Заречье", "", "Заречье ", "A01", "Тиф", "впервые", "Общий",
                                             "ЦРБ Первая", "Терапия", "Петров И.С.", "закончен", "Выздоровление",
                                             "Выписан", ""}}));
  ExpectNoTransactionActive();
}

TEST_F(Fillers, NoRowsInThePeriodGivesTheHeadersOnly) {
  UseSecond();
  PeriodFrom = EncodeDate(2025, 1, 1);
  PeriodTo = EncodeDate(2025, 1, 2);
  Run('1');
  const std::string header = "за период с 01.01.2025 по 02.01.2025";
  EXPECT_EQ(Sheet(kAdmissions), Admissions(header, {}));
  EXPECT_EQ(Sheet(kExams), ExamsSheet(header, {}));
  EXPECT_EQ(Sheet(kLab), LabSheet(header, {}));
  ExpectNoTransactionActive();
}

TEST_F(Fillers, APeriodOfOneDayListsThatDay) {
  Period(11, 11);
  Run('1');
  const std::string header = "за период с 11.03.2026 по 11.03.2026";
  EXPECT_EQ(Sheet(kAdmissions),
            Admissions(header, {Numbered(kStay108, "#1"), Numbered(kStay103, "#2"), Numbered(kStay110, "#3")}));
  EXPECT_EQ(Sheet(kExams), ExamsSheet(header, {kExamRows.begin() + 1, kExamRows.end() - 1}));
  EXPECT_EQ(Sheet(kLab), LabSheet(header, {{"#1", "Общий анализ крови", "1", "Поликлиника №1", "Терапия", "ОМС"},
                                           {"#2", "Общий анализ крови", "1", "Поликлиника №1", "Хирургия", "ОМС"},
                                           {"#3", "Биохимия", "1", "Поликлиника №1", "Терапия", "ОМС"},
                                           {"#4", "Глюкоза", "1", "", "", ""}}));
}

TEST_F(Fillers, PeriodWhoseFirstDayIsAfterItsLastGivesHeadersOnly) {
  Period(12, 10);
  Run('1');
  const std::string header = "за период с 12.03.2026 по 10.03.2026";
  EXPECT_EQ(Sheet(kAdmissions), Admissions(header, {}));
  EXPECT_EQ(Sheet(kLab), LabSheet(header, {}));
}

TEST_F(Fillers, WithoutLaboratoryTheLabSheetIsLeftAlone) {
  NoLab();
  Run('1');
  EXPECT_TRUE(office_.Book().Writes(kLab).empty());
  EXPECT_EQ(office_.Book().Activations(), (std::vector<std::string>{kAdmissions, kExams, kAdmissions}));
  EXPECT_FALSE(dm_.IBTransaction3.InTransaction());
  // The progress control keeps what the examinations sheet left.
  ASSERT_FALSE(progress_.calls.empty());
  EXPECT_EQ(progress_.calls.back(), "step");
}

TEST_F(Fillers, ProgressIsSetUpPerSheetAndSteppedOnceARow) {
  Run('1');
  const std::vector<std::string> setUp = {"visible", "position 0", "max 1000", "min 0"};
  std::vector<std::string> expected;
  for (const std::size_t rows : std::vector<std::size_t>{kStayRows.size(), kExamRows.size(), kLabRows.size()}) {
    expected.insert(expected.end(), setUp.begin(), setUp.end());
    expected.insert(expected.end(), rows, "step");
  }
  EXPECT_EQ(progress_.calls, expected);
}

TEST_F(Fillers, SecondDatabaseNotOpenEndsTheRunAfterTheMainRows) {
  SecondDbPath = SecondPath();  // set, but never connected
  EXPECT_EQ(ErrorOf([&] { Run('1'); }), ibx_text::DatabaseClosed);
  EXPECT_EQ(Sheet(kAdmissions), Admissions(kPeriod, kStayRows));
  EXPECT_EQ(office_.Book().Activations(), std::vector<std::string>{kAdmissions});
  // The cells collected so far are put on the sheet before the error goes on.
  EXPECT_EQ(office_.Book().Operations().back(), "flush");
  EXPECT_EQ(office_.Book().Pending(), 0u);

  // The next run takes up what the failed one left open.
  SecondDbPath.clear();
  Run('1');
  EXPECT_EQ(Sheet(kAdmissions), Admissions(kPeriod, kStayRows));
  ExpectNoTransactionActive();
}

TEST_F(Fillers, LaboratoryNotOpenFailsAfterItsHeader) {
  NoLab();
  LabDbPath = LabPath();
  EXPECT_EQ(ErrorOf([&] { Run('1'); }), ibx_text::DatabaseClosed);
  EXPECT_EQ(Sheet(kLab), LabSheet(kPeriod, {}));
  EXPECT_EQ(office_.Book().Activations(), (std::vector<std::string>{kAdmissions, kExams, kLab}));
}

TEST_F(Fillers, MissingSheetEndsTheRunWithTheSpreadsheetError) {
  office_.SetSheets({kAdmissions, kLab});
  EXPECT_EQ(ErrorOf([&] { Run('1'); }), "The workbook has no sheet \"Доп исследования\"");
  EXPECT_EQ(Sheet(kAdmissions), Admissions(kPeriod, kStayRows));
  EXPECT_TRUE(office_.Book().Writes(kLab).empty());
}

TEST_F(Fillers, AFailingFlushDoesNotHideTheErrorThatEndedTheRun) {
  office_.OnNewBook = [](RecordingBook& book) {
    book.FailAfterWrites(5);
    book.FailFlush(true);
  };
  EXPECT_EQ(ErrorOf([&] { Run('1'); }), "Writing the cell failed");
  EXPECT_EQ(office_.Book().Writes(kAdmissions).size(), 5u);
}

TEST_F(Fillers, SpreadsheetThatCannotStartWritesNothing) {
  office_.FailStart(true);
  EXPECT_EQ(ErrorOf([&] { Run('1'); }), "The spreadsheet application cannot be started");
  EXPECT_FALSE(office_.HasBook());
  EXPECT_TRUE(progress_.calls.empty());
  EXPECT_FALSE(dm_.IBTransaction1.InTransaction());
}

// The bulk reads against the per-row look-ups, cell by cell: patients with several diagnoses
// and without any, stays with several signs and without any, a patient's stays at both edges
// of the period and just outside it, both bases, both clinical databases.
TEST_F(Fillers, BulkReadsGiveTheCellsOfThePerRowLookUps) {
  UseSecond();
  for (const auto& [firstDay, lastDay] : {std::pair{10, 12}, {11, 12}, {10, 11}, {12, 12}}) {
    for (const char basis : {'1', '2'}) {
      SCOPED_TRACE(std::to_string(firstDay) + ".." + std::to_string(lastDay) + " basis " + basis);
      Period(firstDay, lastDay);
      std::map<std::string, SheetTexts> sheets[2];
      for (const bool perRow : {false, true}) {
        fillers_.SetLookupPerRow(perRow);
        Run(basis);
        for (const char* sheet : {kAdmissions, kExams, kLab}) sheets[perRow][sheet] = Sheet(sheet);
      }
      for (const char* sheet : {kAdmissions, kExams, kLab}) EXPECT_EQ(sheets[0][sheet], sheets[1][sheet]) << sheet;
      EXPECT_GT(sheets[0][kAdmissions].size(), 1u);
    }
  }
}

TEST_F(Fillers, FillersCalledOnTheirOwnWriteTheSameSheets) {
  StartSpreadsheet();
  NewWorkbookFromTemplate("t.xlt");
  fillers_.Otchet_RUK2();
  fillers_.Otchet_RUK1('1');
  fillers_.Otchet_RUK3();
  EXPECT_EQ(Sheet(kAdmissions), Admissions(kPeriod, kStayRows));
  EXPECT_EQ(Sheet(kExams), ExamsSheet(kPeriod, kExamRows));
  ExpectNoTransactionActive();
}

// The progress control belongs to the caller's thread (in the window it is a widget).
class ThreadRecordingProgress : public ProgressIndicator {
 public:
  void SetVisible(bool) override { Seen(); }
  void SetPosition(int) override { Seen(); }
  void SetMax(int) override { Seen(); }
  void SetMin(int) override { Seen(); }
  void StepIt() override { Seen(); }
  std::set<std::thread::id> threads;

 private:
  void Seen() {
    const std::lock_guard lock(mutex_);
    threads.insert(std::this_thread::get_id());
  }
  std::mutex mutex_;
};

TEST_F(Fillers, TheLaboratoryStatementRunsOnAThreadOfItsOwnAndItsRowsWaitForItsSheet) {
  UseSecond();
  ThreadRecordingProgress progress;
  ReportFillers fillers(dm_, progress);
  report_timings::ResetAll();
  const StatementCounts before = ThisThreadStatementCounts();
  RunReportSheets(fillers, '1', "t.xlt");
  const StatementCounts here = ThisThreadStatementCounts() - before;

  EXPECT_EQ(Sheet(kLab), LabSheet(kPeriod, kLabRows));
  ExpectEachCellWrittenOnce(kLab);
  EXPECT_EQ(office_.Book().Activations(), (std::vector<std::string>{kAdmissions, kExams, kLab, kAdmissions}));
  // Each clinical database: the two sheets' row counts, and the admissions sheet's name, rows
  // and block look-ups, the entries and then the directory rows they name (one block each
  // here); nothing of the laboratory here, nor of the examinations, which their own thread
  // read: per database the name, the rows, the diagnoses' entries and directory rows.
  EXPECT_EQ(here.executions, 2 * (2 + 6));
  EXPECT_EQ(report_timings::Counts(report_timings::Phase::RowCounts).executions, 2 * 2);
  EXPECT_EQ(report_timings::Counts(report_timings::Phase::ExamsSheet).executions, 2 * 4);
  EXPECT_EQ(report_timings::Counts(report_timings::Phase::LabSheet).executions, 1);
  EXPECT_EQ(progress.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  ExpectNoTransactionActive();
  EXPECT_FALSE(dm_.IBSQL5.Open());
}

// A fresh database per test for the cases that change or lack data.
class FillersOwnDatabase : public Fillers {
 protected:
  void SetUp() override {
    SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','});
    Period(10, 12);
  }
  lpu_test::TempDir own_;
};

// Commits one statement through a connection of its own, as another workstation would.
void CommitElsewhere(const std::string& path, const std::string& statement) {
  const auto other = lpu_test::Connect(path);
  lpu_test::StartedStatement change(*other, statement);
  change.sql.ExecQuery();
  change.transaction.Commit();
}

TEST_F(FillersOwnDatabase, DiagnosesAreReadAgainInTheNextReport) {
  const std::string path = own_.File("main.fdb");
  lpu_test::MakeDatabase(path, {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"});
  Attach(dm_.IBDatabase1, path);
  Run('1');
  EXPECT_EQ(Sheet(kAdmissions).at({6, 11}), "J45, M10, A01");

  CommitElsewhere(path, "insert into diag_pacien values (1, 3)");
  Run('1');
  EXPECT_EQ(Sheet(kAdmissions).at({6, 11}), "J45, M10, A01, M10");
  EXPECT_EQ(Sheet(kExams).at({6, 10}), "J45, M10, A01, M10");
}

// The first sheet's transaction is committed before the second begins: a change committed in
// between shows on the second sheet, as its own look-ups would see it.
TEST_F(FillersOwnDatabase, EachSheetReadsTheDiagnosesInItsOwnTransaction) {
  const std::string path = own_.File("main.fdb");
  lpu_test::MakeDatabase(path, {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"});
  Attach(dm_.IBDatabase1, path);
  for (const bool perRow : {false, true}) {
    SCOPED_TRACE(perRow ? "per row" : "prepared");
    fillers_.SetLookupPerRow(perRow);
    StartSpreadsheet();
    NewWorkbookFromTemplate("t.xlt");
    const std::string diagnoses = perRow ? "J45, M10, A01, M10" : "J45, M10, A01";
    {
      const ReportFillers::ReportScope report(fillers_);
      fillers_.Otchet_RUK1('1');
      EXPECT_EQ(Sheet(kAdmissions).at({6, 11}), diagnoses);
      CommitElsewhere(path, "insert into diag_pacien values (1, 3)");
      fillers_.Otchet_RUK2();
    }
    EXPECT_EQ(Sheet(kExams).at({6, 10}), diagnoses + ", M10");
  }
}

TEST_F(FillersOwnDatabase, ALaboratoryStatementThatFailsEndsTheRunAtItsSheetsTurn) {
  Attach(dm_.IBDatabase1, MainPath());
  const std::string lab = own_.File("no-tests.fdb");
  lpu_test::MakeDatabase(lab, {}, "create table SP_LPU (COD_LPU integer);");
  LabDbPath = lab;
  Attach(dm_.IBDatabase3, lab);
  const std::string error = ErrorOf([&] { Run('1'); });
  EXPECT_NE(error.find("ISSLED"), std::string::npos) << error;
  // The sheets before it are whole; the laboratory sheet has its header, as when it fails itself.
  EXPECT_EQ(Sheet(kAdmissions), Admissions(kPeriod, kStayRows));
  EXPECT_EQ(Sheet(kExams), ExamsSheet(kPeriod, kExamRows));
  EXPECT_EQ(Sheet(kLab), LabSheet(kPeriod, {}));
  EXPECT_EQ(office_.Book().Activations(), (std::vector<std::string>{kAdmissions, kExams, kLab}));
  EXPECT_EQ(office_.Book().Operations().back(), "flush");
}

// The laboratory statement is not waited for: it is cancelled, its cursor closed; its
// transaction, as a failed sheet leaves one, is taken up by the next run.
TEST_F(FillersOwnDatabase, AFirstSheetThatFailsCancelsTheLaboratoryStatementAndLeavesItsDatabaseFree) {
  Attach(dm_.IBDatabase1, MainPath());
  // Enough tests that the statement is still running when the first sheet fails.
  const std::string lab = own_.File("many-tests.fdb");
  lpu_test::MakeDatabase(lab, {"data/schema/laboratory.sql", "tests/fixtures/laboratory_tests.sql"},
                         "insert into ISSLED select date '2026-03-11', 10, 1, 1, 1 from rdb$types a, rdb$types b;");
  LabDbPath = lab;
  Attach(dm_.IBDatabase3, lab);
  office_.SetSheets({kExams, kLab});
  EXPECT_EQ(ErrorOf([&] { Run('1'); }), "The workbook has no sheet \"Принятые\"");
  EXPECT_TRUE(office_.Book().Writes(kLab).empty());
  EXPECT_FALSE(dm_.IBSQL5.Open());

  // The next report uses the laboratory database from this thread and from its own again.
  office_.SetSheets({kAdmissions, kExams, kLab});
  fillers_.Otchet_RUK3();
  EXPECT_EQ(Sheet(kLab).size(), kLabRows.size() * 6 + 1);
  Run('1');
  EXPECT_EQ(Sheet(kLab).size(), kLabRows.size() * 6 + 1);
  ExpectNoTransactionActive();
}

// What one report left: its clinical sheets, the program-wide texts, the progress calls, the
// sheets activated up to the examinations sheet and the error that ended it.
struct ExamsOutcome {
  SheetTexts admissions;
  SheetTexts sheet;
  std::string sourceLpuName, diagKods, diagNames;
  std::vector<std::string> progress;
  std::vector<std::string> activations;
  std::string error;
  bool operator==(const ExamsOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ExamsOutcome& outcome) {
  return out << outcome.sheet.size() << " cells, \"" << outcome.sourceLpuName << "\", \"" << outcome.diagKods
             << "\", \"" << outcome.diagNames << "\", " << outcome.progress.size() << " progress calls, error \""
             << outcome.error << "\"";
}

class ExamsReadAhead : public FillersOwnDatabase {
 protected:
  // The whole report, its examinations read ahead beside "Принятые".
  ExamsOutcome ReadAhead() {
    return Outcome([&] { Run('1'); });
  }
  // The sheets one after another, each read at its turn on the program's connections.
  ExamsOutcome ReadAtItsTurn() {
    return Outcome([&] {
      StartSpreadsheet();
      NewWorkbookFromTemplate("t.xlt");
      const ReportFillers::ReportScope report(fillers_);
      fillers_.Otchet_RUK1('1');
      fillers_.Otchet_RUK2();
    });
  }
  void Use(const std::string& main, const std::string& second) {
    dm_.IBDatabase1.Close();
    dm_.IBDatabase2.Close();
    Attach(dm_.IBDatabase1, main);
    SecondDbPath = second;
    if (!second.empty()) Attach(dm_.IBDatabase2, second);
  }

 private:
  ExamsOutcome Outcome(const std::function<void()>& report) {
    progress_.calls.clear();
    SourceLpuName = DiagKods = DiagNames = "(before)";
    ExamsOutcome outcome;
    outcome.error = ErrorOf(report);
    outcome.admissions = Sheet(kAdmissions);
    outcome.sheet = Sheet(kExams);
    outcome.sourceLpuName = Utf8FromCp1251(SourceLpuName);
    outcome.diagKods = Utf8FromCp1251(DiagKods);
    outcome.diagNames = Utf8FromCp1251(DiagNames);
    outcome.progress = progress_.calls;
    // Up to the examinations sheet: the report goes on to other sheets after it.
    outcome.activations = office_.Book().Activations();
    const auto exams = std::find(outcome.activations.begin(), outcome.activations.end(), kExams);
    if (exams != outcome.activations.end()) outcome.activations.erase(exams + 1, outcome.activations.end());
    if (outcome.error == "(no error)") ExpectNoTransactionActive();
    return outcome;
  }
};

// Several blocks of examinations in both databases, the buffer large enough for all of them
// or for one block only (the thread then waits for the sheet at every block): the sheet, what
// the program-wide texts end as and the progress are those of the sheet read at its turn.
TEST_F(ExamsReadAhead, GivesTheSheetReadAtItsTurnWhateverTheBuffersSize) {
  const std::string main = own_.File("main.fdb");
  // 4,000 examinations of 800 patients over the period, patient p with p mod 3 diagnoses.
  lpu_test::MakeDatabase(
      main, {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"},
      "execute block as declare p integer = 1000; begin while (p < 1800) do begin insert into KARTA values (:p, "
      "'Пациент', 'Ян', 'Ильич', 40, 1, 1, 'Липки', 'д. ' || :p); if (mod(:p, 3) > 0) then insert into "
      "DIAG_PACIEN values (:p, 3); if (mod(:p, 3) > 1) then insert into DIAG_PACIEN values (:p, 1); p = p + 1; "
      "end end;\n"
      "execute block as declare s integer = 0; begin while (s < 4000) do begin insert into OBSLED values (1000 + "
      "mod(:s, 800), dateadd(mod(:s, 3) day to date '2026-03-10'), 1, 1, 'Врач ' || :s); s = s + 1; end end;\n");
  for (const std::string& second : {std::string(), SecondPath()}) {
    for (const std::size_t bytes : {std::size_t{1}, ReportFillers::DefaultReadAheadBytes}) {
      SCOPED_TRACE((second.empty() ? "main only, " : "both databases, ") + std::to_string(bytes) + " bytes");
      Use(main, second);
      fillers_.SetReadAheadBytes(bytes);
      const ExamsOutcome ahead = ReadAhead();
      const ExamsOutcome atItsTurn = ReadAtItsTurn();
      EXPECT_EQ(ahead.error, "(no error)");
      EXPECT_EQ(ahead, atItsTurn);
      EXPECT_EQ(std::count_if(ahead.sheet.begin(), ahead.sheet.end(),
                              [](const auto& cell) { return cell.first.second == 3 && cell.second == "Пациент"; }),
                4000);
      EXPECT_EQ(ahead.sourceLpuName, second.empty() ? "ЦРБ Первая" : "Больница №2");
    }
  }
}

// The examinations statement of one database fails (a column it lists is gone): the sheet ends
// with that error after the rows read before it, at its turn, as when it reads them itself;
// "Принятые" is whole, as then.
TEST_F(ExamsReadAhead, AFailingStatementEndsTheSheetAtItsTurnAfterTheRowsReadBeforeIt) {
  const std::string main = own_.File("main.fdb"), second = own_.File("second.fdb");
  const std::string brokenMain = own_.File("broken-main.fdb"), brokenSecond = own_.File("broken-second.fdb");
  const char* const dropDoctor = "alter table OBSLED drop VRACH;";
  lpu_test::MakeDatabase(main, {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"});
  lpu_test::MakeDatabase(second, {"data/schema/clinical.sql", "tests/fixtures/clinic_second.sql"});
  lpu_test::MakeDatabase(brokenMain, {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"}, dropDoctor);
  lpu_test::MakeDatabase(brokenSecond, {"data/schema/clinical.sql", "tests/fixtures/clinic_second.sql"}, dropDoctor);
  const struct {
    const char* what;
    std::string main, second;
    std::size_t rowsBefore;
  } cases[] = {
      {"the main database's", brokenMain, second, 0},
      {"the second database's", main, brokenSecond, kExamRows.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Use(c.main, c.second);
    const ExamsOutcome ahead = ReadAhead();
    EXPECT_NE(ahead.error.find("VRACH"), std::string::npos) << ahead.error;
    EXPECT_EQ(ahead.sheet, ExamsSheet(kPeriod, {kExamRows.begin(), kExamRows.begin() + c.rowsBefore}));
    EXPECT_EQ(ahead.activations, (std::vector<std::string>{kAdmissions, kExams}));
    EXPECT_EQ(office_.Book().Operations().back(), "flush");
    EXPECT_EQ(ahead, ReadAtItsTurn());
  }
}

TEST_F(FillersOwnDatabase, DatabaseWithoutDetailsRowListsUnderAnEmptyName) {
  const std::string path = own_.File("bare.fdb");
  lpu_test::MakeDatabase(path, {"data/schema/clinical.sql"},
                         "insert into KARTA values (1, 'Орлов', 'Ил', 'Ич', 7, null, null, 'А', 'Б');\n"
                         "insert into HIST_BOL values (1, 1, '2026-03-11', null, 1, 'М', 0, null, null, null, null);\n"
                         "insert into SP_ISSLED values (1, 'УЗИ');\n"
                         "insert into SP_ISSLED2 values (1, 'Печень');\n"
                         "insert into OBSLED values (1, '2026-03-11', 1, 1, 'В');\n");
  Attach(dm_.IBDatabase1, path);
  SourceLpuName = Cp1251FromUtf8("от прошлого отчёта");
  Run('1');
  EXPECT_EQ(Sheet(kAdmissions), Admissions(kPeriod, {{"@11.03.2026", "#1", "Орлов", "Ил", "Ич", "7", "", "", "А Б", "",
                                                      "", "впервые", "", "", "М", " ..", "закончен", "", "", ""}}));
  EXPECT_EQ(Sheet(kExams), ExamsSheet(kPeriod, {{"@11.03.2026", "Орлов", "Ил", "Ич", "7", "", "", "А Б", "", "", "",
                                                 "УЗИ", "Печень", "В"}}));
}

// One stay, one examination and one laboratory test on each of these days; each row carries
// its day as text (place of treatment, doctor, test kind), so what was read shows apart from
// how its date cell was written.
const std::vector<std::string> kMarkedDays = {"1925-03-11", "2026-02-01", "2026-02-12", "2026-03-11",
                                              "2026-03-13", "2026-12-02", "9999-12-31"};

TDate DayOf(const std::string& isoDay) {
  return EncodeDate(std::stoi(isoDay.substr(0, 4)), std::stoi(isoDay.substr(5, 2)), std::stoi(isoDay.substr(8, 2)));
}

// The day marks found in one column of a sheet, from its first data row down.
std::vector<std::string> MarksInColumn(const SheetTexts& sheet, int column) {
  std::vector<std::string> marks;
  for (const auto& [cell, text] : sheet)
    if (cell.second == column && cell.first > 4) marks.push_back(text);
  std::sort(marks.begin(), marks.end());
  return marks;
}

TEST_F(FillersOwnDatabase, ThePeriodSelectsTheSameDaysUnderEveryLocale) {
  std::string clinical = "insert into KARTA values (1, 'Датов', 'Ян', 'Ич', 40, null, null, 'А', 'Б');\n"
                         "insert into SP_ISSLED values (1, 'УЗИ');\ninsert into SP_ISSLED2 values (1, 'Печень');\n";
  std::string laboratory;
  for (std::size_t i = 0; i < kMarkedDays.size(); ++i) {
    const std::string& day = kMarkedDays[i];
    const std::string n = std::to_string(i + 1);
    clinical += "insert into HIST_BOL values (" + n + ", 1, '" + day + "', null, 1, '" + day +
                "', 0, null, null, null, null);\n";
    clinical += "insert into OBSLED values (1, '" + day + "', 1, 1, '" + day + "');\n";
    laboratory += "insert into SP_LAB_ISSLED values (" + n + ", '" + day + "');\n";
    laboratory += "insert into ISSLED values ('" + day + "', " + n + ", null, null, null);\n";
  }
  const std::string mainPath = own_.File("days.fdb");
  const std::string labPath = own_.File("days-lab.fdb");
  lpu_test::MakeDatabase(mainPath, {"data/schema/clinical.sql"}, clinical);
  lpu_test::MakeDatabase(labPath, {"data/schema/laboratory.sql"}, laboratory);
  Attach(dm_.IBDatabase1, mainPath);
  LabDbPath = labPath;
  Attach(dm_.IBDatabase3, labPath);

  struct Period {
    const char* first;
    const char* last;
    std::vector<std::string> days;  // the marked days inside it
  };
  const std::vector<Period> periods = {
      {"2026-02-01", "2026-02-12", {"2026-02-01", "2026-02-12"}},  // both days read back as months
      {"2026-03-13", "2026-03-13", {"2026-03-13"}},                // a day that is no month
      {"1925-03-11", "1925-03-11", {"1925-03-11"}},                // a two-digit year slides a century
      {"2026-12-01", "9999-12-31", {"2026-12-02", "9999-12-31"}},  // the last day there is
  };
  // Day first with dots, day first with slashes and two-digit years, month first, month first
  // with two-digit years.
  for (const char* locale : {"ru_RU.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", "C.UTF-8"}) {
    WorkstationFormats formats;
    ASSERT_TRUE(WorkstationFormatsOfLocale(locale, formats)) << locale << " is not installed (scripts/setup)";
    SetWorkstationFormats(formats);
    for (const Period& period : periods) {
      SCOPED_TRACE(std::string(locale) + " " + period.first + ".." + period.last);
      PeriodFrom = DayOf(period.first);
      PeriodTo = DayOf(period.last);
      ASSERT_EQ(ErrorOf([&] { Run('1'); }), "(no error)");
      const SheetTexts stays = Sheet(kAdmissions);
      const SheetTexts exams = Sheet(kExams);
      EXPECT_EQ(MarksInColumn(stays, 16), period.days);
      EXPECT_EQ(MarksInColumn(exams, 15), period.days);
      EXPECT_EQ(MarksInColumn(Sheet(kLab), 3), period.days);
      // The headers keep the locale's short date.
      const std::string header = "за период с " + ShortDateText(PeriodFrom) + " по " + ShortDateText(PeriodTo);
      EXPECT_EQ(stays.at({3, 2}), header);

      // The date cells go as their days, whatever the short date can say (1925, 9999).
      for (const auto& [sheet, markColumn] : {std::pair{kAdmissions, 16}, std::pair{kExams, 15}}) {
        const lpu_test::CellMap cells = office_.Book().Cells(sheet);
        for (const auto& [cell, value] : cells) {
          if (cell.second != markColumn || cell.first < 6) continue;
          const std::string text = Utf8FromCp1251(std::get<std::string>(value));
          const auto* date = std::get_if<CellDate>(&cells.at({cell.first, 2}));
          ASSERT_TRUE(date) << text << " went as no date";
          EXPECT_EQ(date->day, DayOf(text)) << text;
        }
      }
      ExpectNoTransactionActive();
    }
  }
}

}  // namespace
