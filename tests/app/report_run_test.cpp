// The report run of the main window (Otchet1) with a stand-in spreadsheet application: the
// period gate, the closing prompt, and what an error leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QAction>
#include <QProgressBar>
#include <QPushButton>

#include "AppTestSupport.h"
#include "DateText.h"
#include "Encoding.h"
#include "Globals.h"
#include "Period.h"
#include "ReportRun.h"
#include "Settings.h"
#include "Spreadsheet.h"
#include "TestDatabase.h"

namespace {

using namespace app_test;

// The run's closing prompt and the error report both come up as the second dialog of a run, so
// tests compare this text to tell which one they met.
const QString CloseSpreadsheetText = QStringLiteral("Закрыть EXCEL?");

// What the stand-in spreadsheet application was asked to do.
struct SpreadsheetLog {
  // The counters add up over each application and book made from the same log, so after two runs
  // they hold totals and not the figures of the last run.
  int starts = 0;
  int shows = 0;
  int quits = 0;
  // Written before the templateMissing check, so it holds the path even when the template then
  // fails.
  std::string templatePath;
  // Names in call order and in the bytes the run passes, CP1251 in these tests. It goes on growing
  // over runs until a test clears it.
  std::vector<std::string> activated;
  // Compared byte for byte with the activated name, so a test has to set it through
  // Cp1251FromUtf8; a UTF-8 Cyrillic name would not match.
  std::string missingSheet;               // ActivateSheet of this name fails
  std::function<void()> onMissingSheet;   // runs just before that failure
  bool templateMissing = false;           // NewWorkbookFromTemplate fails
};

// Notes which sheets are activated and drops the cells, so tests built on it can check the order
// of the sheets and how a run ends, but not what was written.
class StandInBook : public SpreadsheetBook {
 public:
  explicit StandInBook(std::shared_ptr<SpreadsheetLog> log) : log_(std::move(log)) {}
  void ActivateSheet(const std::string& name) override {
    // Recorded before the failure check, so the sheet that fails is the last entry of the log.
    log_->activated.push_back(name);
    if (name == log_->missingSheet) {
      if (log_->onMissingSheet) log_->onMissingSheet();
      throw ESpreadsheetError("The workbook has no sheet \"" + name + "\"");
    }
  }
  void WriteCell(int, int, const CellValue&) override {}
  void Flush() override {}
  void StoreAs(const std::string&) override {}

 private:
  std::shared_ptr<SpreadsheetLog> log_;
};

// Hands its log on to the books it makes. Quit just counts: whether the application is gone is
// judged by the globals ExcelApp and ExcelBook, which the run itself has to reset.
class StandInApp : public SpreadsheetApp {
 public:
  explicit StandInApp(std::shared_ptr<SpreadsheetLog> log) : log_(std::move(log)) {}
  std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string& path) override {
    log_->templatePath = path;
    if (log_->templateMissing) throw ESpreadsheetError("The template \"" + path + "\" cannot be opened");
    return std::make_shared<StandInBook>(log_);
  }
  void Show() override { ++log_->shows; }
  void Quit() override { ++log_->quits; }

 private:
  std::shared_ptr<SpreadsheetLog> log_;
};

// A test calls Start, sets PeriodFrom and PeriodTo, queues the dialog answers and then triggers a
// menu action. The answers must be queued first, because the dialogs open inside trigger(), and
// the checks follow once it returns.
class ReportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application();
    WorkstationFormats russian;
    ASSERT_TRUE(WorkstationFormatsOfLocale("ru_RU.UTF-8", russian));
    SetWorkstationFormats(russian);
    // The lambda holds its own reference to the log and not `this`. The factory is not taken back
    // in TearDown, so it must stay valid after the fixture is destroyed, until the next SetUp
    // replaces it.
    SetSpreadsheetFactory([log = log_] {
      ++log->starts;
      return std::make_shared<StandInApp>(log);
    });
    PeriodFrom = PeriodTo = 0;
  }
  // The period dialog was built on the main window, so it goes before the program. The spreadsheet
  // globals are dropped because some tests end with them still set. SecondDbPath and LabDbPath are
  // not reset here: a test that sets them clears them itself.
  void TearDown() override {
    form4_.reset();
    Form4 = nullptr;
    program_.reset();
    ExcelBook.reset();
    ExcelApp.reset();
    PeriodFrom = PeriodTo = 0;
  }

  // A started main window on a clinical database; the period dialog made as the program does.
  void Start(const std::string& extraSettings = {}) {
    const std::string db = ClinicalDatabase(folder_, "clinic.fdb", "ЛПУ");
    const std::string ini = folder_ / "Reg.INI";
    // The extra settings land in the [options] section behind DBPath, so they are plain
    // "name=value" lines, each with its own line end.
    WriteFile(ini, "[options]\nDBPath=" + db + "\n" + extraSettings);
    program_ = std::make_unique<MainWindowUnderTest>(ini);
    form4_ = std::make_unique<TForm4>(&program_->Window());
    // The run reaches the period dialog through this global, so it has to be set before a menu
    // action is triggered.
    Form4 = form4_.get();
    ASSERT_TRUE(program_->ShowAndStart());
    ASSERT_EQ(program_->Window().StatusText().isEmpty(), false);
  }

  TForm1& Window() { return program_->Window(); }
  QProgressBar& Progress() { return *program_->Window().ProgressBar1; }

  // The period dialog left by its title bar keeps the period set beforehand.
  void KeepPeriod(ModalAnswerer& answers) { answers.Then(ModalAnswerer::CloseByTitleBar()); }

  std::shared_ptr<SpreadsheetLog> log_ = std::make_shared<SpreadsheetLog>();
  // Members are destroyed in reverse order, so standing before program_ keeps the folder with the
  // database and Reg.INI in place until the program is gone.
  TempFolder folder_;
  std::unique_ptr<MainWindowUnderTest> program_;
  std::unique_ptr<TForm4> form4_;
};

