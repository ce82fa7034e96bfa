// One report run of the main window through a real, headless LibreOffice: the closing prompt
// answered OK leaves no office process behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include <QAction>

#include "AppTestSupport.h"
#include "DateText.h"
#include "Globals.h"
#include "HostileFixture.h"
#include "Period.h"
#include "Spreadsheet.h"
#include "TestDatabase.h"
#include "office/LibreOffice.h"
#include "office/WorkbookReader.h"

namespace {

using namespace app_test;

// Whatever way the test ends, no office of its own is left running.
struct QuitOfficeAtEnd {
  ~QuitOfficeAtEnd() {
    try {
      if (ExcelApp) QuitSpreadsheet();
    } catch (...) {
    }
    ExcelBook.reset();
    ExcelApp.reset();
  }
};

bool GroupExists(pid_t group) { return group > 0 && (::kill(-group, 0) == 0 || errno == EPERM); }

TEST(ReportThroughTheOffice, PromptAnsweredOkLeavesNoOfficeProcess) {
  Application();
  ::unsetenv("DISPLAY");  // headless: nothing to show in a test
  ::unsetenv("WAYLAND_DISPLAY");
  WorkstationFormats russian;
  ASSERT_TRUE(WorkstationFormatsOfLocale("ru_RU.UTF-8", russian));
  SetWorkstationFormats(russian);

  TempFolder folder;
  const QuitOfficeAtEnd quitOfficeAtEnd;
  const std::string db = ClinicalDatabase(folder, "clinic.fdb", "ЛПУ");
  const std::string ini = folder / "Reg.INI";
  WriteFile(ini, "[options]\nDBPath=" + db + "\n");
  {
    MainWindowUnderTest program(ini);
    program.Window().SetTemplateDirectory(std::string(LPU_BINARY_DIR) + "/bin");
    TForm4 period(&program.Window());
    Form4 = &period;
    ASSERT_TRUE(program.ShowAndStart());

    PeriodFrom = EncodeDate(2024, 1, 1);
    PeriodTo = EncodeDate(2024, 1, 31);
    pid_t group = 0;
    ModalAnswerer answers;
    answers.Then(ModalAnswerer::CloseByTitleBar());  // the period dialog keeps the period
    answers.Then([&](QWidget& prompt) {
      if (ExcelApp) group = OfficeProcessGroup(*ExcelApp);
      ModalAnswerer::Click(QMessageBox::Ok)(prompt);
    });
    program.Window().N3->trigger();
    Form4 = nullptr;

    ASSERT_EQ(answers.Seen().size(), 2u);
    EXPECT_EQ(answers.Seen()[1].text, QStringLiteral("Закрыть EXCEL?"));
    EXPECT_GT(group, 0) << "the office was running at the prompt";
    EXPECT_FALSE(GroupExists(group)) << "no office process is left";
    EXPECT_EQ(ExcelApp, nullptr);
    EXPECT_EQ(ExcelBook, nullptr);
  }
  PeriodFrom = PeriodTo = 0;
}

// A sheet that reaches the last row the office's sheet holds (a stand-in limit here: a real
// one needs a million rows) ends the report with the error report naming the sheet, and the
// rows before it stay on the sheet. The rows are counted before the work and a sheet that
// cannot hold them is refused then; the refusal at the row is for the rows the count did not
// see: here a patient's card held three times (a database without its keys), which lists his
// stays three times where the count of the stays alone fits.
TEST(ReportThroughTheOffice, ASheetPastItsLastRowEndsTheReportAndKeepsTheRowsBeforeIt) {
  Application();
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  WorkstationFormats russian;
  ASSERT_TRUE(WorkstationFormatsOfLocale("ru_RU.UTF-8", russian));
  SetWorkstationFormats(russian);
  // The admissions start at row 6: nine of the period's ten rows fit, and the nine stays and
  // nine examinations the count sees fit too.
  constexpr int LastRow = 14;
  SetSheetRowLimit({LastRow, ""});
  struct RestoreLimit {
    ~RestoreLimit() { SetSheetRowLimit({}); }
  } restoreLimit;

  TempFolder folder;
  const QuitOfficeAtEnd quitOfficeAtEnd;
  const std::string db = folder / "clinic.fdb";
  std::string schema = lpu_test::ReadSourceFile("data/schema/clinical.sql");
  const std::string cardKey = "alter table KARTA add constraint PK_KARTA primary key (NOM);";
  ASSERT_NE(schema.find(cardKey), std::string::npos);
  schema.erase(schema.find(cardKey), cardKey.size());
  lpu_test::MakeDatabase(db, {}, schema + lpu_test::ReadSourceFile("tests/fixtures/clinic_main.sql") +
                                     "\ninsert into KARTA select * from KARTA where NOM = 1;\n"
                                     "insert into KARTA select first 1 * from KARTA where NOM = 1;\n");
  const std::string ini = folder / "Reg.INI";
  WriteFile(ini, "[options]\nDBPath=" + db + "\n");
  {
    MainWindowUnderTest program(ini);
    program.Window().SetTemplateDirectory(std::string(LPU_BINARY_DIR) + "/bin");
    TForm4 period(&program.Window());
    Form4 = &period;
    ASSERT_TRUE(program.ShowAndStart());

    PeriodFrom = EncodeDate(2026, 3, 10);
    PeriodTo = EncodeDate(2026, 3, 12);
    ModalAnswerer answers;
    answers.Then(ModalAnswerer::CloseByTitleBar());
    answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
    program.Window().N3->trigger();
    Form4 = nullptr;

    ASSERT_EQ(answers.Seen().size(), 2u);
    const QString error = answers.Seen()[1].text;
    EXPECT_EQ(answers.Seen()[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(error.contains(QStringLiteral("\"Принятые\""))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("has reached row 15"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("holds 14 rows"))) << error.toStdString();

    ASSERT_TRUE(ExcelBook) << "the workbook of the failed report is still there";
    ExcelBook->Flush();
    const WorkbookCells cells = ReadBookCells(*ExcelBook);
    const WorkbookSheet* admissions = cells.Sheet("Принятые");
    ASSERT_NE(admissions, nullptr);
    for (int row = 6; row <= LastRow; ++row) EXPECT_NE(admissions->Find(row, 2), nullptr) << "row " << row << " stays";
    for (const WorkbookCell& cell : admissions->cells) EXPECT_LE(cell.row, LastRow) << "column " << cell.column;
  }
  PeriodFrom = PeriodTo = 0;
}

// The window's path holds what the writers hold: days as dates from 01.03.1900 on and as their
// text before, a text past a cell's limit cut to it with "…" at its end.
TEST(ReportThroughTheOffice, TheWindowsWorkbookHoldsTheDaysAndTheCutTexts) {
  Application();
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  WorkstationFormats russian;
  ASSERT_TRUE(WorkstationFormatsOfLocale("ru_RU.UTF-8", russian));
  SetWorkstationFormats(russian);

  TempFolder folder;
  const QuitOfficeAtEnd quitOfficeAtEnd;
  const std::string db = folder / "hostile.fdb";
  lpu_test::MakeDatabase(db, {"data/schema/clinical.sql"}, lpu_test::HostileClinicSql());
  const std::string ini = folder / "Reg.INI";
  WriteFile(ini, "[options]\nDBPath=" + db + "\n");
  WorkbookCells shown;
  {
    MainWindowUnderTest program(ini);
    program.Window().SetTemplateDirectory(std::string(LPU_BINARY_DIR) + "/bin");
    TForm4 period(&program.Window());
    Form4 = &period;
    ASSERT_TRUE(program.ShowAndStart());

    PeriodFrom = EncodeDate(1900, 1, 1);
    PeriodTo = EncodeDate(9999, 12, 31);
    ModalAnswerer answers;
    answers.Then(ModalAnswerer::CloseByTitleBar());
    answers.Then([&](QWidget& prompt) {
      if (ExcelBook) shown = ReadBookCells(*ExcelBook);
      ModalAnswerer::Click(QMessageBox::Ok)(prompt);
    });
    program.Window().N3->trigger();
    Form4 = nullptr;
    ASSERT_EQ(answers.Seen().size(), 2u);
    EXPECT_EQ(answers.Seen()[1].text, QStringLiteral("Закрыть EXCEL?"));
  }
  PeriodFrom = PeriodTo = 0;

  const WorkbookSheet* admissions = shown.Sheet("Принятые");
  ASSERT_NE(admissions, nullptr);
  const std::vector<lpu_test::HostileDay>& days = lpu_test::HostileDays();
  for (std::size_t i = 0; i < days.size(); ++i) {
    const lpu_test::HostileDay& day = days[i];
    SCOPED_TRACE(day.label);
    const WorkbookCell* cell = admissions->Find(6 + static_cast<int>(i), 2);
    ASSERT_NE(cell, nullptr);
    const TDate stored = EncodeDate(day.year, day.month, day.day);
    EXPECT_EQ(cell->isText, stored < EncodeDate(1900, 3, 1));
    if (cell->isText) {
      EXPECT_EQ(cell->text, day.label);
    } else {
      EXPECT_DOUBLE_EQ(cell->number, stored);
      EXPECT_EQ(cell->text, day.label) << "the short date";
    }
  }
  const std::string names = lpu_test::HostileLongNames();
  const QString cut = QString::fromUtf8(names.data(), static_cast<int>(names.size())).left(32766) + QStringLiteral("…");
  for (const auto& [sheet, column] : {std::pair{"Принятые", 12}, std::pair{"Доп исследования", 11}}) {
    const WorkbookSheet* written = shown.Sheet(sheet);
    ASSERT_NE(written, nullptr);
    const WorkbookCell* cell = written->Find(10, column);
    ASSERT_NE(cell, nullptr) << sheet;
    EXPECT_EQ(QString::fromStdString(cell->text), cut) << sheet;
  }
}

}  // namespace
