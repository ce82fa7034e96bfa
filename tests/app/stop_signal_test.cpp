// A stop signal (SIGTERM, SIGINT, SIGHUP) ends the window program as its close button does,
// whatever dialog is open, and even when the close sequence fails. The program entry runs in
// this process with the signals blocked in every thread, as the program's main blocks them;
// the tests send them to the whole process, as a log-out does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "AppTestSupport.h"
#include "DBEdit.h"
#include "DateText.h"
#include "Globals.h"
#include "LibreOffice.h"
#include "OutsideWork.h"
#include "Period.h"
#include "Program.h"
#include "Rekvizit.h"
#include "Spreadsheet.h"
#include "StopSignalMask.h"
#include "TestDatabase.h"

namespace {

// Before main, so before any thread of this binary exists.
const bool stopSignalsBlocked = (BlockStopSignals(), true);

// For the stops under a frozen server.
auto* const server = ::testing::AddGlobalTestEnvironment(new lpu_test::PrivateServer);

using namespace app_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* FullNameUtf8 = "ГБУЗ «Городская больница № 1»";

// A thread that did not block them would take a signal meant for the program.
bool EveryThreadBlocksTheStopSignals() {
  const sigset_t stop = StopSignalSet();
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    unsigned long long blocked = 0;
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigBlk:")) blocked = std::stoull(line.substr(7), nullptr, 16);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
      if (sigismember(&stop, signal) == 1 && !(blocked & (1ULL << (signal - 1)))) return false;
  }
  return true;
}

Clock::time_point stopSentAt;

void SendStop(int signal) {
  stopSentAt = Clock::now();
  kill(getpid(), signal);
}

struct Outcome {
  int exitCode = -1;
  bool timedOut = false;                 // ended by the test's bound, not by the program
  bool startUpRan = false;               // when the message loop ended
  bool closedWhenTheLoopEnded = false;   // transaction 1 ended and every connection closed
  double secondsToTheEnd = 0;            // from the last SendStop
  QStringList dialogs;                   // class names of the modal dialogs seen, in order
};

// The program entry run with a bound: one that has not ended within 20 s is ended by the test.
// `eachPoll` runs every few milliseconds meanwhile.
Outcome RunProgramBounded(const ProgramSetup& setup, const std::function<void()>& eachPoll = [] {}) {
  Outcome outcome;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && (outcome.dialogs.isEmpty() || outcome.dialogs.back() != modal->metaObject()->className()))
      outcome.dialogs << modal->metaObject()->className();
    eachPoll();
  });
  const auto quitting = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
    outcome.secondsToTheEnd = std::chrono::duration<double>(Clock::now() - stopSentAt).count();
    outcome.startUpRan = Form1 && Form1->StartupSequenceRan();
    outcome.closedWhenTheLoopEnded = DMv && !DMv->IBTransaction1.InTransaction() && !DMv->IBDatabase1.Connected();
  });
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [&] {
    outcome.timedOut = true;
    while (QWidget* modal = QApplication::activeModalWidget()) modal->hide();
    QCoreApplication::exit(2);
  });
  poll.start();
  bound.start(20000);
  outcome.exitCode = RunProgram(setup);
  QObject::disconnect(quitting);
  return outcome;
}

ProgramSetup WithSettings(const std::string& settingsPath) {
  ProgramSetup setup;
  setup.settingsPathUtf8 = settingsPath;
  return setup;
}

// Once the start-up has run, `open` runs (from an event of its own, so a dialog it opens may
// wait in its own loop); once `ready` says so, the signal is sent (0: the test sends it
// itself, by SendStop).
Outcome RunAndSignal(const std::string& settingsPath, int signal, const std::function<void()>& open,
                     const std::function<bool()>& ready) {
  bool opened = false;
  bool sent = false;
  return RunProgramBounded(WithSettings(settingsPath), [&] {
    if (!Form1 || !Form1->StartupSequenceRan() || sent) return;
    if (!opened) {
      opened = true;
      QTimer::singleShot(0, open);
      return;
    }
    if (!ready()) return;
    sent = true;
    if (signal != 0) SendStop(signal);
  });
}

class StopSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stopSignalsBlocked);
    Application();
    ASSERT_TRUE(EveryThreadBlocksTheStopSignals());
  }
  std::string Ini(const std::string& database) {
    const std::string path = folder_ / "Reg.INI";
    WriteFile(path, "[options]\nDBPath=" + database + "\n");
    return path;
  }
  static std::string FullName(const std::string& database) {
    return lpu_test::QueryRows(*lpu_test::Connect(database), "select NAME_FULL from RECV_ST").at(0).at(0);
  }
  static void Report(const char* what, const Outcome& outcome) {
    std::printf("[ measured ] %s to the end of the message loop: %.3f s\n", what, outcome.secondsToTheEnd);
  }

  TempFolder folder_;
};

void Nothing() {}

struct StopSignal {
  int number;
  const char* name;
};

class IdleProgram : public StopSignalTest, public ::testing::WithParamInterface<StopSignal> {};

// The row the run wrote is there afterwards: the close sequence committed it.
TEST_P(IdleProgram, CommitsAndClosesThenEnds) {
  const std::string db = folder_ / "main.fdb";
  MakeDatabase(db, std::string(RecvStTable) + "INSERT INTO RECV_ST (COD, NAME_FULL) VALUES (1, 'x');\n"
                                              "CREATE TABLE NOTES (A VARCHAR(10));\n");
  const Outcome outcome = RunAndSignal(Ini(db), GetParam().number, Nothing, [] {
    RunStatement(DMv->IBSQL1, "insert into NOTES values ('kept')");
    return true;
  });
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.closedWhenTheLoopEnded);
  EXPECT_TRUE(outcome.dialogs.isEmpty()) << outcome.dialogs.join(", ").toStdString();
  Report(GetParam().name, outcome);
  const auto rows = lpu_test::QueryRows(*lpu_test::Connect(db), "select count(*) from NOTES where A = 'kept'");
  EXPECT_EQ(rows.at(0).at(0), "1");
}

INSTANTIATE_TEST_SUITE_P(Signals, IdleProgram,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"}, StopSignal{SIGINT, "SIGINT"},
                                           StopSignal{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The title-bar close keeps the last period, so only the stop itself keeps a report from starting.
TEST_F(StopSignalTest, ClosesThePeriodDialogAndStartsNoReport) {
  const std::string db = ClinicalDatabase(folder_, "main.fdb", FullNameUtf8);
  PeriodFrom = EncodeDate(2024, 1, 1);
  PeriodTo = EncodeDate(2024, 1, 31);
  const Outcome outcome = RunAndSignal(Ini(db), SIGTERM, [] { Form1->N3->trigger(); }, [] {
    return Form4 && Form4->isVisible();
  });
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.closedWhenTheLoopEnded);
  EXPECT_EQ(outcome.dialogs, QStringList{"TForm4"});
  Report("SIGTERM in the period dialog", outcome);
  PeriodFrom = PeriodTo = 0;
}

// The editor is closed as its close button closes it: the edit not saved is dropped, unasked.
TEST_F(StopSignalTest, ClosesTheDetailsEditorDroppingAnUnsavedEdit) {
  const std::string db = ClinicalDatabase(folder_, "main.fdb", FullNameUtf8);
  const std::string before = FullName(db);
  const Outcome outcome = RunAndSignal(Ini(db), SIGINT, [] { Form1->ifnotAssignedForm20then1->trigger(); }, [] {
    if (!Form20 || !Form20->isVisible()) return false;
    TDBEdit* fullName = Form20->DBEdit3;
    fullName->setFocus();
    fullName->end(false);
    QTest::keyClicks(fullName, QStringLiteral(" changed"));
    return fullName->text().endsWith(QStringLiteral(" changed"));
  });
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.closedWhenTheLoopEnded);
  EXPECT_EQ(outcome.dialogs, QStringList{"TForm20"});
  Report("SIGINT in the details editor", outcome);
  EXPECT_EQ(FullName(db), before);
}

