#pragma once
// The office's process and its private user profile. No UNO here.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Started before the office, so that no moment leaves an office unwatched: should this
// program die, it ends the office's group (once told which) and removes the profile and the
// given files; for an instance handed to the user it removes them once the office has ended.
class OfficeWatcher {
 public:
  // Without a watcher (it could not be started) the office is only ended by us.
  OfficeWatcher(const std::filesystem::path& profileFolder, const std::vector<std::filesystem::path>& files);
  ~OfficeWatcher();  // tells it that we clean up ourselves, unless told otherwise; waits for it
  OfficeWatcher(const OfficeWatcher&) = delete;
  OfficeWatcher& operator=(const OfficeWatcher&) = delete;

  void Watch(pid_t group);
  void Ended();     // by us: it has nothing to do
  void Released();  // the user's now: it cleans up once the office has ended

 private:
  void Tell(const std::string& line);
  void Close();
  pid_t pid_ = 0;
  int pipe_ = -1;
};

// A program started in a session, and so a process group, of its own; output to /dev/null.
// The office hands over to children of its own, so the whole group is what runs.
class OfficeProcess {
 public:
  // ESpreadsheetError when it cannot be started.
  OfficeProcess(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, std::unique_ptr<OfficeWatcher> watcher);
  ~OfficeProcess();  // ends the group unless Release() was called
  OfficeProcess(const OfficeProcess&) = delete;
  OfficeProcess& operator=(const OfficeProcess&) = delete;

  pid_t Group() const { return group_; }
  // Some process of the group still exists.
  bool Alive();
  // Waits until no process of the group is left; false when the bound expires first.
  bool WaitForEnd(std::chrono::milliseconds bound);
  // SIGKILL to the group, then a bounded wait.
  void Kill();
  // The instance is the user's now: it is left running.
  void Release();

 private:
  void ReapChild();
  pid_t group_ = 0;  // also the first process's id
  bool childReaped_ = false;
  bool released_ = false;
  std::unique_ptr<OfficeWatcher> watcher_;  // a crash must not leave an invisible office behind
};

// SIGKILL to the process group of every instance started and not handed to the user.
// Async-signal-safe (atomics and kill only): for a signal handler or a watcher thread.
void KillOfficeProcessGroups() noexcept;
// How many times KillOfficeProcessGroups has run. A start still under way when it runs (its
// office not yet spawned, or spawned and not yet among the groups) sees it change, and ends itself.
unsigned OfficeStops() noexcept;

// A private user installation, unique to one instance, so that no start hands over to
// another instance. Made from a warmed copy when one is cached (it saves most of the first
// start's cost); removed when done unless kept for the user. It holds the office's temporary
// folder too, and a note of its owner, so that what a killed run leaves is found and removed
// by the next start (RemoveLeftovers).
class OfficeProfile {
 public:
  OfficeProfile();  // ESpreadsheetError when the folder cannot be made
  ~OfficeProfile();  // unless kept: removes the folder and the office's files outside it
  OfficeProfile(const OfficeProfile&) = delete;
  OfficeProfile& operator=(const OfficeProfile&) = delete;

  std::string Url() const;  // file:// URL of the folder
  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path TemporaryFolder() const { return folder_ / "tmp"; }
  // The office started on it, and the files it makes outside the profile (its pipe sockets,
  // which it puts in /tmp whatever the environment says), for whoever cleans up after it.
  void RecordOffice(pid_t group, const std::vector<std::filesystem::path>& outsideFiles);
  const std::vector<std::filesystem::path>& OutsideFiles() const { return outsideFiles_; }
  // Removes the profiles, temporary files and sockets of instances whose program and office
  // have both ended.
  static void RemoveLeftovers();
  bool FromWarmCopy() const { return fromWarmCopy_; }
  // After the office ended cleanly: its profile becomes the warm copy when there is none.
  void OfferAsWarmCopy();
  // A warm copy that failed to start is not used again.
  static void DropWarmCopy();
  void Keep() { keep_ = true; }
  // The office's interface language as a language tag ("ru", "pt-BR"); empty for the office's
  // own default. Written into the profile's settings before the start, replacing what a
  // cached copy or an earlier start put there.
  void SetInterfaceLanguage(const std::string& tag);

 private:
  std::filesystem::path folder_;
  std::vector<std::filesystem::path> outsideFiles_;
  bool fromWarmCopy_ = false;
  bool keep_ = false;
};

// The environment for the office: ours without URE_BOOTSTRAP, with a UTF-8 LC_ALL and the
// given temporary folder.
std::vector<std::string> OfficeEnvironment(const std::filesystem::path& temporaryFolder);
// A UTF-8 locale name for the office: the user's own when it is UTF-8, else its UTF-8 twin, else C.UTF-8.
std::string Utf8LocaleName();
bool HasDisplay();
// The interface language for the office from the program's locale (LC_ALL, LC_MESSAGES, LANG):
// its language tag when the office in programFolder has an interface pack for it, else empty.
std::string OfficeInterfaceLanguage(const std::filesystem::path& programFolder);
