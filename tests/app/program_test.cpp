// The window program itself, as cron, a service or a desktop session starts and ends it: under
// LC_ALL=C with its Reg.INI beside it naming a database in a Cyrillic folder; and ended by the
// signals of a log-out or a shutdown.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "AppTestSupport.h"

namespace {

using namespace app_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Whether the process has the file open (the embedded engine keeps an attached database open).
bool HasFileOpen(pid_t process, const fs::path& file) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) == file) return true;
  }
  return false;
}

// A copy of lpu-report run from the folder, beside its Reg.INI; killed if still running at the end.
class StartedProgram {
 public:
  enum class Locale { Suite, PlainC };

  StartedProgram(const TempFolder& folder, const std::string& settings, Locale locale = Locale::Suite) {
    const std::string program = folder / "lpu-report";
    fs::copy_file(LPU_BINARY_DIR "/bin/lpu-report", program);
    WriteFile(folder / "Reg.INI", settings);
    pid_ = fork();
    if (pid_ == 0) {
      if (locale == Locale::PlainC) {
        setenv("LC_ALL", "C", 1);
        unsetenv("LANG");
      }
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~StartedProgram() {
    if (status_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  pid_t Pid() const { return pid_; }

  bool Holds(const fs::path& file, std::chrono::milliseconds bound) const {
    for (const auto deadline = Clock::now() + bound; Clock::now() < deadline; std::this_thread::sleep_for(20ms))
      if (HasFileOpen(pid_, file)) return true;
    return false;
  }

  // The wait status once the program has ended, if it ends within `bound`.
  std::optional<int> Ended(std::chrono::milliseconds bound) {
    for (const auto deadline = Clock::now() + bound; !status_ && Clock::now() < deadline;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
      } else {
        std::this_thread::sleep_for(2ms);
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

TEST(Program, ConnectsACyrillicDatabaseFolderUnderTheCLocale) {
  std::setlocale(LC_ALL, "");  // this side makes the database under the suite's UTF-8 locale
  TempFolder folder;
  fs::create_directories(folder.Path() / "базы");
  const std::string database = ClinicalDatabase(folder, "базы/клиника.fdb", "Больница");
  StartedProgram program(folder, "[options]\nDBPath=" + database + "\n", StartedProgram::Locale::PlainC);
  EXPECT_TRUE(program.Holds(database, 6s)) << "the program did not attach the database";
}

long long DatabaseCounter(const std::string& database, const char* column) {
  const auto rows = lpu_test::QueryRows(*lpu_test::Connect(database), std::string("select ") + column + " from mon$database");
  return std::stoll(rows.at(0).at(0));
}

struct StopSignal {
  int number;
  const char* name;
};

class ProgramStopSignal : public ::testing::TestWithParam<StopSignal> {};

// As its close button does: each transaction of the run is ended before the program goes. One
// killed leaves its transactions neither committed nor rolled back, and the oldest interesting
// transaction of the database stays at them until a sweep.
TEST_P(ProgramStopSignal, EndsTheIdleProgramWithItsCloseSequence) {
  std::setlocale(LC_ALL, "");
  TempFolder folder;
  const std::string database = ClinicalDatabase(folder, "клиника.fdb", "Больница");
  const long long firstOfTheRun = DatabaseCounter(database, "mon$next_transaction");
  {
    StartedProgram program(folder, "[options]\nDBPath=" + database + "\n");
    ASSERT_TRUE(program.Holds(database, 6s)) << "the program did not attach the database";
    const auto sent = Clock::now();
    kill(program.Pid(), GetParam().number);
    const std::optional<int> status = program.Ended(10s);
    ASSERT_TRUE(status) << "still running 10 s after " << GetParam().name;
    std::printf("[ measured ] %s to exit: %.3f s\n", GetParam().name,
                std::chrono::duration<double>(Clock::now() - sent).count());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << (WIFEXITED(*status) ? "exit code " + std::to_string(WEXITSTATUS(*status))
                               : "ended by signal " + std::to_string(WTERMSIG(*status)));
  }
  EXPECT_GT(DatabaseCounter(database, "mon$oldest_transaction"), firstOfTheRun)
      << "a transaction of the run was left open";
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramStopSignal,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"}, StopSignal{SIGINT, "SIGINT"},
                                           StopSignal{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The dialog after a failed connection waits for an answer; a stop signal answers it as its
// title bar would, and the program ends as after Cancel.
TEST(Program, StopSignalEndsItWhileTheLoginFailureDialogWaits) {
  TempFolder folder;
  StartedProgram program(folder, "[options]\nDBPath=" + (folder / "absent.fdb") + "\n");
  std::this_thread::sleep_for(1500ms);  // past the failed connection
  ASSERT_FALSE(program.Ended(0ms)) << "the program did not wait in its dialog";
  const auto sent = Clock::now();
  kill(program.Pid(), SIGTERM);
  const std::optional<int> status = program.Ended(10s);
  ASSERT_TRUE(status) << "still running 10 s after SIGTERM";
  std::printf("[ measured ] SIGTERM in the login dialog to exit: %.3f s\n",
              std::chrono::duration<double>(Clock::now() - sent).count());
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