TEST_F(ReportRunTest, CancelledPeriodStartsNoSpreadsheetAndShowsAnEmptyProgressBar) {
  Start();
  PeriodFrom = EncodeDate(2024, 1, 1);
  PeriodTo = EncodeDate(2024, 1, 31);
  ModalAnswerer answers;
  // The cast to a reference throws if another dialog comes first, so a wrong dialog cannot pass
  // for the period dialog.
  answers.Then([](QWidget& dialog) { dynamic_cast<TForm4&>(dialog).BitBtn2->click(); });
  Window().N3->trigger();

  ASSERT_EQ(answers.Seen().size(), 1u) << "only the period dialog";
  EXPECT_EQ(answers.Seen()[0].className, "TForm4");
  // Both dates were set before the run, so the zeros show that BitBtn2 clears them; the run then
  // stops before the factory is called.
  EXPECT_EQ(PeriodFrom, 0);
  EXPECT_EQ(PeriodTo, 0);
  EXPECT_EQ(log_->starts, 0);
  EXPECT_FALSE(Progress().isHidden());
  EXPECT_EQ(Progress().value(), 0);
}

struct HalfPeriod {
  const char* name;
  bool from;
  bool to;
};

// Zero stands for a date not given. The dialog is closed by its title bar and so changes nothing,
// which leaves the run's own check of the two dates to stop it: first_only enters with PeriodTo at
// 0 and must start no spreadsheet.
class OneDateOnly : public ReportRunTest, public ::testing::WithParamInterface<HalfPeriod> {};

