/*
 * Starts LibreOffice as the leader of a process group of its own, in a temporary profile folder,
 * and arranges that both go away when this program ends or dies. OfficeProcess reports the group
 * to a watcher shell over a pipe and to a table that a signal handler can read, so each path can
 * kill the whole group. OfficeProfile writes a note naming its owner and its office, by which a
 * later RemoveLeftovers tells abandoned folders from used ones. The remaining functions choose the
 * locale, interface language and environment for the office.
 */
#include "OfficeProcess.h"

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "Say.h"
#include "Spreadsheet.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The result points into the given strings, which must outlive it unchanged. The closing null is
// what ends an argv or environment list for posix_spawn.
std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn's attribute and file action objects, released whatever happens.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // A copy would destroy the same posix objects twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The groups of the instances that are ours, where a signal handler can reach them.
std::array<std::atomic<pid_t>, 64> liveGroups{};
// A signal handler may touch only lock-free atomics: a hidden lock could be held by the very
// thread it interrupted.
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::atomic<unsigned> stops{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Zero marks a free slot. The exchange claims a slot in one step, so two threads starting offices
// cannot take the same one.
void AddLiveGroup(pid_t group) {
  for (auto& slot : liveGroups) {
    pid_t none = 0;
    if (slot.compare_exchange_strong(none, group)) return;
  }
}

// Once an office has ended, its group id can be given to strangers, so it must leave the table or
// a later stop would kill them.
void RemoveLiveGroup(pid_t group) {
  for (auto& slot : liveGroups) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

}  // namespace

void KillOfficeProcessGroups() noexcept {
  // Counted before the groups are read: a start that registers its group after this read
  // sees the count changed when it looks next.
  stops.fetch_add(1);
  // A negative id signals the whole group. Free slots are skipped because kill with 0 would hit
  // this program's own group.
  for (const auto& slot : liveGroups)
    if (const pid_t group = slot.load(); group > 0) kill(-group, SIGKILL);
}

unsigned OfficeStops() noexcept { return stops.load(); }

// Starts a shell that holds the read end of a pipe while we hold the write end. However this
// program dies, the kernel closes our end, and the shell's read returns with nothing, which it
// takes as the order to clean up. When the pipe or the shell cannot be made, the constructor
// returns without throwing.
OfficeWatcher::OfficeWatcher(const fs::path& profileFolder, const std::vector<fs::path>& files) {
  // First line: the office's group, or "E" when we clean up ourselves; end of file before it:
  // this program died before the office started. Then "E": ended by us; "R": the user's now;
  // end of file: this program died.
  static const char* script =
      "cleanup() { rm -rf -- \"$1\"; shift; rm -f -- \"$@\"; }\n"
      "read -r group || { cleanup \"$@\"; exit 0; }\n"
      "[ \"$group\" = E ] && exit 0\n"
      "read -r message\n"
      "[ \"$message\" = E ] && exit 0\n"
      "[ -z \"$message\" ] && kill -9 \"-$group\" 2>/dev/null\n"
      "while kill -0 \"-$group\" 2>/dev/null; do sleep 1; done\n"
      "cleanup \"$@\"\n";
  int fds[2];
  // Close-on-exec keeps the write end out of other programs we start; a copy held there would keep
  // the end of file from ever arriving.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  SpawnSetup setup;
  // The duplicate on standard input does not carry the close-on-exec flag, so it survives into the
  // shell.
  posix_spawn_file_actions_adddup2(&setup.actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals are inherited through exec; the watcher starts with none blocked
  // and all at their default action.
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // Its own group too: a terminal's Ctrl+C to this program must not end the watcher first.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  // Attributes set above take effect only when their flag is named here.
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // After the script, sh takes the next word as $0; the folder becomes $1 and the files follow,
  // which is why cleanup shifts once before removing files.
  std::vector<std::string> argv{"sh", "-c", script, "lpu-office-watch", profileFolder.string()};
  for (const auto& file : files) argv.push_back(file.string());
  std::vector<char*> cArgv = CStrings(argv);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", &setup.actions, &setup.attributes, cArgv.data(), environ);
  // Only the shell needs the read end; ours goes whether or not the start succeeded.
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return;
  }
  pid_ = pid;
  pipe_ = fds[1];
}

// After Released this does nothing, as the pipe is closed and pid_ is 0. Otherwise the shell exits
// on reading "E", so the wait is short and leaves no zombie.
OfficeWatcher::~OfficeWatcher() {
  Ended();
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

// Must be the first line sent: the script reads a group first and a verdict second. Group 4321
// goes out as "4321" and a newline.
void OfficeWatcher::Watch(pid_t group) { Tell(std::to_string(group) + "\n"); }

void OfficeWatcher::Ended() {
  Tell("E\n");
  Close();
}

// "R" is neither empty nor "E", so the script skips the kill, polls once a second until the group
// is gone, and then removes the folder and files.
void OfficeWatcher::Released() {
  Tell("R\n");
  Close();
  pid_ = 0;  // it lives as long as the user's office: not waited for
}

// Silent once the pipe is closed, so Ended may follow Released or an earlier Ended.
void OfficeWatcher::Tell(const std::string& line) {
  if (pipe_ < 0) return;
  [[maybe_unused]] const ssize_t written = write(pipe_, line.data(), line.size());
}

void OfficeWatcher::Close() {
  if (pipe_ < 0) return;
  close(pipe_);
  pipe_ = -1;
}

// Spawns the office in a new session, detached from our terminal, with the null device for input
// and output. The watcher is taken over first, so a failed start destroys it too.
OfficeProcess::OfficeProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, std::unique_ptr<OfficeWatcher> watcher)
    : watcher_(std::move(watcher)) {
  SpawnSetup setup;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  // Nothing of ours (database files, sockets) stays open in an office the user may keep.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> cArgv = CStrings(argv);
  std::vector<char*> cEnv = CStrings(environment);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, cArgv.data(), cEnv.data());
  // posix_spawn returns the error number instead of setting errno. On this throw the watcher's
  // destructor sends "E" as its first line, which leaves the cleaning up to this program.
  if (rc != 0)
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("office", "Cannot start LibreOffice (%1): %2"), {program, std::strerror(rc)}));
  // A process that starts a session also leads a new group with its own id, so this one number
  // serves for waitpid and, negated, for signals to the group.
  group_ = pid;
  if (watcher_) watcher_->Watch(group_);
  AddLiveGroup(group_);
}

