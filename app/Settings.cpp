#include "Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "Encoding.h"
#include "Globals.h"
#include "Say.h"

namespace {

// The reading buffer of the private-profile service holds 2048 characters with the zero.
constexpr std::size_t MaxValueLength = 2047;

bool IsProfileBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsProfileBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsProfileBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Case folding of Windows-1251 letters: Latin, Cyrillic А..Я, Ё.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + ('a' - 'A'));
  if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 0x20);
  if (c == 0xA8) return 0xB8;
  return c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(static_cast<unsigned char>(x)) == FoldCase(static_cast<unsigned char>(y));
         });
}

// A file the Windows profile service reads as Unicode: UTF-16 with its byte order mark.
std::optional<std::string> Utf8FromUtf16File(std::string_view bytes) {
  const bool littleEndian = bytes.starts_with("\xFF\xFE");
  if (!littleEndian && !bytes.starts_with("\xFE\xFF")) return std::nullopt;
  bytes.remove_prefix(2);
  const auto unit = [&](std::size_t i) {
    const auto low = static_cast<unsigned char>(bytes[i + (littleEndian ? 0 : 1)]);
    const auto high = static_cast<unsigned char>(bytes[i + (littleEndian ? 1 : 0)]);
    return static_cast<char32_t>(high << 8 | low);
  };
  std::string utf8;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | c >> 6);
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | c >> 12);
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | c >> 18);
      utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

// The file's text as the program keeps settings (Windows-1251) and, for a Unicode file, also
// as the file wrote it (UTF-8), for the values that go to the client unchanged.
struct ProfileText {
  std::string cp1251;
  std::optional<std::string> utf8;
};

ProfileText DecodeProfileFile(std::string bytes) {
  constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
  if (std::optional<std::string> utf8 = Utf8FromUtf16File(bytes)) return {Cp1251FromUtf8(*utf8), std::move(utf8)};
  if (bytes.starts_with(utf8Bom)) bytes.erase(0, utf8Bom.size());
  const bool plainAscii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A file written on Linux is UTF-8; Windows-1251 text is almost never valid UTF-8.
  if (!plainAscii && IsValidUtf8(bytes)) return {Cp1251FromUtf8(bytes), bytes};
  return {std::move(bytes), std::nullopt};
}

