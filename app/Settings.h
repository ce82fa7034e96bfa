#pragma once
// Reg.INI beside the executable, read by the rules of the Windows private-profile service.
#include <optional>
#include <string>

// The folder of the running executable (UTF-8 on this system).
std::string ExecutableDirectory();

// Fills MainDbPath, SecondDbPath, LabDbPath, SettingsUser, SettingsRole (and PasswordFilePath)
// from the section "options" of Reg.INI beside the executable. Never fails.
void ReadSettings();
// The same from a given file; for the export tool's --settings and for tests.
void ReadSettingsFrom(const std::string& iniPathUtf8);

// The file name or database name a setting holds, as UTF-8 in the characters of the settings
// file: a UTF-8 or UTF-16 file may hold characters that Windows-1251 has not ("Müller"),
// which the Windows-1251 setting keeps only as '?'. For a value the last read did not give,
// the setting itself made UTF-8.
std::string SettingInFileCharacters(const std::string& settingCp1251);

// Why the last read gave no DBPath, for the message of the failed main connection: no file,
// no section [options], or no DBPath in it.
std::string MissingMainDatabaseReason();

// One value by the private-profile rules: case-blind names, blanks trimmed, one pair of
// enclosing quotes removed, the first matching section and key, at most 2047 characters,
// empty text when missing. The result is Windows-1251 (a UTF-8 or UTF-16 file is converted).
std::string ReadProfileString(const std::string& iniPathUtf8, const std::string& section, const std::string& key);

// Reg.INI beside the executable.
std::string DefaultSettingsPath();

// The connections' password from the file that DBPasswordFile names (Windows-1251 path, as
// the settings hold it): its first line. None when no file is named. Throws
// std::runtime_error, with a text that says what is wrong, when the file cannot be read or
// when its group or others may read it.
std::optional<std::string> ReadPasswordFile(const std::string& passwordFilePathCp1251);