// The watcher is dismissed last: should this program die during the kill, it still finishes the
// job.
OfficeProcess::~OfficeProcess() {
  if (released_) return;
  Kill();
  RemoveLiveGroup(group_);
  watcher_.reset();
}

// From here on neither the destructor nor KillOfficeProcessGroups ends the office, and the watcher
// only waits for its end.
void OfficeProcess::Release() {
  released_ = true;
  RemoveLiveGroup(group_);
  if (watcher_) watcher_->Released();
}

// Collects the leader without blocking. ECHILD means it was already collected elsewhere. The flag
// stops further waits on an id that may since belong to another process.
void OfficeProcess::ReapChild() {
  if (childReaped_) return;
  int status = 0;
  const pid_t r = waitpid(group_, &status, WNOHANG);
  if (r == group_ || (r < 0 && errno == ECHILD)) childReaped_ = true;
}

bool OfficeProcess::Alive() {
  ReapChild();  // a zombie still counts as a member of its group
  // Signal 0 only tests for existence. EPERM also means alive: the group has members, but we may
  // not signal them.
  return kill(-group_, 0) == 0 || errno == EPERM;
}

// Polls every 10 ms on a clock that time changes do not move. The group is checked before the
// deadline, so a bound of 0 still gives one real answer.
bool OfficeProcess::WaitForEnd(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (Alive()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Signals the group, not just the leader, so helper processes end too. The wait is bounded at 5
// seconds and its outcome is not reported.
void OfficeProcess::Kill() {
  if (!Alive()) return;
  kill(-group_, SIGKILL);
  WaitForEnd(5s);
}

namespace {

// Relative values are ignored. With no XDG_CACHE_HOME and HOME=/home/u the result is
// /home/u/.cache/lpu-report/office-profile. An empty path means there is no place for a warm copy,
// and callers test for it.
fs::path WarmCopyFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  if (cache && *cache == '/') base = cache;
  else if (home && *home == '/') base = fs::path(home) / ".cache";
  else return {};
  return base / "lpu-report" / "office-profile";
}

// mkdtemp writes the chosen name over the X's in place, so the pattern afterwards holds the real
// path. Empty means failure, with the reason in errno.
fs::path MakeUniqueFolder(const fs::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

std::string FileUrl(const fs::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  // Works byte by byte: a space (hex 20) becomes %20, and a two-byte UTF-8 letter such as C3 A9
  // becomes %C3%A9.
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

// RemoveLeftovers recognises candidate folders by this prefix, so the constructor and the sweep
// must share it.
constexpr const char* ProfilePrefix = "lpu-office-";
constexpr const char* OwnerNote = "lpu-owner";

// The start time of a process (clock ticks since boot), 0 when it does not exist; with the
// id it tells a process from a later one that got the same id.
unsigned long long StartTimeOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The program name stands in parentheses and may itself contain spaces or ")", so fields are
  // counted from the last one.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  // The text after the name begins with field 3; reading 19 words (3 to 21) leaves field 22, the
  // start time, next.
  for (int i = 3; i < 22 && rest >> field; ++i) {
  }
  unsigned long long start = 0;
  rest >> start;
  return start;
}

// The test for a positive id matters: a note written before the office starts holds 0, and kill
// with 0 would test our own group and find it alive.
bool GroupExists(pid_t group) { return group > 0 && (kill(-group, 0) == 0 || errno == EPERM); }

// An owner of 0 marks a note without a usable owner line, and an office of 0 one whose office has
// not been recorded yet.
struct OwnerNoteContent {
  pid_t owner = 0;
  unsigned long long ownerStart = 0;
  pid_t office = 0;
  std::vector<fs::path> outsideFiles;
};

void WriteOwnerNote(const fs::path& folder, const OwnerNoteContent& note) {
  const fs::path staging = folder / (std::string(OwnerNote) + ".new");
  {
    // The inner scope closes the stream, and so writes out its buffer, before the rename puts the
    // file in place.
    std::ofstream out(staging);
    out << "owner " << note.owner << ' ' << note.ownerStart << "\noffice " << note.office << '\n';
    for (const auto& file : note.outsideFiles) out << "file " << file.string() << '\n';
  }
  rename(staging.c_str(), (folder / OwnerNote).c_str());  // whole or not at all
}

// Reads one keyword per line and skips unknown ones. File paths are cut from the raw line after
// the five characters of "file ", so spaces in them survive.
std::optional<OwnerNoteContent> ReadOwnerNote(const fs::path& folder) {
  std::ifstream in(folder / OwnerNote);
  if (!in) return std::nullopt;
  OwnerNoteContent note;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "owner") words >> note.owner >> note.ownerStart;
    else if (key == "office") words >> note.office;
    else if (key == "file" && line.size() > 5) note.outsideFiles.emplace_back(line.substr(5));
  }
  if (note.owner <= 0) return std::nullopt;
  return note;
}

// Only sockets of the office's own naming in its socket folders are ever removed on a note's word.
bool IsOfficeSocket(const fs::path& file) {
  return (file.parent_path() == "/tmp" || file.parent_path() == "/var/tmp") &&
         file.filename().string().starts_with("OSL_PIPE_");
}

void RemoveOutsideFiles(const std::vector<fs::path>& files) {
  std::error_code ec;
  for (const auto& file : files)
    if (IsOfficeSocket(file)) fs::remove(file, ec);
}

}  // namespace

