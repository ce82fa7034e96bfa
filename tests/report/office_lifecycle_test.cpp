// Starting and ending office instances: nothing is left running that the user cannot reach.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Encoding.h"
#include "HangBreaker.h"
#include "LibreOffice.h"
#include "Spreadsheet.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string TemplatePathUtf8 = LPU_BINARY_DIR "/bin/Отчёт ЛПУ.xlt";

struct ProcessEntry {
  pid_t pid = 0;
  std::string state;
  pid_t parent = 0, group = 0;
};

// Every process, from /proc.
std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> processes;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp ...: comm may hold blanks, so read after the last ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    ProcessEntry process;
    process.pid = static_cast<pid_t>(std::stol(name));
    rest >> process.state >> process.parent >> process.group;
    processes.push_back(process);
  }
  return processes;
}

int ProcessesInGroup(pid_t group) {
  int count = 0;
  for (const ProcessEntry& process : Processes())
    if (process.group == group && process.state != "Z") ++count;
  return count;
}

bool GroupGone(pid_t group) {
  errno = 0;
  return group > 0 && kill(-group, 0) == -1 && errno == ESRCH && ProcessesInGroup(group) == 0;
}

class OfficeLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    SetOfficeProgram("");
    SetSpreadsheetFactory([] { return PrepareLibreOfficeApp(); });
  }
  void TearDown() override {
    SetOfficeProgram("");
    ExcelBook.reset();
    ExcelApp.reset();
  }
};

TEST_F(OfficeLifecycle, QuitSpreadsheetClosesAModifiedWorkbookAndLeavesNoOfficeProcess) {
  StartSpreadsheet();
  const pid_t group = OfficeProcessGroup(*ExcelApp);
  ASSERT_GT(group, 0);
  EXPECT_GT(ProcessesInGroup(group), 0);
  NewWorkbookFromTemplate(TemplatePathUtf8);
  ActivateSheet(Cp1251FromUtf8("Принятые"));
  WriteCell(6, 2, std::string("unsaved"));
  ShowSpreadsheet();  // headless: nothing to show
  QuitSpreadsheet();
  EXPECT_FALSE(ExcelApp);
  EXPECT_FALSE(ExcelBook);
  EXPECT_TRUE(GroupGone(group));
}

TEST_F(OfficeLifecycle, ANeverShownInstanceEndsWithItsObject) {
  auto app = MakeLibreOfficeApp();
  const auto book = app->NewWorkbookFromTemplate(TemplatePathUtf8);
  book->WriteCell(6, 2, std::string("unsaved"));
  const pid_t group = OfficeProcessGroup(*app);
  app.reset();
  EXPECT_TRUE(GroupGone(group));
  // The workbook outlived its instance: a clear error, no crash.
  try {
    book->Flush();
    FAIL() << "a workbook of an ended instance must raise";
  } catch (const ESpreadsheetError& e) {
    EXPECT_NE(std::string(e.what()).find("has ended"), std::string::npos) << e.what();
  }
}

TEST_F(OfficeLifecycle, ANewRunReplacesAnEarlierInstanceThatWasNeverShown) {
  StartSpreadsheet();
  NewWorkbookFromTemplate(TemplatePathUtf8);
  const pid_t first = OfficeProcessGroup(*ExcelApp);
  StartSpreadsheet();
  const pid_t second = OfficeProcessGroup(*ExcelApp);
  EXPECT_NE(first, second);
  EXPECT_TRUE(GroupGone(first));
  QuitSpreadsheet();
  EXPECT_TRUE(GroupGone(second));
}

