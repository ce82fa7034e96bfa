// An export stopped by a signal ends at once, whatever it waits in, and cleans up as a failure
// does: no file, no staging folder, no office left running. One killed outright leaves its
// staging folder, and the next export removes it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ExportProcess.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

static auto* const server = testing::AddGlobalTestEnvironment(new lpu_test::PrivateServer);

// Enough stays that the fill takes seconds; made once for the binary, removed at its exit.
const ScratchFolder& DemoFolder() {
  static const std::unique_ptr<ScratchFolder> folder = [] {
    auto made = std::make_unique<ScratchFolder>();
    MakeDemoDatabases(*made, 30000, 5);
    return made;
  }();
  return *folder;
}

bool Waited(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<fs::path> OfficeProfiles(const fs::path& temporary) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(temporary, error)) {
    if (entry.path().filename().string().starts_with("lpu-office-")) found.push_back(entry.path());
  }
  return found;
}

// A /proc file of a process that may end while it is read (the read then fails with ESRCH,
// which a file stream raises as an exception): whatever was read, or "".
std::string ReadProcFile(const fs::path& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

// Office processes still running (zombies do not count) whose command line names `text`.
// (The office's watcher, which removes the profile after the office, is no office.)
// The established TCP connections of a process to a port on this machine, from its
// descriptors and /proc/net/tcp (IPv4, the private server's 127.0.0.1).
int ConnectionsToPort(pid_t pid, int port) {
  std::vector<std::string> sockets;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.starts_with("socket:[")) sockets.push_back(target.substr(8, target.size() - 9));
  }
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state == "01" && remote.ends_with(wanted) && std::find(sockets.begin(), sockets.end(), inode) != sockets.end())
      ++count;
  }
  return count;
}

std::vector<std::string> RunningOfficesNaming(const std::string& text) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string commandLine = ReadProcFile(entry.path() / "cmdline");
    const std::string stat = ReadProcFile(entry.path() / "stat");
    const std::size_t nameEnd = stat.rfind(')');
    const bool zombie = nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'Z';
    if (!zombie && commandLine.find("soffice") != std::string::npos && commandLine.find(text) != std::string::npos) found.push_back(entry.path().filename().string());
  }
  return found;
}

// One export run in a folder of its own, its office's profile in a temporary folder of its own.
class StoppedExport : public testing::Test {
 protected:
  StoppedExport() { fs::create_directory(temporary()); }

  fs::path temporary() const { return work_.Path() / "tmp"; }
  std::string Output() const { return out_.File("report.xlsx"); }

  std::unique_ptr<StartedExport> Start(const std::string& settings, const std::vector<std::string>& more = {}) {
    // Through the office, whose profile tells the test that the fill has begun.
    std::vector<std::string> arguments = WholePeriodArguments(Output(), settings);
    arguments.push_back("--via-office");
    arguments.insert(arguments.end(), more.begin(), more.end());
    return std::make_unique<StartedExport>(arguments,
                                           std::vector<std::string>{"TMPDIR=" + temporary().string()});
  }

  // Once the office runs, the connections are made and the fill begins.
  void AwaitTheFill(const StartedExport& run) {
    ASSERT_TRUE(Waited([&] { return !RunningOfficesNaming(temporary().string()).empty() || !run.Running(); }, 60s));
    ASSERT_TRUE(run.Running()) << "the export ended before its office started";
  }

  // Signals the run, waits for its end (bounded: a run that ignores the signal is killed),
  // and checks what it left behind. Returns the seconds from the signal to the exit.
  double StopAndCheck(StartedExport& run, int signal, const char* name) {
    const auto sent = Clock::now();
    run.Signal(signal);
    const bool ended = Waited([&] { return !run.Running(); }, 30s);
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    EXPECT_TRUE(ended) << "still running 30 s after " << name;
    if (!ended) run.Signal(SIGKILL);
    const ExportResult result = run.Wait();
    EXPECT_EQ(result.exitCode, 1) << result.standardError;
    EXPECT_NE(result.standardError.find(std::string("stopped by ") + name), std::string::npos)
        << result.standardError;
    EXPECT_TRUE(out_.Entries().empty()) << "no file and no staging folder";
    EXPECT_EQ(RunningOfficesNaming(temporary().string()), std::vector<std::string>{}) << "no office left";
    // The office's watcher removes its profile once the office has gone.
    EXPECT_TRUE(Waited([&] { return OfficeProfiles(temporary()).empty(); }, 60s));
    std::printf("[ measured ] %s to exit: %.3f s\n", name, seconds);
    return seconds;
  }

  ScratchFolder work_;
  ScratchFolder out_;
};

struct StopSignal {
  int number;
  const char* name;
};

class StopDuringTheFill : public StoppedExport, public testing::WithParamInterface<StopSignal> {};

