// The settings reader on any file: never a crash, never a value past the 2047-character cap or
// holding a line break, and the five program-wide strings the same values as one-key reads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Globals.h"
#include "Settings.h"

namespace {

// A file in memory, named through /proc so that the reader opens it like any other.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("Reg.INI", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {
    if (fd_ < 0) std::abort();
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& Write(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

void Check(const std::string& value) {
  if (value.size() > 2047 || value.find_first_of("\r\n") != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  const std::string& path = file.Write(data, size);
  ReadSettingsFrom(path);
  const std::string* read[] = {&MainDbPath, &SecondDbPath, &LabDbPath, &SettingsUser, &SettingsRole, &PasswordFilePath};
  const char* keys[] = {"DBPath", "DBPath2", "DBPath_Lab", "DBUser", "DBRole", "DBPasswordFile"};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    Check(*read[i]);
    if (ReadProfileString(path, "options", keys[i]) != *read[i]) std::abort();
  }
  // Section and key names taken from the input itself.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\n');
  if (cut != std::string::npos) Check(ReadProfileString(path, text.substr(0, cut / 2), text.substr(cut / 2, cut - cut / 2)));
  return 0;
}
