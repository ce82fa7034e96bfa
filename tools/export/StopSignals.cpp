#include "StopSignals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "LibreOffice.h"
#include "Say.h"
#include "StopSignalMask.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace stop_signals {
namespace {

struct State {
  std::mutex mutex;
  fs::path staging;
  std::vector<pid_t> officeGroups;
  bool committing = false;
};

State& Shared() {
  static State state;
  return state;
}

// Set by the progress printer of the main thread, read by the watcher.
std::atomic<bool> progressLineOpen{false};

// No process of the group runs any more; zombies left for someone else to reap do not count.
bool GroupGone(pid_t group) {
  ::waitpid(group, nullptr, WNOHANG);  // the first process is our child
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    std::ifstream stat(entry->path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (name) state ppid pgrp ...; the name may hold blanks and parentheses.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos) continue;
    std::istringstream rest(line.substr(nameEnd + 1));
    char state = 0;
    pid_t parent = 0, processGroup = 0;
    if (rest >> state >> parent >> processGroup && processGroup == group && state != 'Z' && state != 'X') return false;
  }
  return true;
}

void EndOffices(const std::vector<pid_t>& groups) {
  for (const pid_t group : groups) ::kill(-group, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  for (const pid_t group : groups) {
    while (!GroupGone(group) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }
}

void Say(const std::string& text) {
  // A progress line that is still open ends first: the message gets a line of its own.
  const std::string line = std::string(progressLineOpen ? "\n" : "") + "lpu-report-export: " + text + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

// Unless the run is putting its file in place: then it is left to finish.
void Stop(int signal) {
  State& state = Shared();
  state.mutex.lock();  // held to the end: nothing of the run registers or commits any more
  if (state.committing) {
    state.mutex.unlock();
    return;
  }
  KillAllOfficeInstances();  // any instance, the template's conversion included
  EndOffices(state.officeGroups);
  if (!state.staging.empty()) {
    std::error_code ignored;
    fs::remove_all(state.staging, ignored);
  }
  Say(say::Format(LPU_TEXT("export", "stopped by SIG%1; no report was written"), {sigabbrev_np(signal)}));
  // Nothing else of the process runs: no destructor may wait on the office or a server.
  ::_exit(1);
}

void Watch(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (::sigwait(&set, &signal) == 0) Stop(signal);
  }
}

}  // namespace

void TakeOver() {
  ::signal(SIGPIPE, SIG_IGN);
  BlockStopSignals();
  std::thread(Watch, StopSignalSet()).detach();
}

void SetStagingFolder(const fs::path& folder) {
  const std::lock_guard lock(Shared().mutex);
  Shared().staging = folder;
}

void ClearStagingFolder() {
  const std::lock_guard lock(Shared().mutex);
  Shared().staging.clear();
}

void AddOfficeGroup(pid_t group) {
  if (group <= 0) return;
  const std::lock_guard lock(Shared().mutex);
  Shared().officeGroups.push_back(group);
}

void RemoveOfficeGroup(pid_t group) {
  const std::lock_guard lock(Shared().mutex);
  std::erase(Shared().officeGroups, group);
}

void SetProgressLineOpen(bool open) { progressLineOpen = open; }

void BeginCommit() {
  const std::lock_guard lock(Shared().mutex);
  Shared().committing = true;
}

}  // namespace stop_signals
