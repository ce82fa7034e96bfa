#include "PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Say.h"
#include "Spreadsheet.h"

namespace fs = std::filesystem;

namespace xlsx {
namespace {

std::string FolderOf(const std::string& target) {
  const fs::path path(target);
  return path.has_parent_path() ? path.parent_path().string() : ".";
}

// A name beside the target that nothing has: ".NAME.XXXXXX", made and left empty.
std::string FreshName(const std::string& target, bool keep) {
  std::string name = (fs::path(FolderOf(target)) / std::string(".").append(fs::path(target).filename().string()).append(".XXXXXX")).string();
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("xlsx", "Cannot write the workbook \"%1\": %2"), {target, std::strerror(errno)}));
  if (keep) {
    // The workbook gets the permissions of any new file, not those of a private temporary one.
    const mode_t mask = umask(022);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  } else {
    unlink(name.c_str());
  }
  close(fd);
  return name;
}

}  // namespace

PendingFile::PendingFile(const std::string& targetUtf8) : target_(targetUtf8) {
  fd_ = open(FolderOf(targetUtf8).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    writePath_ = "/proc/self/fd/" + std::to_string(fd_);
  } else {
    writePath_ = FreshName(targetUtf8, true);
  }
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
  if (fd_ < 0 && !committed_) std::remove(writePath_.c_str());
}

void PendingFile::Commit() {
  std::string named = writePath_;
  if (fd_ >= 0) {
    // An unnamed file cannot take the place of another in one step: it is named beside the
    // target first, then renamed over it.
    named = FreshName(target_, false);
    if (linkat(AT_FDCWD, writePath_.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0)
      throw ESpreadsheetError(
          say::Format(LPU_TEXT("xlsx", "Cannot write the workbook \"%1\": %2"), {target_, std::strerror(errno)}));
  }
  if (std::rename(named.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    std::remove(named.c_str());
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("xlsx", "Cannot write the workbook \"%1\": %2"), {target_, std::strerror(error)}));
  }
  committed_ = true;
}

}  // namespace xlsx
