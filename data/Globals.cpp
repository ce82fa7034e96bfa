/*
 * Gives the globals declared in the header their storage; other units link to these definitions.
 */
#include "Globals.h"

std::string MainDbPath;
std::string SecondDbPath;
std::string LabDbPath;
std::string SettingsUser;
std::string SettingsRole;
std::string PasswordFilePath;
std::string LpuFullName;
TDate PeriodFrom = 0;
TDate PeriodTo = 0;
std::string SourceLpuName;
std::string DiagKods;
std::string DiagNames;