// The bytes of a regular file. Opened without waiting (a FIFO would hold the open until someone
// writes to it) and checked before anything is read, so that a FIFO, a device or a folder is
// refused at once. errno says why when there are none; ENODEV: no regular file.
std::optional<std::string> RegularFileBytes(const std::string& pathUtf8) {
  const int fd = ::open(pathUtf8.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    errno = ENODEV;
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      const int error = errno;
      ::close(fd);
      if (got < 0) {
        errno = error;
        return std::nullopt;
      }
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// The text of the file, or nothing when it cannot be read.
std::optional<ProfileText> ReadProfileFile(const std::string& pathUtf8, bool* notRegular = nullptr) {
  std::optional<std::string> bytes = RegularFileBytes(pathUtf8);
  if (!bytes) {
    if (notRegular) *notRegular = errno == ENODEV;
    return std::nullopt;
  }
  return DecodeProfileFile(std::move(*bytes));
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string_view> SectionName(std::string_view line) {
  if (!line.starts_with('[')) return std::nullopt;
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trimmed(line.substr(1, close - 1));
}

// The first `count` characters: bytes of Windows-1251, or whole UTF-8 sequences.
std::string_view FirstCharacters(std::string_view text, std::size_t count, bool utf8) {
  if (!utf8) return text.substr(0, count);
  std::size_t end = 0;
  for (std::size_t characters = 0; end < text.size() && characters < count; ++characters) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

std::string ValueText(std::string_view raw, bool utf8) {
  std::string_view value = Trimmed(raw);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(FirstCharacters(value, MaxValueLength, utf8));
}

// Only the first section of that name is searched, and the first key of that name in it wins.
std::string LookUp(std::string_view text, std::string_view section, std::string_view key, bool utf8 = false) {
  const std::string_view wantedSection = Trimmed(section);
  const std::string_view wantedKey = Trimmed(key);
  bool inSection = false;
  for (const std::string_view rawLine : Lines(text)) {
    const std::string_view line = Trimmed(rawLine);
    if (const auto name = SectionName(line)) {
      if (inSection) return {};
      inSection = SameName(*name, wantedSection);
      continue;
    }
    if (!inSection || line.empty() || line.front() == ';') continue;
    const std::size_t equals = line.find('=');
    const std::string_view name = Trimmed(line.substr(0, equals));
    if (!SameName(name, wantedKey)) continue;
    return equals == std::string_view::npos ? std::string() : ValueText(line.substr(equals + 1), utf8);
  }
  return {};
}

std::string SystemErrorText(int error) { return std::strerror(error); }

bool HasSection(std::string_view text, std::string_view section) {
  for (const std::string_view rawLine : Lines(text)) {
    const auto name = SectionName(Trimmed(rawLine));
    if (name && SameName(*name, section)) return true;
  }
  return false;
}

// What the last read found, for the values that reach the client and for messages.
struct LastRead {
  std::string path;
  bool fileRead = false;
  bool notRegular = false;  // a FIFO, device or folder at the path
  bool optionsSection = false;
  // Windows-1251 value -> the value in the file's own characters (UTF-8).
  std::vector<std::pair<std::string, std::string>> inFileCharacters;
};

LastRead& Last() {
  static LastRead last;
  return last;
}

// The value of `key` as Windows-1251, remembering its UTF-8 form from a Unicode file.
std::string ReadKeepingFileCharacters(const ProfileText& text, std::string_view key) {
  std::string value = LookUp(text.cp1251, "options", key);
  if (text.utf8) Last().inFileCharacters.emplace_back(value, LookUp(*text.utf8, "options", key, true));
  return value;
}

}  // namespace

// The kernel names the running file with every link resolved, so a program started through its
// link on PATH (/usr/bin/lpu-report) finds the folder it really lies in (/opt/lpu-report). A file
// replaced while it runs (an upgrade) is named "<path> (deleted)", which keeps its folder.
std::string ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error).string();
  return exe.parent_path().string();
}

std::string DefaultSettingsPath() { return (std::filesystem::path(ExecutableDirectory()) / "Reg.INI").string(); }

std::string ReadProfileString(const std::string& iniPathUtf8, const std::string& section, const std::string& key) {
  const std::optional<ProfileText> text = ReadProfileFile(iniPathUtf8);
  return text ? LookUp(text->cp1251, section, key) : std::string();
}

void ReadSettingsFrom(const std::string& iniPathUtf8) {
  MainDbPath.clear();
  SecondDbPath.clear();
  LabDbPath.clear();
  SettingsUser.clear();
  SettingsRole.clear();
  PasswordFilePath.clear();
  Last() = LastRead{};
  Last().path = iniPathUtf8;
  const std::optional<ProfileText> text = ReadProfileFile(iniPathUtf8, &Last().notRegular);
  if (!text) return;
  Last().fileRead = true;
  Last().optionsSection = HasSection(text->cp1251, "options");
  MainDbPath = ReadKeepingFileCharacters(*text, "DBPath");
  SecondDbPath = ReadKeepingFileCharacters(*text, "DBPath2");
  LabDbPath = ReadKeepingFileCharacters(*text, "DBPath_Lab");
  SettingsUser = LookUp(text->cp1251, "options", "DBUser");
  SettingsRole = LookUp(text->cp1251, "options", "DBRole");
  PasswordFilePath = ReadKeepingFileCharacters(*text, "DBPasswordFile");
}

std::string SettingInFileCharacters(const std::string& settingCp1251) {
  for (const auto& [cp1251, original] : Last().inFileCharacters)
    if (cp1251 == settingCp1251) return original;
  return Utf8FromCp1251(settingCp1251);
}

std::string MissingMainDatabaseReason() {
  const LastRead& last = Last();
  if (last.path.empty()) return say::Tr(LPU_TEXT("settings", "no settings file was read"));
  if (last.notRegular)
    return say::Format(LPU_TEXT("settings", "the settings file \"%1\" is not a regular file"), {last.path});
  if (!last.fileRead) return say::Format(LPU_TEXT("settings", "there is no settings file \"%1\""), {last.path});
  if (!last.optionsSection)
    return say::Format(LPU_TEXT("settings", "the settings file \"%1\" has no section [options] with DBPath"),
                       {last.path});
  return say::Format(LPU_TEXT("settings", "the settings file \"%1\" has no DBPath in [options]"), {last.path});
}

void ReadSettings() { ReadSettingsFrom(DefaultSettingsPath()); }

std::optional<std::string> ReadPasswordFile(const std::string& passwordFilePathCp1251) {
  if (passwordFilePathCp1251.empty()) return std::nullopt;
  const std::string path = SettingInFileCharacters(passwordFilePathCp1251);
  // Each fault on its own: the server would only say that the user name and password are not
  // defined. The password itself is never part of a text.
  const auto fault = [&path](say::Text text, const std::string& detail = {}) {
    return std::runtime_error(say::Format(text, {path, detail}));
  };
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    throw fault(LPU_TEXT("settings", "cannot read the password file \"%1\" (DBPasswordFile): %2"),
                SystemErrorText(errno));
  if (S_ISDIR(status.st_mode))
    throw fault(LPU_TEXT("settings",
                         "the password file \"%1\" (DBPasswordFile) is a folder, not a regular file; name a file whose "
                         "first line is the password"));
  if (!S_ISREG(status.st_mode))
    throw fault(LPU_TEXT("settings",
                         "the password file \"%1\" (DBPasswordFile) is not a regular file (a device or a FIFO); name a "
                         "file whose first line is the password"));
  if ((status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(status.st_mode & 0777));
    throw fault(LPU_TEXT("settings",
                         "the password file \"%1\" may be read by other users (mode %2); leave it to its owner only: "
                         "chmod 600 \"%1\""),
                mode);
  }
  const std::optional<std::string> bytes = RegularFileBytes(path);
  if (!bytes) {
    const int error = errno;
    if (error == ENODEV)
      throw fault(LPU_TEXT("settings",
                           "the password file \"%1\" (DBPasswordFile) is not a regular file (a device or a FIFO); name "
                           "a file whose first line is the password"));
    if (error == EACCES)
      throw fault(LPU_TEXT("settings",
                           "the password file \"%1\" cannot be read by the user who runs the program (%2); it must "
                           "belong to that user and be readable by its owner only (chmod 600)"),
                  SystemErrorText(error));
    throw fault(LPU_TEXT("settings", "cannot read the password file \"%1\" (DBPasswordFile): %2"),
                SystemErrorText(error));
  }
  std::string password = bytes->substr(0, bytes->find('\n'));
  if (password.starts_with("\xFF\xFE") || password.starts_with("\xFE\xFF"))
    throw fault(LPU_TEXT(
        "settings",
        "the password file \"%1\" is in UTF-16; save it as plain text (UTF-8), the password on its first line"));
  // An editor's byte order mark is no part of the password.
  if (password.starts_with("\xEF\xBB\xBF")) password.erase(0, 3);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty())
    throw fault(LPU_TEXT(
        "settings",
        "the password file \"%1\" has no password: its first line is empty; put the password on the first line"));
  return password;
}
