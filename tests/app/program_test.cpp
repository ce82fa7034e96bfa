// The window program itself, as cron or a service starts it: under LC_ALL=C, with its
// Reg.INI beside it naming a database in a Cyrillic folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <filesystem>
#include <string>
#include <thread>

#include "AppTestSupport.h"

namespace {

using namespace app_test;
using namespace std::chrono_literals;

// Whether the process has the file open (the embedded engine keeps an attached database open).
bool HasFileOpen(pid_t process, const fs::path& file) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) == file) return true;
  }
  return false;
}

TEST(Program, ConnectsACyrillicDatabaseFolderUnderTheCLocale) {
  std::setlocale(LC_ALL, "");  // this side makes the database under the suite's UTF-8 locale
  TempFolder folder;
  fs::create_directories(folder.Path() / "базы");
  const std::string database = ClinicalDatabase(folder, "базы/клиника.fdb", "Больница");
  const std::string program = folder / "lpu-report";
  fs::copy_file(LPU_BINARY_DIR "/bin/lpu-report", program);
  WriteFile(folder / "Reg.INI", "[options]\nDBPath=" + database + "\n");

  const pid_t child = fork();
  if (child == 0) {
    setenv("LC_ALL", "C", 1);
    unsetenv("LANG");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool held = false;
  for (int i = 0; i < 300 && !held; ++i) {
    std::this_thread::sleep_for(20ms);
    held = HasFileOpen(child, database);
  }
  // The embedded engine takes SIGTERM for itself.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(held) << "the program did not attach the database";
}

}  // namespace