class QuietBook : public SpreadsheetBook {
 public:
  void ActivateSheet(const std::string&) override {}
  void WriteCell(int, int, const CellValue&) override {}
  void Flush() override {}
  void StoreAs(const std::string&) override {}
};

// An office that sends the stop signal when the report asks it for the workbook.
class SignallingOffice : public SpreadsheetApp {
 public:
  explicit SignallingOffice(int& shows) : shows_(shows) {}
  std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string&) override {
    SendStop(SIGTERM);
    return std::make_shared<QuietBook>();
  }
  void Show() override { ++shows_; }
  void Quit() override {}

 private:
  int& shows_;
};

// The stand-in for the test's time, LibreOffice again afterwards.
class OfficeStandIn {
 public:
  explicit OfficeStandIn(SpreadsheetFactory factory) { SetSpreadsheetFactory(std::move(factory)); }
  ~OfficeStandIn() { SetSpreadsheetFactory([] { return PrepareLibreOfficeApp(); }); }
  OfficeStandIn(const OfficeStandIn&) = delete;
  OfficeStandIn& operator=(const OfficeStandIn&) = delete;
};

// The run does not pump messages: the signal is taken when it returns, and the office, never
// shown, goes with the program (its prompt is not asked).
TEST_F(StopSignalTest, ASignalDuringAReportRunIsTakenWhenTheRunReturns) {
  const std::string db = ClinicalDatabase(folder_, "main.fdb", FullNameUtf8);
  int starts = 0, shows = 0;
  std::weak_ptr<SpreadsheetApp> office;
  const OfficeStandIn standIn([&] {
    ++starts;
    auto made = std::make_shared<SignallingOffice>(shows);
    office = made;
    return made;
  });
  PeriodFrom = EncodeDate(2024, 1, 1);
  PeriodTo = EncodeDate(2024, 1, 31);
  const Outcome outcome = RunAndSignal(Ini(db), 0, [] { Form1->N3->trigger(); }, [] {
    if (!Form4 || !Form4->isVisible()) return false;
    Form4->close();  // the title bar keeps the period: the report runs
    return true;
  });
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.closedWhenTheLoopEnded);
  EXPECT_EQ(outcome.dialogs, QStringList{"TForm4"}) << "no closing prompt";
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(shows, 0);
  EXPECT_TRUE(office.expired()) << "the office was let go with the program";
  Report("SIGTERM during a report run", outcome);
  PeriodFrom = PeriodTo = 0;
}

// Sent before the window shows, it waits for the start-up, which it does not cut short.
TEST_F(StopSignalTest, ASignalBeforeTheWindowShowsIsTakenAfterTheStartUp) {
  const std::string db = ClinicalDatabase(folder_, "main.fdb", FullNameUtf8);
  SendStop(SIGTERM);
  const Outcome outcome = RunProgramBounded(WithSettings(Ini(db)));
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.startUpRan);
  EXPECT_TRUE(outcome.closedWhenTheLoopEnded);
  EXPECT_TRUE(outcome.dialogs.isEmpty()) << outcome.dialogs.join(", ").toStdString();
  Report("SIGTERM before the window shows", outcome);
}

// With no client library there is no window: the fatal error box is closed, and the program
// ends as after its OK.
TEST_F(StopSignalTest, ClosesTheFatalErrorBoxThatComesInsteadOfTheWindow) {
  ProgramSetup setup;
  setup.clientLibraryName = "/nonexistent/libfbclient.so.2";
  bool sent = false;
  const Outcome outcome = RunProgramBounded(setup, [&] {
    if (sent || !QApplication::activeModalWidget()) return;
    sent = true;
    SendStop(SIGHUP);
  });
  EXPECT_TRUE(sent);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.dialogs, QStringList{"QMessageBox"});
}

