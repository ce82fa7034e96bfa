#pragma once
// Program-wide values, one instance each, empty or 0 at start. Text is Windows-1251.
#include <string>

#include "DateText.h"

extern std::string MainDbPath;
extern std::string SecondDbPath;
extern std::string LabDbPath;
extern std::string SettingsUser;
extern std::string SettingsRole;
// Optional: a file that holds the connections' password (see app/Settings.h).
extern std::string PasswordFilePath;

extern std::string LpuFullName;

extern TDate PeriodFrom;
extern TDate PeriodTo;

extern std::string SourceLpuName;
extern std::string DiagKods;
extern std::string DiagNames;
