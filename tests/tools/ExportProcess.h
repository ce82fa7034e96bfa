#pragma once
// Runs lpu-report-export as a child process, as a scheduler would, and a scratch folder per test.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

struct ExportResult {
  int exitCode = -1;
  std::string standardOutput;
  std::string standardError;
};

inline std::string ExportProgramPath() { return std::string(LPU_BINARY_DIR) + "/bin/lpu-report-export"; }

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The export on a pseudo-terminal of its own, as a user starts it from a shell. `environment`
// sets (a value) or unsets (none) variables in the child; `watch` sees what the terminal shows
// after each read and may signal the run. Returns what was shown and the wait status.
struct TerminalRun {
  std::string shown;
  int status = 0;
};
inline TerminalRun RunExportOnATerminal(
    std::vector<std::string> words, const std::vector<std::pair<std::string, std::optional<std::string>>>& environment,
    const std::function<void(const std::string& shown, pid_t pid)>& watch = {}) {
  words.insert(words.begin(), ExportProgramPath());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    for (const auto& [name, value] : environment) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TerminalRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      run.shown.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;  // EIO once the child has closed its side
    }
    if (watch) watch(run.shown, pid);
  }
  ::close(terminal);
  if (::waitpid(pid, &run.status, 0) != pid) throw std::runtime_error("waitpid failed");
  return run;
}


// A folder of its own for one test, removed with everything in it afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lpu-export-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  std::string WriteFile(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
    return File(name);
  }
  // The names in the folder, sorted (hidden staging folders included).
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// The export started as a child process: standard output and error go to files, so a long
// run cannot block on a full pipe; `environment` entries ("NAME=value") are added to ours.
// Its messages are English (the suite runs under a Russian locale for the sheets' dates)
// unless the entries name a LANGUAGE of their own.
class StartedExport {
 public:
  explicit StartedExport(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    const std::string outPath = streams_.File("stdout");
    const std::string errPath = streams_.File("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = ExportProgramPath();
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    variables.emplace_back("LANGUAGE=en");  // the first of a name counts: after the test's own
    for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
  }
  ~StartedExport() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  StartedExport(const StartedExport&) = delete;
  StartedExport& operator=(const StartedExport&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running() const {
    siginfo_t info{};
    return pid_ > 0 && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }
  void Signal(int signal) const { ::kill(pid_, signal); }
  // Waits for the exit; the exit code, or 128 + the signal that ended it.
  ExportResult Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    ExportResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.standardOutput = ReadWholeFile(streams_.File("stdout"));
    result.standardError = ReadWholeFile(streams_.File("stderr"));
    return result;
  }

 private:
  const ScratchFolder streams_;
  pid_t pid_ = -1;
};

inline ExportResult RunExportProgram(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment = {}) {
  StartedExport started(arguments, environment);
  return started.Wait();
}

// Demo databases from the demo maker in `folder` (clinic.fdb, clinic2.fdb, lab.fdb) and their
// Reg.INI; returns the Reg.INI's path. The demo's two years end today.
inline std::string MakeDemoDatabases(const ScratchFolder& folder, int stays, int seed) {
  const std::string maker = std::string(LPU_BINARY_DIR) + "/bin/lpu-demo-maker";
  const std::string settings = folder.File("Reg.INI");
  const std::string command = "'" + maker + "' --output '" + folder.Path().string() + "' --stays " +
                              std::to_string(stays) + " --seed " + std::to_string(seed) + " --ini '" + settings +
                              "' >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return settings;
}

// The arguments of a report over the whole demo period (by admission) into `output`.
inline std::vector<std::string> WholePeriodArguments(const std::string& output, const std::string& settings) {
  return {"--basis", "admission", "--from", "2000-01-01", "--to", "2100-12-31", "--output", output, "--settings", settings};
}
