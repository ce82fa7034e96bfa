#include "Settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

std::string ToCp1251(std::string bytes) {
  constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";
  if (bytes.starts_with(utf8Bom)) return Cp1251FromUtf8(std::string_view(bytes).substr(utf8Bom.size()));
  const bool plainAscii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A file written on Linux is UTF-8; Windows-1251 text is almost never valid UTF-8.
  if (!plainAscii && IsValidUtf8(bytes)) return Cp1251FromUtf8(bytes);
  return bytes;
}

// The text of the file as Windows-1251, or nothing when it cannot be read.
std::optional<std::string> ReadProfileFile(const std::string& pathUtf8) {
  std::ifstream in(pathUtf8, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return ToCp1251(std::move(bytes));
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

std::string ValueText(std::string_view raw) {
  std::string_view value = Trimmed(raw);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, MaxValueLength));
}

// Only the first section of that name is searched, and the first key of that name in it wins.
std::string LookUp(std::string_view text, std::string_view section, std::string_view key) {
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
    return equals == std::string_view::npos ? std::string() : ValueText(line.substr(equals + 1));
  }
  return {};
}

std::string SystemErrorText(int error) { return std::strerror(error); }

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
  const std::optional<std::string> text = ReadProfileFile(iniPathUtf8);
  return text ? LookUp(*text, section, key) : std::string();
}

void ReadSettingsFrom(const std::string& iniPathUtf8) {
  MainDbPath.clear();
  SecondDbPath.clear();
  LabDbPath.clear();
  SettingsUser.clear();
  SettingsRole.clear();
  PasswordFilePath.clear();
  const std::optional<std::string> text = ReadProfileFile(iniPathUtf8);
  if (!text) return;
  MainDbPath = LookUp(*text, "options", "DBPath");
  SecondDbPath = LookUp(*text, "options", "DBPath2");
  LabDbPath = LookUp(*text, "options", "DBPath_Lab");
  SettingsUser = LookUp(*text, "options", "DBUser");
  SettingsRole = LookUp(*text, "options", "DBRole");
  PasswordFilePath = LookUp(*text, "options", "DBPasswordFile");
}

void ReadSettings() { ReadSettingsFrom(DefaultSettingsPath()); }

std::optional<std::string> ReadPasswordFile(const std::string& passwordFilePathCp1251) {
  if (passwordFilePathCp1251.empty()) return std::nullopt;
  const std::string path = Utf8FromCp1251(passwordFilePathCp1251);
  const std::string quoted = "\xC2\xAB" + path + "\xC2\xBB";
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw std::runtime_error("Не удалось прочитать файл пароля " + quoted + ": " + SystemErrorText(errno));
  }
  if ((status.st_mode & 077) != 0) {
    throw std::runtime_error("Файл пароля " + quoted +
                             " доступен другим пользователям; оставьте права на него только владельцу (chmod 600)");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Не удалось прочитать файл пароля " + quoted + ": " + SystemErrorText(errno));
  std::string password;
  std::getline(in, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}