// A commit that fails is shown (and the box closed), and the program ends all the same, with 1.
TEST_F(StopSignalTest, EndsWhenTheCloseSequenceFails) {
  const std::string db = DatabaseWithFailingCommit(folder_);
  const Outcome outcome = RunAndSignal(Ini(db), SIGHUP, Nothing, [] {
    RunStatement(DMv->IBSQL1, "insert into FAIL_COMMIT values (1)");
    return true;
  });
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.dialogs, QStringList{"QMessageBox"});
  Report("SIGHUP with a failing commit", outcome);
}

}  // namespace

namespace {

class QuietOffice : public SpreadsheetApp {
 public:
  std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string&) override {
    return std::make_shared<QuietBook>();
  }
  void Show() override {}
  void Quit() override {}
};

// The server frozen under a report: it waits on a statement that never gets an answer. A stop
// cancels it at once (the server, frozen, answers no cancel either: the connections are closed
// under the calls), then the close sequence runs; the program ends within seconds, far inside
// the server bound of 600 s.
struct FrozenStop {
  const char* name;
  int signal;        // 0: the window is closed instead, as its title bar does
  double bound;      // seconds from the stop to the end of the message loop
};

class StopUnderAFrozenServer : public StopSignalTest, public ::testing::WithParamInterface<FrozenStop> {};

TEST_P(StopUnderAFrozenServer, EndsTheReportAndTheProgramWithinSeconds) {
  lpu_test::PrivateServer& server = lpu_test::PrivateServer::Instance();
  const std::string db = server.MakeDatabase(std::string("frozen-stop-") + GetParam().name + ".fdb",
                                             {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"});
  const std::string password = folder_ / "password";
  WriteFile(password, server.Password() + "\n");
  ::chmod(password.c_str(), 0600);
  const std::string ini = folder_ / "Reg.INI";
  WriteFile(ini, "[options]\nDBPath=" + db + "\nDBPasswordFile=" + password + "\n");
  const OfficeStandIn standIn([] { return std::make_shared<QuietOffice>(); });
  PeriodFrom = EncodeDate(2024, 1, 1);
  PeriodTo = EncodeDate(2024, 1, 31);

  std::optional<lpu_test::FrozenServer> frozen;
  bool thawedByItself = false;
  std::optional<Clock::time_point> waitingSince;
  const Outcome outcome = RunAndSignal(ini, 0, [&] {
    frozen.emplace(30s);  // thaws by itself, should nothing end the wait
    Form1->N3->trigger();
  }, [&] {
    if (Form4 && Form4->isVisible()) {
      Form4->close();  // the title bar keeps the period: the report runs
      return false;
    }
    if (!OutsideWorkRunning()) return false;
    if (!waitingSince) waitingSince = Clock::now();
    if (Clock::now() - *waitingSince < 1500ms) return false;  // well into the frozen wait
    EXPECT_TRUE(Form1->isVisible());
    if (GetParam().signal != 0) {
      SendStop(GetParam().signal);
    } else {
      stopSentAt = Clock::now();
      Form1->close();
    }
    return true;
  });
  if (frozen) thawedByItself = frozen->ThawedByItself();
  frozen.reset();
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_FALSE(thawedByItself) << "the wait was ended by the thaw, not by the stop";
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.closedWhenTheLoopEnded);
  EXPECT_EQ(outcome.dialogs, QStringList{"TForm4"}) << "no error report, no prompt";
  EXPECT_LT(outcome.secondsToTheEnd, GetParam().bound);
  Report(GetParam().name, outcome);
  PeriodFrom = PeriodTo = 0;
}

INSTANTIATE_TEST_SUITE_P(Stops, StopUnderAFrozenServer,
                         ::testing::Values(FrozenStop{"SIGTERM", SIGTERM, 3.0}, FrozenStop{"SIGHUP", SIGHUP, 3.0},
                                           FrozenStop{"the_window_closed", 0, 10.0}),
                         [](const ::testing::TestParamInfo<FrozenStop>& info) { return std::string(info.param.name); });

}  // namespace