TEST_F(OfficeLifecycle, NoOfficeInstalledIsAClearError) {
  SetOfficeProgram("/nonexistent/libreoffice/soffice");
  try {
    StartSpreadsheet();
    FAIL() << "no office must raise";
  } catch (const ESpreadsheetError& e) {
    EXPECT_NE(std::string(e.what()).find("LibreOffice is not installed"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("/nonexistent/libreoffice/soffice"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(ExcelApp);
}

TEST_F(OfficeLifecycle, AnOfficeThatEndsBeforeItAcceptsIsAClearError) {
  SetOfficeProgram("/bin/false");
  try {
    StartSpreadsheet();
    FAIL() << "an office that ends at once must raise";
  } catch (const ESpreadsheetError& e) {
    EXPECT_NE(std::string(e.what()).find("ended before it accepted a connection"), std::string::npos) << e.what();
  }
}

// The application object is made on the caller's thread, its start on the workbook's: an
// office that is not installed is refused by the call that begins the workbook, before any
// of the report's work; one that ends while it starts is raised by the wait for the workbook.
TEST_F(OfficeLifecycle, AnOfficeThatCannotStartIsRaisedByTheBeginningOrByTheWait) {
  struct Case {
    const char* program;
    const char* expected;
    bool refusedAtTheBeginning;
  };
  for (const Case& c : {Case{"/nonexistent/libreoffice/soffice", "LibreOffice is not installed", true},
                        Case{"/bin/false", "ended before it accepted a connection", false}}) {
    SCOPED_TRACE(c.program);
    SetOfficeProgram(c.program);
    std::string atTheBeginning, atTheWait;
    try {
      BeginWorkbookFromTemplate(TemplatePathUtf8);
    } catch (const ESpreadsheetError& e) {
      atTheBeginning = e.what();
    }
    try {
      AwaitWorkbook();
    } catch (const ESpreadsheetError& e) {
      atTheWait = e.what();
    }
    const std::string& raised = c.refusedAtTheBeginning ? atTheBeginning : atTheWait;
    EXPECT_NE(raised.find(c.expected), std::string::npos) << raised;
    EXPECT_EQ(c.refusedAtTheBeginning ? atTheWait : atTheBeginning, "");
    EXPECT_FALSE(ExcelApp);
    EXPECT_FALSE(ExcelBook);
  }
}

// The processes whose command line names the folder: the office started on a profile in it,
// and the profile's watcher.
std::vector<pid_t> ProcessesNaming(const fs::path& folder, const std::string& prefix = "") {
  std::vector<pid_t> found;
  for (const ProcessEntry& process : Processes()) {
    std::ifstream in("/proc/" + std::to_string(process.pid) + "/cmdline");
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(prefix + folder.string()) != std::string::npos) found.push_back(process.pid);
  }
  return found;
}

// A stop (the window's, the export's abort, a signal) that lands while the office is still
// starting, before its process runs or while it runs and has not yet accepted the connection:
// the start ends within moments, the wait for the workbook raises that it was stopped, no
// process and no profile is left, the cached profile stays (it is sound: a start stopped on
// it must not be taken for one that failed on it), and the next run starts.
TEST_F(OfficeLifecycle, AStopWhileTheOfficeStartsEndsTheStartAndLeavesNothing) {
  const fs::path scratch = fs::temp_directory_path() / ("lpu-office-stopped-start-" + std::to_string(getpid()));
  fs::create_directories(scratch / "tmp");
  const auto saved = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  struct Restore {
    std::optional<std::string> temporary, cache;
    fs::path scratch;
    ~Restore() {
      for (const auto& [name, value] : {std::pair{"TMPDIR", temporary}, std::pair{"XDG_CACHE_HOME", cache}}) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
      }
      for (const pid_t pid : ProcessesNaming(scratch)) kill(pid, SIGKILL);
      std::error_code ignored;
      fs::remove_all(scratch, ignored);
    }
  } const restore{saved("TMPDIR"), saved("XDG_CACHE_HOME"), scratch};
  setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
  setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
  const fs::path warmCopy = scratch / "cache" / "lpu-report" / "office-profile";
  const auto profiles = [&] {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(scratch / "tmp"))
      if (entry.path().filename().string().starts_with("lpu-office-")) ++count;
    return count;
  };
  // A first run leaves the cached profile that the later starts are made from.
  StartSpreadsheet();
  QuitSpreadsheet();
  ASSERT_TRUE(fs::is_directory(warmCopy));

  const std::string officeOnScratch = "-env:UserInstallation=file://";
  for (const bool waitForTheProcess : {false, true}) {
    SCOPED_TRACE(waitForTheProcess ? "the office runs" : "before the office runs");
    BeginWorkbookFromTemplate(TemplatePathUtf8);
    if (waitForTheProcess) {
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (ProcessesNaming(scratch, officeOnScratch).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
      ASSERT_FALSE(ProcessesNaming(scratch, officeOnScratch).empty()) << "the office's process never ran";
    }
    EndUnshownSpreadsheets();
    const auto stopped = std::chrono::steady_clock::now();
    std::string message;
    bool broken = false;
    {
      // Should the start go on, its processes are ended from here and the test fails.
      const lpu_test::HangBreaker breaker(30s, [&] {
        for (const pid_t pid : ProcessesNaming(scratch)) kill(pid, SIGKILL);
      });
      try {
        AwaitWorkbook();
      } catch (const ESpreadsheetError& e) {
        message = e.what();
      }
      broken = breaker.Broke();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    std::printf("[ measure ] stop %s: the start ended %.3f s after it\n",
                waitForTheProcess ? "while the office runs" : "before the office runs", seconds);
    EXPECT_FALSE(broken) << "the start went on after the stop";
    EXPECT_NE(message.find("The start of LibreOffice was stopped"), std::string::npos) << message;
    EXPECT_LT(seconds, 10.0);
    EXPECT_FALSE(ExcelApp);
    EXPECT_FALSE(ExcelBook);
    EXPECT_TRUE(ProcessesNaming(scratch).empty()) << "a process of the stopped start is left";
    EXPECT_EQ(profiles(), 0) << "the stopped start's profile is left";
    EXPECT_TRUE(fs::is_directory(warmCopy)) << "the cached profile was dropped";
  }

  // The stops were the earlier runs': this one starts and fills.
  BeginWorkbookFromTemplate(TemplatePathUtf8);
  ActivateSheet(Cp1251FromUtf8("Принятые"));
  WriteCell(6, 2, std::string("after the stops"));
  ASSERT_NO_THROW(AwaitWorkbook());
  const pid_t group = OfficeProcessGroup(*ExcelApp);
  EXPECT_GT(group, 0);
  EXPECT_NO_THROW(ExcelBook->Flush());
  QuitSpreadsheet();
  EXPECT_TRUE(GroupGone(group));
  EXPECT_TRUE(ProcessesNaming(scratch).empty());
}

TEST_F(OfficeLifecycle, AnOfficeThatDiesDuringAFillIsAClearErrorAndIsCleanedUp) {
  StartSpreadsheet();
  NewWorkbookFromTemplate(TemplatePathUtf8);
  const pid_t group = OfficeProcessGroup(*ExcelApp);
  WriteCell(6, 2, std::string("x"));
  ASSERT_EQ(kill(-group, SIGKILL), 0);
  for (int i = 0; i < 500 && ProcessesInGroup(group) > 0; ++i) std::this_thread::sleep_for(10ms);
  try {
    ActivateSheet(Cp1251FromUtf8("Лаборатория"));
    FAIL() << "a dead office must raise";
  } catch (const ESpreadsheetError& e) {
    EXPECT_NE(std::string(e.what()).find("ended unexpectedly"), std::string::npos) << e.what();
  }
  EXPECT_EQ(OfficeProcessGroup(*ExcelApp), 0);
  EXPECT_TRUE(GroupGone(group));
  EXPECT_THROW(NewWorkbookFromTemplate(TemplatePathUtf8), ESpreadsheetError);
  EXPECT_NO_THROW(QuitSpreadsheet());
}

// Killed while a large fill's blocks are on their way, several calls of a block in flight at
// once: every call returns, the fill raises the office's end, and nothing is left.
TEST_F(OfficeLifecycle, AnOfficeThatDiesWhileSeveralBlockWritesAreInFlightIsAClearError) {
  StartSpreadsheet();
  NewWorkbookFromTemplate(TemplatePathUtf8);
  const pid_t group = OfficeProcessGroup(*ExcelApp);
  const lpu_test::HangBreaker breaker(120s, [group] { kill(-group, SIGKILL); });
  constexpr int KillAtRow = 6 + 16000;  // past two blocks of 160,000 cells: one is being written
  std::string message;
  try {
    for (int row = 6; row < 6 + 40000; ++row) {
      if (row == KillAtRow) {
        ASSERT_EQ(kill(-group, SIGKILL), 0);
      }
      for (int column = 2; column <= 21; ++column) WriteCell(row, column, std::string("cell"));
    }
    ExcelBook->Flush();
  } catch (const ESpreadsheetError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("ended unexpectedly"), std::string::npos) << message;
  for (int i = 0; i < 500 && ProcessesInGroup(group) > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(GroupGone(group));
  EXPECT_NO_THROW(QuitSpreadsheet());
}

// An office that stops answering (SIGSTOP) is ended when a call passes its limit; the call
// raises an error naming what it was doing, and no office process is left.
struct StoppedOfficeCase {
  const char* name;
  const char* expectedWhat;
  bool cellsWrittenFirst;  // else the cells are still being written when the office stops
  std::function<void(SpreadsheetApp&, SpreadsheetBook&, const std::string& folder)> call;
};

class OfficeStopsAnswering : public OfficeLifecycle, public ::testing::WithParamInterface<StoppedOfficeCase> {};

TEST_P(OfficeStopsAnswering, TheCallReturnsWithinItsLimitAndTheOfficeIsEnded) {
  const OfficeTimeLimits saved = CurrentOfficeTimeLimits();
  SetOfficeTimeLimits({saved.start, 2s, 3s});
  const std::string folder = (fs::temp_directory_path() / ("lpu-office-stop-" + std::to_string(getpid()))).string();
  fs::create_directories(folder);
  auto app = MakeLibreOfficeApp();
  const auto book = app->NewWorkbookFromTemplate(TemplatePathUtf8);
  for (int row = 6; row < 2006; ++row)
    for (int column = 2; column <= 21; ++column) book->WriteCell(row, column, std::string("cell"));
  if (GetParam().cellsWrittenFirst) book->Flush();
  const pid_t group = OfficeProcessGroup(*app);
  ASSERT_GT(group, 0);
  ASSERT_EQ(kill(-group, SIGSTOP), 0);
  const auto stopped = std::chrono::steady_clock::now();
  std::string message;
  bool broken = false;
  {
    // Should the watchdog not act, the office is ended from here: the call returns, and the
    // test fails on the time instead of waiting for CTest's timeout.
    const lpu_test::HangBreaker breaker(30s, [group] { kill(-group, SIGKILL); });
    try {
      GetParam().call(*app, *book, folder);
    } catch (const ESpreadsheetError& e) {
      message = e.what();
    }
    broken = breaker.Broke();
  }
  EXPECT_FALSE(broken) << "the watchdog did not end the call";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  std::printf("[ measure ] %s: from SIGSTOP to the error %.2f s\n", GetParam().name, seconds);
  SetOfficeTimeLimits(saved);
  EXPECT_NE(message.find("stopped answering"), std::string::npos) << message;
  EXPECT_NE(message.find(GetParam().expectedWhat), std::string::npos) << message;
  EXPECT_LT(seconds, 10.0) << "the limit is 2 s a call, 3 s a store";
  EXPECT_TRUE(GroupGone(group));
  EXPECT_EQ(OfficeProcessGroup(*app), 0);
  kill(-group, SIGCONT);  // should anything be left, it must not stay stopped
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    MidFill, OfficeStopsAnswering,
    ::testing::Values(
        StoppedOfficeCase{"block write", "Writing cells", false,
                          [](SpreadsheetApp&, SpreadsheetBook& book, const std::string&) { book.Flush(); }},
        StoppedOfficeCase{"sheet change", "Reading the sheets of the workbook", true,
                          [](SpreadsheetApp&, SpreadsheetBook& book, const std::string&) {
                            book.ActivateSheet(Cp1251FromUtf8("Лаборатория"));
                            book.WriteCell(6, 2, std::string("x"));
                            book.Flush();
                          }},
        StoppedOfficeCase{"summary layout", "Reading the sheet \"Сводка\"", true,
                          [](SpreadsheetApp&, SpreadsheetBook& book, const std::string&) {
                            book.SheetTexts(Cp1251FromUtf8("Сводка"));
                          }},
        StoppedOfficeCase{"summary chart", "Pointing the charts of the sheet \"Сводка\"", true,
                          [](SpreadsheetApp&, SpreadsheetBook& book, const std::string&) {
                            book.PointCharts({Cp1251FromUtf8("Сводка"), 2, 3, 23, 25, {"a", "b", "c"}, {1, 2, 3}});
                          }},
        StoppedOfficeCase{"store", "Storing the workbook", true,
                          [](SpreadsheetApp&, SpreadsheetBook& book, const std::string& folder) {
                            book.StoreAs(folder + "/stopped.xlsx");
                          }},
        StoppedOfficeCase{"template load", "Opening the template", true,
                          [](SpreadsheetApp& app, SpreadsheetBook&, const std::string&) {
                            app.NewWorkbookFromTemplate(TemplatePathUtf8);
                          }}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// What a signal's watcher calls: every instance of ours ends at once, and the calls on them
// raise the ordinary error.
TEST_F(OfficeLifecycle, KillAllOfficeInstancesEndsEveryInstanceFromAnotherThread) {
  auto first = MakeLibreOfficeApp();
  auto second = MakeLibreOfficeApp();
  const auto book = second->NewWorkbookFromTemplate(TemplatePathUtf8);
  const pid_t groups[] = {OfficeProcessGroup(*first), OfficeProcessGroup(*second)};
  std::thread(KillAllOfficeInstances).join();
  book->WriteCell(6, 2, std::string("x"));
  EXPECT_THROW(book->Flush(), ESpreadsheetError);
  first->Quit();  // the group leaders are our children: ending reaps them
  for (int i = 0; i < 500 && !(GroupGone(groups[0]) && GroupGone(groups[1])); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(GroupGone(groups[0]));
  EXPECT_TRUE(GroupGone(groups[1]));
}

// A program-wide reference to a never-shown instance, left at exit: the instance is ended.
TEST_F(OfficeLifecycle, ProgramExitEndsANeverShownInstance) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto groupFile = [](pid_t testProcess) {
    return (fs::temp_directory_path() / ("lpu-office-exit-" + std::to_string(testProcess))).string();
  };
  EXPECT_EXIT(
      {
        StartSpreadsheet();
        NewWorkbookFromTemplate(TemplatePathUtf8);
        WriteCell(6, 2, std::string("unsaved"));
        std::ofstream(groupFile(getppid())) << OfficeProcessGroup(*ExcelApp);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  pid_t group = 0;
  std::ifstream(groupFile(getpid())) >> group;
  fs::remove(groupFile(getpid()));
  ASSERT_GT(group, 0);
  EXPECT_TRUE(GroupGone(group));
}

// A program that dies with an invisible instance of its own takes the instance with it.
TEST_F(OfficeLifecycle, ACrashedProgramLeavesNoOfficeBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto groupFile = [](pid_t testProcess) {
    return (fs::temp_directory_path() / ("lpu-office-crash-" + std::to_string(testProcess))).string();
  };
  EXPECT_EXIT(
      {
        StartSpreadsheet();
        NewWorkbookFromTemplate(TemplatePathUtf8);
        std::ofstream(groupFile(getppid())) << OfficeProcessGroup(*ExcelApp);
        kill(getpid(), SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  pid_t group = 0;
  std::ifstream(groupFile(getpid())) >> group;
  fs::remove(groupFile(getpid()));
  ASSERT_GT(group, 0);
  for (int i = 0; i < 1000 && !GroupGone(group); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(GroupGone(group));
}

// Everything that goes with an instance lies in its profile folder or is named in its note:
// a run killed with its office and its watcher leaves debris that the next start removes.
TEST_F(OfficeLifecycle, WhatAKilledRunLeavesIsRemovedByTheNextStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's child runs this test again from its start: it is told the folder.
  const char* inherited = std::getenv("LPU_DEBRIS_TEST_FOLDER");
  const fs::path temporary =
      inherited ? fs::path(inherited) : fs::temp_directory_path() / ("lpu-debris-" + std::to_string(getpid()));
  fs::create_directories(temporary);
  const char* savedTemporary = std::getenv("TMPDIR");
  const std::string saved = savedTemporary ? savedTemporary : "";
  setenv("LPU_DEBRIS_TEST_FOLDER", temporary.c_str(), 1);
  setenv("TMPDIR", temporary.c_str(), 1);
  const fs::path killedFile = temporary.string() + ".pid";
  EXPECT_EXIT(
      {
        StartSpreadsheet();
        NewWorkbookFromTemplate(TemplatePathUtf8);
        WriteCell(6, 2, std::string("x"));
        const pid_t group = OfficeProcessGroup(*ExcelApp);
        std::ofstream(killedFile) << getpid() << ' ' << group;
        for (const ProcessEntry& process : Processes())  // the watcher would clean up
          if (process.parent == getpid()) kill(process.pid, SIGKILL);
        kill(-group, SIGKILL);
        kill(getpid(), SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  pid_t killed = 0, killedGroup = 0;
  std::ifstream(killedFile) >> killed >> killedGroup;
  fs::remove(killedFile);
  ASSERT_GT(killed, 0);
  // The next run comes once the killed office is gone (its zombies reaped by init).
  for (int i = 0; i < 1000 && !GroupGone(killedGroup); ++i) std::this_thread::sleep_for(10ms);
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(temporary)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("lpu-office-") || (name.starts_with("lu") && name.ends_with(".tmp")))
        names.push_back(fs::relative(entry.path(), temporary).string());
    }
    return names;
  };
  const auto sockets = [&] {
    std::vector<std::string> names;
    const std::string prefix = "OSL_PIPE_" + std::to_string(getuid()) + "_lpu-report-" + std::to_string(killed) + "-";
    for (const auto& entry : fs::directory_iterator("/tmp"))
      if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().string());
    return names;
  };
  const std::vector<std::string> left = entries();
  EXPECT_FALSE(left.empty()) << "the killed run left its profile";
  for (const auto& name : left)
    EXPECT_TRUE(name.starts_with("lpu-office-")) << name << ": the office's temporary files stay in its profile";
  // The profile's note names the sockets the office left in /tmp. (Another program's start may
  // have removed the accept socket of the dead run already; the single-instance one, named by
  // a hash of the profile, only the note tells.)
  std::vector<std::string> noted;
  for (const auto& entry : fs::directory_iterator(temporary)) {
    std::ifstream note(entry.path() / "lpu-owner");
    for (std::string line; std::getline(note, line);)
      if (line.starts_with("file ")) noted.push_back(line.substr(5));
  }
  ASSERT_EQ(noted.size(), 2u);
  EXPECT_TRUE(noted[0].starts_with("/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_lpu-report-" + std::to_string(killed) + "-"))
      << noted[0];
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(noted[1]))) << noted[1];

  auto next = MakeLibreOfficeApp();
  int profiles = 0;
  for (const auto& entry : fs::directory_iterator(temporary)) {
    ++profiles;
    EXPECT_TRUE(entry.path().filename().string().starts_with("lpu-office-")) << entry.path();
  }
  EXPECT_EQ(profiles, 1) << "only the new instance's profile";
  EXPECT_TRUE(sockets().empty());
  for (const auto& file : noted) EXPECT_FALSE(fs::exists(fs::symlink_status(file))) << file;
  next->Quit();
  next.reset();
  EXPECT_TRUE(entries().empty());
  if (savedTemporary) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  unsetenv("LPU_DEBRIS_TEST_FOLDER");
  fs::remove_all(temporary);
}

// The office speaks the program's language where it has the interface pack: the profile the
// running instance uses says so, and a locale without a pack leaves the office its default,
// even when the cached profile was made under another language.
TEST_F(OfficeLifecycle, TheInstancesInterfaceLanguageFollowsTheProgramsLocale) {
  if (!fs::is_directory(fs::path(OfficeProgram()).parent_path() / "resource" / "ru"))
    GTEST_SKIP() << "no Russian interface pack (libreoffice-l10n-ru)";
  const fs::path scratch = fs::temp_directory_path() / ("lpu-office-language-" + std::to_string(getpid()));
  fs::create_directories(scratch / "tmp");
  const auto saved = [](const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  };
  const auto savedAll = saved("LC_ALL"), savedTemporary = saved("TMPDIR"), savedCache = saved("XDG_CACHE_HOME");
  setenv("TMPDIR", (scratch / "tmp").c_str(), 1);
  setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);  // the first case's profile is cached for the second
  struct Case {
    const char* locale;
    const char* language;  // empty: no language of ours in the settings
  };
  for (const Case& c : {Case{"ru_RU.UTF-8", "ru"}, Case{"en_GB.UTF-8", ""}, Case{"ru_RU.UTF-8", "ru"}}) {
    setenv("LC_ALL", c.locale, 1);
    auto app = MakeLibreOfficeApp();
    std::string settings;
    for (const auto& entry : fs::directory_iterator(scratch / "tmp")) {
      std::ifstream in(entry.path() / "user" / "registrymodifications.xcu");
      settings.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto setting = [](const char* path, const char* name, const std::string& value) {
      return std::string("<item oor:path=\"") + path + "\"><prop oor:name=\"" + name + "\" oor:op=\"fuse\"><value>" +
             value + "</value>";
    };
    for (const auto& [path, name] : {std::pair{"/org.openoffice.Office.Linguistic/General", "UILocale"},
                                     std::pair{"/org.openoffice.Setup/L10N", "ooLocale"}}) {
      if (*c.language) {
        EXPECT_NE(settings.find(setting(path, name, c.language)), std::string::npos) << c.locale << " " << name;
      } else {
        EXPECT_EQ(settings.find(setting(path, name, "ru")), std::string::npos) << c.locale << " " << name;
      }
    }
    EXPECT_EQ(settings.find(setting("/org.openoffice.Office.Linguistic/General", "UILocale", "en-GB")),
              std::string::npos)
        << "no pack for en-GB: the office's default";
    app->Quit();
  }
  restore("LC_ALL", savedAll);
  restore("TMPDIR", savedTemporary);
  restore("XDG_CACHE_HOME", savedCache);
  fs::remove_all(scratch);
}

// With a display the shown workbook is the user's: it outlives its object.
TEST_F(OfficeLifecycle, AShownInstanceIsLeftToTheUser) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
  // Xvfb picks a free display and tells it once it is ready: never another server's display.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t xvfb = fork();
  if (xvfb == 0) {
    setpgid(0, 0);
    close(ready[0]);
    // Not the test's output: a server left behind would hold CTest's pipe open.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    const std::string fd = std::to_string(ready[1]);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x800x24",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  char c = 0;
  while (poll(&wait, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    kill(-xvfb, SIGKILL);
    waitpid(xvfb, nullptr, 0);
    FAIL() << "Xvfb did not start";
  }
  const std::string display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  pid_t group = 0;
  // Whatever way the test ends, the display goes and the next tests run headless again.
  const std::shared_ptr<void> display_guard(nullptr, [&](void*) {
    unsetenv("DISPLAY");
    if (group > 0) kill(-group, SIGKILL);
    kill(-xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  });
  {
    StartSpreadsheet();
    NewWorkbookFromTemplate(TemplatePathUtf8);
    WriteCell(3, 2, std::string("shown"));
    group = OfficeProcessGroup(*ExcelApp);
    ShowSpreadsheet();
    ExcelBook.reset();
    ExcelApp.reset();
  }
  EXPECT_GT(ProcessesInGroup(group), 0) << "the shown office is still running";
  kill(-group, SIGKILL);
  for (int i = 0; i < 500 && ProcessesInGroup(group) > 0; ++i) std::this_thread::sleep_for(10ms);
}

}  // namespace

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Not part of the suite (run with --gtest_also_run_disabled_tests): start, write and store times.
TEST_F(OfficeLifecycle, DISABLED_Measure) {
  const std::string cache = (fs::temp_directory_path() / ("lpu-office-measure-" + std::to_string(getpid()))).string();
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  for (const char* profile : {"fresh profile", "warm copy", "warm copy"}) {
    const auto start = std::chrono::steady_clock::now();
    auto app = MakeLibreOfficeApp();
    const auto book = app->NewWorkbookFromTemplate(TemplatePathUtf8);
    std::printf("[ measure ] start and first workbook, %s: %.2f s\n", profile, SecondsSince(start));
    app->Quit();
  }
  auto app = MakeLibreOfficeApp();
  for (const bool cellByCell : {false, true}) {
    SetCellByCellWrites(cellByCell);
    const auto book = app->NewWorkbookFromTemplate(TemplatePathUtf8);
    const int rows = cellByCell ? 100 : 5000;
    const auto start = std::chrono::steady_clock::now();
    for (int row = 6; row < 6 + rows; ++row)
      for (int column = 2; column <= 21; ++column)
        book->WriteCell(row, column, column == 3 ? CellValue(static_cast<long long>(row)) : CellValue(std::string("text")));
    book->Flush();
    const double seconds = SecondsSince(start);
    std::printf("[ measure ] %s: %d cells in %.3f s, %.0f cells/s\n", cellByCell ? "cell by cell" : "blocks",
                rows * 20, seconds, rows * 20 / seconds);
    if (!cellByCell) {
      for (const char* name : {"m.xlsx", "m.ods", "m.xls"}) {
        const std::string path = cache + "/" + name;
        const auto stored = std::chrono::steady_clock::now();
        book->StoreAs(path);
        std::printf("[ measure ] store %d cells as %s: %.2f s\n", rows * 20, name, SecondsSince(stored));
      }
    }
  }
  SetCellByCellWrites(false);
  app->Quit();
  unsetenv("XDG_CACHE_HOME");
  fs::remove_all(cache);
}

}  // namespace