OfficeProfile::OfficeProfile() {
  std::error_code ec;
  folder_ = MakeUniqueFolder(fs::temp_directory_path(ec), ProfilePrefix);
  if (folder_.empty())
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("office", "Cannot make a profile folder for LibreOffice: %1"), {std::strerror(errno)}));
  // Written before the possibly long copy below, so that if this program dies meanwhile, a later
  // sweep can recognise the folder as abandoned.
  WriteOwnerNote(folder_, {getpid(), StartTimeOf(getpid()), 0, {}});
  const fs::path warm = WarmCopyFolder();
  if (!warm.empty() && fs::is_directory(warm / "user", ec)) {
    fs::copy(warm / "user", folder_ / "user", fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    fromWarmCopy_ = !ec;
    if (ec) {  // a partial copy is worse than none
      fs::remove_all(folder_ / "user", ec);
    }
  }
  fs::create_directories(TemporaryFolder(), ec);
}

OfficeProfile::~OfficeProfile() {
  std::error_code ec;
  if (keep_) return;
  fs::remove_all(folder_, ec);
  RemoveOutsideFiles(outsideFiles_);
}

// Replaces the first note with one that names the office group. From then on a sweep spares the
// folder while that group exists, even after this program has gone.
void OfficeProfile::RecordOffice(pid_t group, const std::vector<fs::path>& outsideFiles) {
  outsideFiles_ = outsideFiles;
  WriteOwnerNote(folder_, {getpid(), StartTimeOf(getpid()), group, outsideFiles});
}