TEST_P(StopDuringTheFill, EndsTheRunAndLeavesNothingBehind) {
  const auto run = Start(DemoFolder().File("Reg.INI"));
  AwaitTheFill(*run);
  std::this_thread::sleep_for(1500ms);  // into the statements and the cells
  ASSERT_TRUE(run->Running());
  StopAndCheck(*run, GetParam().number, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopDuringTheFill,
                         testing::Values(StopSignal{SIGTERM, "SIGTERM"}, StopSignal{SIGINT, "SIGINT"},
                                         StopSignal{SIGHUP, "SIGHUP"}),
                         [](const testing::TestParamInfo<StopSignal>& info) { return std::string(info.param.name); });

TEST_F(StoppedExport, ASignalEndsACallThatAFrozenOfficeNeverAnswers) {
  const auto run = Start(DemoFolder().File("Reg.INI"));
  AwaitTheFill(*run);
  std::vector<std::string> offices;
  ASSERT_TRUE(Waited([&] { return !(offices = RunningOfficesNaming(temporary().string())).empty(); }, 30s));
  std::this_thread::sleep_for(1s);  // into the fill
  for (const std::string& office : offices) ::kill(std::stoi(office), SIGSTOP);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(run->Running()) << "the run should wait on the frozen office";
  StopAndCheck(*run, SIGTERM, "SIGTERM");
}

// The demo's databases, those of the given settings served by the private server (as copies
// named with `prefix`), the others opened as files; with a Reg.INI naming them so.
std::string ServedDemoSettings(const ScratchFolder& folder, const std::string& prefix,
                               const std::vector<std::string>& servedKeys = {"DBPath", "DBPath2", "DBPath_Lab"}) {
  lpu_test::PrivateServer& served = lpu_test::PrivateServer::Instance();
  std::string settings = "[options]\n";
  for (const auto& [key, file] : {std::pair{"DBPath", "clinic.fdb"}, std::pair{"DBPath2", "clinic2.fdb"},
                                  std::pair{"DBPath_Lab", "lab.fdb"}}) {
    if (std::find(servedKeys.begin(), servedKeys.end(), key) == servedKeys.end()) {
      settings += std::string(key) + "=" + DemoFolder().File(file) + "\n";
      continue;
    }
    const std::string path = served.FilePath(prefix + file);
    fs::copy_file(DemoFolder().File(file), path, fs::copy_options::overwrite_existing);
    const std::string chown = "chown firebird:firebird '" + path + "'";
    if (std::system(chown.c_str()) != 0) throw std::runtime_error(chown);
    settings += std::string(key) + "=" + served.DatabaseName(path) + "\n";
  }
  const std::string password = folder.WriteFile("password", served.Password() + "\n");
  fs::permissions(password, fs::perms::owner_read | fs::perms::owner_write);
  return folder.WriteFile("Reg.INI", settings + "DBUser=sysdba\nDBPasswordFile=" + password + "\n");
}

pid_t ServerPid() {
  // The server's folder holds its pid file; FilePath names a file in its "db" folder.
  const fs::path folder = fs::path(lpu_test::PrivateServer::Instance().FilePath("x")).parent_path().parent_path();
  return static_cast<pid_t>(std::stol(ReadWholeFile(folder / "firebird.pid")));
}

// Thaws the server whatever way the test ends.
struct Frozen {
  pid_t pid;
  explicit Frozen(pid_t server) : pid(server) { ::kill(pid, SIGSTOP); }
  ~Frozen() { ::kill(pid, SIGCONT); }
};

TEST_F(StoppedExport, ASignalEndsAStatementThatAFrozenServerNeverAnswers) {
  const auto run = Start(ServedDemoSettings(work_, "frozen-"));
  AwaitTheFill(*run);
  const Frozen frozen(ServerPid());
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(run->Running()) << "the run should wait on the frozen server";
  StopAndCheck(*run, SIGTERM, "SIGTERM");
}

// Nothing stops it from outside: the server's bound ends the wait, and the run fails with
// the database named.
TEST_F(StoppedExport, AFrozenServerEndsTheRunAtTheBound) {
  const auto run = Start(ServedDemoSettings(work_, "bound-"), {"--server-wait", "3"});
  AwaitTheFill(*run);
  // The statements run beside the office's start: the freeze comes once the report holds all
  // its connections (the three of the program, the two the examinations read ahead on) and
  // their attaches have ended, so that it meets a statement. An attach to a frozen server has no bound (the client library's
  // attach waits while the server is silent): that is not what this bound is about.
  ASSERT_TRUE(Waited([&] { return ConnectionsToPort(run->Pid(), lpu_test::PrivateServer::Instance().Port()) >= 5 ||
                                  !run->Running(); },
                     60s));
  std::this_thread::sleep_for(500ms);  // a connection is established before its attach has ended
  ASSERT_TRUE(run->Running()) << "the export ended before the freeze";
  const auto frozenAt = Clock::now();
  bool ended = false;
  {
    const lpu_test::FrozenServer frozen(40s);
    ended = Waited([&] { return !run->Running(); }, 30s);
    EXPECT_FALSE(frozen.ThawedByItself());
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - frozenAt).count();
  if (!ended) run->Signal(SIGKILL);
  ASSERT_TRUE(ended) << "still running 30 s after the server froze";
  const ExportResult result = run->Wait();
  EXPECT_EQ(result.exitCode, 1) << result.standardError;
  EXPECT_NE(result.standardError.find("lpu-report-export: The database server of DBPath"), std::string::npos)
      << result.standardError;
  EXPECT_NE(result.standardError.find("did not answer within 3 s, so the wait was ended"), std::string::npos)
      << result.standardError;
  EXPECT_GE(seconds, 2.5);
  EXPECT_LT(seconds, 12.0) << "the bound is 3 s a call";
  EXPECT_TRUE(out_.Entries().empty()) << "no file and no staging folder";
  EXPECT_EQ(RunningOfficesNaming(temporary().string()), std::vector<std::string>{}) << "no office left";
  std::printf("[ measured ] from the freeze to the exit: %.3f s\n", seconds);
}

TEST_F(StoppedExport, AConnectionLostUnderTheReportNamesItsDatabase) {
  const std::string settings = ServedDemoSettings(work_, "lost-", {"DBPath_Lab"});
  const auto run = Start(settings);
  AwaitTheFill(*run);
  ::kill(ServerPid(), SIGKILL);
  const bool ended = Waited([&] { return !run->Running(); }, 60s);
  lpu_test::PrivateServer::Instance().Stop();  // what is left of it
  lpu_test::PrivateServer::Instance().Start();
  ASSERT_TRUE(ended);
  const ExportResult result = run->Wait();
  EXPECT_EQ(result.exitCode, 1);
  const std::string lab = lpu_test::PrivateServer::Instance().DatabaseName(
      lpu_test::PrivateServer::Instance().FilePath("lost-lab.fdb"));
  EXPECT_NE(result.standardError.find("The connection to the database DBPath_Lab \"" + lab + "\" was lost: "),
            std::string::npos)
      << result.standardError;
  EXPECT_TRUE(out_.Entries().empty());
}

TEST_F(StoppedExport, AKilledRunsStagingFolderIsRemovedByTheNextRunAndALiveOnesIsNot) {
  const std::string settings = DemoFolder().File("Reg.INI");
  {
    const auto killed = Start(settings);
    AwaitTheFill(*killed);
    killed->Signal(SIGKILL);
    killed->Wait();
  }
  // Its killed processes wait for the system to reap them, slow on a loaded machine.
  ASSERT_TRUE(Waited([&] { return OfficeProfiles(temporary()).empty(); }, 60s)) << "its office is ended all the same";
  const std::vector<std::string> left = out_.Entries();
  ASSERT_EQ(left.size(), 1u) << "the killed run's staging folder";
  EXPECT_TRUE(left[0].starts_with(".lpu-report-export-")) << left[0];

  // Beside it, things that only look like ours.
  fs::create_directory(out_.Path() / ".lpu-report-export-fresh0");  // no lock yet: it may be starting
  out_.WriteFile(".lpu-report-export-file00", "not a folder");
  out_.WriteFile("notes.txt", "the user's own");
  const std::vector<std::string> others{".lpu-report-export-file00", ".lpu-report-export-fresh0", "notes.txt"};
  // A folder of an export from before the lock files, a day old: debris too.
  fs::create_directory(out_.Path() / ".lpu-report-export-old000");
  out_.WriteFile(".lpu-report-export-old000/report.xlsx", "half a report");
  fs::last_write_time(out_.Path() / ".lpu-report-export-old000", fs::file_time_type::clock::now() - 25h);

  // The next run removes the killed one's folder, and nothing else.
  const auto live = Start(settings);
  AwaitTheFill(*live);
  std::vector<std::string> withLive = out_.Entries();
  for (const std::string& name : others) std::erase(withLive, name);
  ASSERT_EQ(withLive.size(), 1u) << "only the live run's own staging folder";
  EXPECT_NE(withLive[0], left[0]);

  // A run beside the live one leaves the live one's folder alone. (Databases of its own: an
  // embedded database is open in one process at a time.)
  const ScratchFolder small;
  const ExportResult next = RunExportProgram(WholePeriodArguments(out_.File("next.ods"), MakeDemoDatabases(small, 60, 7)),
                                             {"TMPDIR=" + temporary().string()});
  EXPECT_EQ(next.exitCode, 0) << next.standardError;
  ASSERT_TRUE(live->Running()) << "the live run is still working";
  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {withLive[0], "next.ods"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(out_.Entries(), expected);
  EXPECT_EQ(live->Wait().exitCode, 0);
}

}  // namespace
