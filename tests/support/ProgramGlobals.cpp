/*
 * Copies the program-wide values into members on construction and hands them back on destruction,
 * so changes made in between do not last. Both lists must name the same values: one that is
 * missing from either keeps what the test left in it.
 */
#include "ProgramGlobals.h"

namespace lpu_test {

ProgramGlobalsGuard::ProgramGlobalsGuard()
    : mainDbPath_(MainDbPath),
      secondDbPath_(SecondDbPath),
      labDbPath_(LabDbPath),
      settingsUser_(SettingsUser),
      settingsRole_(SettingsRole),
      passwordFilePath_(PasswordFilePath),
      lpuFullName_(LpuFullName),
      sourceLpuName_(SourceLpuName),
      diagKods_(DiagKods),
      diagNames_(DiagNames),
      periodFrom_(PeriodFrom),
      periodTo_(PeriodTo) {}

ProgramGlobalsGuard::~ProgramGlobalsGuard() {
  // Swaps, not copies: nothing here can throw from a destructor.
  MainDbPath.swap(mainDbPath_);
  SecondDbPath.swap(secondDbPath_);
  LabDbPath.swap(labDbPath_);
  SettingsUser.swap(settingsUser_);
  SettingsRole.swap(settingsRole_);
  PasswordFilePath.swap(passwordFilePath_);
  LpuFullName.swap(lpuFullName_);
  SourceLpuName.swap(sourceLpuName_);
  DiagKods.swap(diagKods_);
  DiagNames.swap(diagNames_);
  PeriodFrom = periodFrom_;
  PeriodTo = periodTo_;
}

}  // namespace lpu_test