// Edits the settings file line by line: drops lines holding either setting, then inserts new ones
// before the closing tag. An empty tag only drops them, and a missing or empty file starts from a
// bare skeleton.
void OfficeProfile::SetInterfaceLanguage(const std::string& tag) {
  // Two settings name it: the one the options dialog writes, and the one the first start does.
  static const char* const settings[] = {
      R"(<item oor:path="/org.openoffice.Office.Linguistic/General"><prop oor:name="UILocale")",
      R"(<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooLocale")",
  };
  const fs::path file = folder_ / "user" / "registrymodifications.xcu";
  std::vector<std::string> lines;
  {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      bool ours = false;
      for (const char* setting : settings) ours = ours || line.find(setting) != std::string::npos;
      if (!ours) lines.push_back(line);
    }
  }
  if (lines.empty()) {
    lines = {R"(<?xml version="1.0" encoding="UTF-8"?>)",
             R"(<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)",
             "</oor:items>"};
  }
  const auto end = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("</oor:items>") != std::string::npos; });
  if (end == lines.end()) return;  // not a settings file we can read: the office keeps its own
  std::vector<std::string> added;
  if (!tag.empty())
    for (const char* setting : settings)
      added.push_back(std::string(setting) + R"( oor:op="fuse"><value>)" + tag + "</value></prop></item>");
  lines.insert(end, added.begin(), added.end());
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::trunc);
  for (const std::string& line : lines) out << line << '\n';
}

// Sweeps the temporary folder for profiles whose program and office are both gone. Symbolic links
// are skipped, so only real folders are removed.
void OfficeProfile::RemoveLeftovers() {
  std::error_code ec;
  const fs::path temporary = fs::temp_directory_path(ec);
  if (ec) return;
  for (const auto& entry : fs::directory_iterator(temporary, ec)) {
    const fs::path folder = entry.path();
    if (!folder.filename().string().starts_with(ProfilePrefix) || entry.is_symlink(ec) || !entry.is_directory(ec))
      continue;
    // A folder without a note is not known to be ours (or is being made): it stays.
    const auto note = ReadOwnerNote(folder);
    if (!note) continue;
    const unsigned long long ownerStart = StartTimeOf(note->owner);
    // Comparing start times catches reused ids: if the note says 5000 and the process now under
    // that id started at 9000, the owner is gone. A start time of 0 means no such process.
    if (ownerStart != 0 && ownerStart == note->ownerStart) continue;  // its program still runs
    if (GroupExists(note->office)) continue;  // a workbook handed to the user is still open
    RemoveOutsideFiles(note->outsideFiles);
    fs::remove_all(folder, ec);
  }
}

std::string OfficeProfile::Url() const { return FileUrl(folder_); }

