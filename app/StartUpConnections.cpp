#include "StartUpConnections.h"

#include "DMod.h"
#include "Encoding.h"
#include "Globals.h"

namespace {
void ConnectWithoutPrompt(TIBDatabase& database, const std::string& settingCp1251) {
  database.LoginPrompt = false;
  database.SetDatabaseName(ClientDatabaseName(settingCp1251));
  database.SetConnected(true);
}
}  // namespace

std::string ClientDatabaseName(const std::string& settingCp1251) { return Utf8FromCp1251(settingCp1251); }

void ConnectConfiguredDatabases(TDMv& dm) {
  ConnectWithoutPrompt(dm.IBDatabase1, MainDbPath);
  dm.IBDatabase2.LoginPrompt = false;
  if (!SecondDbPath.empty()) ConnectWithoutPrompt(dm.IBDatabase2, SecondDbPath);
  if (!LabDbPath.empty()) ConnectWithoutPrompt(dm.IBDatabase3, LabDbPath);
}
