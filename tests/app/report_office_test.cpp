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
#include "Period.h"
#include "Spreadsheet.h"
#include "TestDatabase.h"
#include "office/LibreOffice.h"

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

}  // namespace