// Does nothing if a warm copy already exists or the office made no "user" folder.
void OfficeProfile::OfferAsWarmCopy() {
  const fs::path warm = WarmCopyFolder();
  std::error_code ec;
  if (warm.empty() || fs::exists(warm, ec) || !fs::is_directory(folder_ / "user", ec)) return;
  fs::create_directories(warm.parent_path(), ec);
  // Staged beside the target so that the rename stays within one file system: a starting instance
  // sees no warm copy or a whole one.
  const fs::path staging = MakeUniqueFolder(warm.parent_path(), ".office-profile-");
  if (staging.empty()) return;
  // The office's settings only: not its temporary files or the note of this run.
  fs::copy(folder_ / "user", staging / "user", fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  // Another instance may have won the race: its copy is as good as ours.
  if (ec || rename(staging.c_str(), warm.c_str()) != 0) fs::remove_all(staging, ec);
}

void OfficeProfile::DropWarmCopy() {
  const fs::path warm = WarmCopyFolder();
  std::error_code ec;
  if (warm.empty()) return;
  const fs::path doomed = MakeUniqueFolder(warm.parent_path(), ".office-profile-dropped-");
  if (doomed.empty()) return;
  // Renamed first so that no start copies a half-removed folder.
  if (rename(warm.c_str(), (doomed / "p").c_str()) != 0) {
    fs::remove_all(doomed, ec);
    return;
  }
  fs::remove_all(doomed, ec);
}

namespace {

bool NamesUtf8(const std::string& locale) {
  return locale.find("UTF-8") != std::string::npos || locale.find("utf8") != std::string::npos ||
         locale.find("utf-8") != std::string::npos || locale.find("UTF8") != std::string::npos;
}

// Creating a locale object succeeds only for a locale the system can load, and leaves the
// program's own locale unchanged.
bool LocaleInstalled(const std::string& name) {
  const locale_t l = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (l == static_cast<locale_t>(0)) return false;
  freelocale(l);
  return true;
}

// The first non-empty variable wins, in the order the C library itself uses for character types.
std::string UserLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

}  // namespace

// Keeps the user's locale if it is UTF-8 and installed, else tries its UTF-8 sibling:
// de_DE.ISO-8859-1 gives de_DE.UTF-8 where that is installed. With nothing set, or only "C", the
// result is C.UTF-8.
std::string Utf8LocaleName() {
  const std::string user = UserLocale();
  if (NamesUtf8(user) && LocaleInstalled(user)) return user;
  const std::string language = user.substr(0, user.find_first_of(".@"));
  if (!language.empty() && language != "C" && language != "POSIX" && LocaleInstalled(language + ".UTF-8"))
    return language + ".UTF-8";
  return "C.UTF-8";
}

// Returns a language only if its folder exists under "resource". For pt_BR.UTF-8 the encoding is
// cut off, then pt-BR is tried, then pt. Empty means no matching pack, or a locale naming no
// language.
std::string OfficeInterfaceLanguage(const fs::path& programFolder) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  locale = locale.substr(0, locale.find_first_of(".@"));
  const std::string language = locale.substr(0, locale.find('_'));
  const std::string region = locale.find('_') == std::string::npos ? "" : locale.substr(locale.find('_') + 1);
  if (language.empty() || language == "C" || language == "POSIX") return {};
  // A pack for the region's variant first (pt-BR), then for the language (ru).
  std::error_code ec;
  const fs::path packs = programFolder / "resource";
  if (!region.empty() && fs::is_directory(packs / (language + "-" + region), ec)) return language + "-" + region;
  if (fs::is_directory(packs / language, ec)) return language;
  return {};
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// Copies our environment without the variables set anew below; URE_BOOTSTRAP is dropped and not
// replaced. The "=" in each name makes the match exact, so "TMP=" does not catch TMPDIR.
std::vector<std::string> OfficeEnvironment(const fs::path& temporaryFolder) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view variable(*entry);
    bool replaced = false;
    for (const char* name : {"URE_BOOTSTRAP=", "LC_ALL=", "TMPDIR=", "TMP=", "TEMP="})
      replaced = replaced || variable.starts_with(name);
    if (!replaced) environment.emplace_back(variable);
  }
  // LC_ALL overrides LANG and the other LC_ variables, so those can be passed on unchanged.
  environment.push_back("LC_ALL=" + Utf8LocaleName());
  // Its temporary files (up to about 100 MB while storing) go with the profile.
  for (const char* name : {"TMPDIR=", "TMP=", "TEMP="}) environment.push_back(name + temporaryFolder.string());
  return environment;
}
