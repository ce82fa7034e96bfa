#include "StagingFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <system_error>

#include "Say.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".lpu-report-export-";
constexpr const char* kOwnerLock = "owner.lock";
constexpr std::time_t kLocklessAge = 24 * 60 * 60;

bool NamedAsOurs(const std::string& name) {
  return name.size() == kPrefix.size() + 6 && name.starts_with(kPrefix);
}

// A file descriptor closed on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Whether the folder's run is over: its lock is free, or it never made one and is old.
bool Abandoned(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (directory.Get() < 0) return false;
  const Descriptor lock(::openat(directory.Get(), kOwnerLock, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (lock.Get() < 0) return errno == ENOENT && std::time(nullptr) - info.st_mtime > kLocklessAge;
  // Taken and dropped at once: a live run holds it for as long as its folder exists.
  return ::flock(lock.Get(), LOCK_EX | LOCK_NB) == 0;
}

std::string CannotWriteInto(const fs::path& folder, int error) {
  return say::Format(LPU_TEXT("export", "cannot write into the folder \"%1\": %2"),
                     {folder.string(), std::generic_category().message(error)});
}

}  // namespace

StagingFolder::StagingFolder(const fs::path& outputPath) {
  const fs::path parent = fs::absolute(outputPath).parent_path();
  std::string pattern = (parent / (std::string(kPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error(CannotWriteInto(parent, errno));
  }
  path_ = pattern;
  // Locked under another name and renamed, so that no one sees our lock file unlocked.
  const fs::path fresh = path_ / (std::string(kOwnerLock) + ".new");
  Descriptor lock(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (lock.Get() < 0 || ::flock(lock.Get(), LOCK_EX) != 0 || ::rename(fresh.c_str(), (path_ / kOwnerLock).c_str()) != 0) {
    const int error = errno;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    throw std::runtime_error(CannotWriteInto(parent, error));
  }
  ownerLock_ = lock.Release();
}

StagingFolder::~StagingFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  ::close(ownerLock_);  // after the removal: until then the folder is visibly ours
}

int RemoveAbandonedStagingFolders(const fs::path& folder) {
  int removed = 0;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (!NamedAsOurs(entry->path().filename().string()) || !Abandoned(entry->path())) continue;
    std::error_code ignored;
    if (fs::remove_all(entry->path(), ignored) > 0) ++removed;
  }
  return removed;
}