TEST_P(OneDateOnly, IsTheSameAsCancelled) {
  Start();
  PeriodFrom = GetParam().from ? EncodeDate(2024, 1, 1) : 0;
  PeriodTo = GetParam().to ? EncodeDate(2024, 1, 31) : 0;
  ModalAnswerer answers;
  KeepPeriod(answers);
  Window().N4->trigger();
  EXPECT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(log_->starts, 0);
  EXPECT_FALSE(Progress().isHidden());
  EXPECT_EQ(Progress().value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Dates, OneDateOnly,
                         ::testing::Values(HalfPeriod{"first_only", true, false}, HalfPeriod{"last_only", false, true},
                                           HalfPeriod{"neither", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A period from 10 March to 1 March is not refused: the run asks that both dates are given, not
// that they are in order.
TEST_F(ReportRunTest, FirstDateAfterTheLastRunsToThePromptAndOkQuits) {
  Start();
  PeriodFrom = EncodeDate(2024, 3, 10);
  PeriodTo = EncodeDate(2024, 3, 1);
  ModalAnswerer answers;
  KeepPeriod(answers);
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  Window().N3->trigger();

  ASSERT_EQ(answers.Seen().size(), 2u);
  const SeenDialog& prompt = answers.Seen()[1];
  EXPECT_EQ(prompt.text, CloseSpreadsheetText);
  EXPECT_EQ(prompt.icon, QMessageBox::Information);
  EXPECT_EQ(prompt.buttons, QStringList{"OK"});
  EXPECT_EQ(log_->starts, 1);
  EXPECT_EQ(log_->templatePath, TemplatePath(ExecutableDirectory()));
  ASSERT_FALSE(log_->activated.empty());
  EXPECT_EQ(log_->activated.back(), Cp1251FromUtf8("Принятые")) << "the first sheet is made active again before showing";
  EXPECT_EQ(log_->shows, 1);
  EXPECT_EQ(log_->quits, 1);
  EXPECT_EQ(ExcelApp, nullptr);
  EXPECT_EQ(ExcelBook, nullptr);
  EXPECT_FALSE(Progress().isHidden());
  EXPECT_EQ(Progress().value(), 0);
}

// Closing the prompt by its title bar is not an OK: the application gets no Quit, and both globals
// keep their references for the user to go on with the workbook.
TEST_F(ReportRunTest, PromptClosedByTheTitleBarLeavesTheSpreadsheetRunning) {
  Start();
  PeriodFrom = EncodeDate(2024, 1, 1);
  PeriodTo = EncodeDate(2024, 1, 31);
  ModalAnswerer answers;
  KeepPeriod(answers);
  answers.Then(ModalAnswerer::CloseByTitleBar());
  Window().N4->trigger();

  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[1].text, CloseSpreadsheetText);
  EXPECT_EQ(log_->quits, 0);
  EXPECT_NE(ExcelApp, nullptr);
  EXPECT_NE(ExcelBook, nullptr);
  EXPECT_FALSE(Progress().isHidden());
  EXPECT_EQ(Progress().value(), 0);

  // A second run replaces both references and sends nothing more to the first application.
  const std::shared_ptr<SpreadsheetApp> first = ExcelApp;
  // The dates are still set from the first run, so keeping the period is enough to pass the check
  // again.
  answers.Then(ModalAnswerer::CloseByTitleBar());
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  Window().N3->trigger();
  EXPECT_EQ(log_->starts, 2);
  // Both applications count into one log. The first run added no quit, so a total of 1 is the
  // second application's alone; a Quit sent to the first as well would give 2.
  EXPECT_EQ(log_->quits, 1);
  EXPECT_EQ(ExcelApp, nullptr);
}

// Escape and the title bar both dismiss the prompt but end differently: Escape counts as its
// single OK button and quits the spreadsheet.
TEST_F(ReportRunTest, EscapeAnswersThePromptWithOk) {
  Start();
  PeriodFrom = EncodeDate(2024, 1, 1);
  PeriodTo = EncodeDate(2024, 1, 31);
  ModalAnswerer answers;
  KeepPeriod(answers);
  answers.Then(ModalAnswerer::Escape());
  Window().N3->trigger();
  EXPECT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(log_->quits, 1);
  EXPECT_EQ(ExcelApp, nullptr);
}

TEST_F(ReportRunTest, ErrorInAFillerEndsTheRunWithoutPromptAndKeepsTheProgressBar) {
  Start();
  PeriodFrom = EncodeDate(2024, 1, 1);
  PeriodTo = EncodeDate(2024, 1, 31);
  // The second sheet fails, after the first has been activated, so the run is stopped with a
  // workbook already begun.
  log_->missingSheet = Cp1251FromUtf8("Доп исследования");
  ModalAnswerer answers;
  KeepPeriod(answers);
  // This click would answer the closing prompt just as well, so the object name and text below are
  // what prove that the error report came instead.
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  Window().N3->trigger();

  ASSERT_EQ(answers.Seen().size(), 2u);
  const SeenDialog& report = answers.Seen()[1];
  EXPECT_EQ(report.objectName, "DefaultErrorReport");
  EXPECT_EQ(report.title, ApplicationTitle());
  EXPECT_EQ(report.text, QStringLiteral("The workbook has no sheet \"Доп исследования\""));
  EXPECT_EQ(log_->shows, 0);
  EXPECT_EQ(log_->quits, 0);
  EXPECT_NE(ExcelBook, nullptr) << "the workbook stays as far as it was filled";
  // As the failing sheet left it: shown by its start, at 0; the run's last step did not run.
  EXPECT_FALSE(Progress().isHidden());
  EXPECT_EQ(Progress().value(), 0);
  EXPECT_EQ(Progress().maximum(), 1000);
  EXPECT_TRUE(Window().isVisible());
}

TEST_F(ReportRunTest, DatabaseErrorInAFillerIsReported) {
  // A second database named but not connected: its transaction cannot start.
  Start();
  // Set after Start, so the program has started without a second database, while the run finds its
  // path named.
  SecondDbPath = folder_ / "not-connected.fdb";
  PeriodFrom = EncodeDate(2024, 1, 1);
  PeriodTo = EncodeDate(2024, 1, 31);
  // Hidden beforehand, so that a visible bar at the end can come from the run alone.
  Progress().hide();
  ModalAnswerer answers;
  KeepPeriod(answers);
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  Window().N3->trigger();
  // Cleared ahead of the assertions, since a failed ASSERT leaves the test at once and the path
  // would reach the next one.
  SecondDbPath.clear();

  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[1].objectName, "DefaultErrorReport");
  EXPECT_EQ(answers.Seen()[1].text, QStringLiteral("Cannot perform operation -- DB is not open."));
  EXPECT_EQ(log_->shows, 0);
  EXPECT_FALSE(Progress().isHidden()) << "the filler had begun: the bar stays visible";
}

// The workbook is made before the sheets are filled: a template that cannot be opened is the
// error shown, even when the first sheet then meets a database that is not attached.
TEST_F(ReportRunTest, ATemplateThatCannotBeOpenedIsReportedAsItselfWhateverTheSheetsMeet) {
  Start();
  PeriodFrom = EncodeDate(2024, 1, 1);
  PeriodTo = EncodeDate(2024, 1, 31);
  log_->templateMissing = true;
  // Gives the run two possible errors, the closed database and the template; the text expected
  // below shows which is met first.
  program_->Data().IBDatabase1.Close();
  ModalAnswerer answers;
  KeepPeriod(answers);
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  Window().N3->trigger();
  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[1].objectName, "DefaultErrorReport");
  // The report adds the full stop: the thrown message ends in "opened" without one. The messages
  // about a missing sheet end in a quotation mark and are shown unchanged.
  EXPECT_EQ(answers.Seen()[1].text,
            QString::fromStdString("The template \"" + TemplatePath(ExecutableDirectory()) + "\" cannot be opened."));
  EXPECT_EQ(log_->shows, 0);
}

// The laboratory statement runs on a thread of its own while the first sheets fill: a first sheet
// that fails ends the run with its own error, after that thread is done, and the window goes on.
TEST_F(ReportRunTest, AFirstSheetThatFailsWhileTheLaboratoryIsReadEndsTheRunAndTheNextRunGoesOn) {
  const std::string lab = folder_ / "lab.fdb";
  lpu_test::MakeDatabase(lab, {"data/schema/laboratory.sql"},
                         "insert into ISSLED select date '2024-01-15', 1, 1, 1, 1 from rdb$types a, rdb$types b;");
  Start("DBPath_Lab=" + lab + "\n");
  PeriodFrom = EncodeDate(2024, 1, 1);
  PeriodTo = EncodeDate(2024, 1, 31);
  log_->missingSheet = Cp1251FromUtf8("Принятые");
  ModalAnswerer answers;
  KeepPeriod(answers);
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  Window().N3->trigger();
  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[1].objectName, "DefaultErrorReport");
  EXPECT_EQ(answers.Seen()[1].text, QStringLiteral("The workbook has no sheet \"Принятые\""));
  // One entry, the failing sheet itself: no later sheet is activated after the error.
  EXPECT_EQ(log_->activated, std::vector<std::string>{Cp1251FromUtf8("Принятые")});

  log_->missingSheet.clear();
  log_->activated.clear();
  answers.Then(ModalAnswerer::CloseByTitleBar());
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  Window().N3->trigger();
  // Seen() keeps the dialogs of both runs: two from the failed one and two from this one, so index
  // 3 is the closing prompt of the second run.
  ASSERT_EQ(answers.Seen().size(), 4u);
  EXPECT_EQ(answers.Seen()[3].text, CloseSpreadsheetText);
  // The three sheets are activated in the order they are filled, then the first once more before
  // the workbook is shown, which makes four entries.
  EXPECT_EQ(log_->activated, (std::vector<std::string>{Cp1251FromUtf8("Принятые"), Cp1251FromUtf8("Доп исследования"),
                                                       Cp1251FromUtf8("Лаборатория"), Cp1251FromUtf8("Принятые")}));
  LabDbPath.clear();
}

// DBPath2 naming DBPath's database under another spelling: the report is refused when it
// starts, before the period is asked for, naming both settings; the window goes on.
TEST_F(ReportRunTest, TheSameDatabaseTwiceIsRefusedWhenTheReportStarts) {
  const std::string other = folder_ / "sub";
  // The folder has to exist, because the system resolves "sub/.." through the real directory;
  // without it the second spelling would lead to no file.
  std::filesystem::create_directories(other);
  Start("DBPath2=" + other + "/../clinic.fdb\n");
  ModalAnswerer answers;
  answers.Then(ModalAnswerer::Click(QMessageBox::Ok));
  Window().N3->trigger();
  // A single dialog, the error report: the period dialog would have been an earlier entry.
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].objectName, "DefaultErrorReport");
  const QString text = answers.Seen()[0].text;
  EXPECT_TRUE(text.startsWith(QString::fromStdString("DBPath2 \"" + other + "/../clinic.fdb\" names the same database as "
                                                     "DBPath \"" + (folder_ / "clinic.fdb") + "\"")))
      << text.toStdString();
  EXPECT_EQ(log_->starts, 0);
  EXPECT_TRUE(Window().isVisible());
  // Start filled this global from the DBPath2 setting, and TearDown leaves it alone.
  SecondDbPath.clear();
}

}  // namespace
