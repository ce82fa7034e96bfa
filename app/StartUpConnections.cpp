#include "StartUpConnections.h"

#include <chrono>
#include <exception>

#include "DMod.h"
#include "Encoding.h"
#include "FirebirdClient.h"
#include "Globals.h"
#include "Settings.h"

namespace {

// A refusal comes at once; an error only after the whole timeout means the server said nothing.
[[noreturn]] void RaiseConnectFailure(const EIBInterBaseError& error, std::chrono::steady_clock::duration waited) {
  if (waited < std::chrono::seconds(ConnectTimeoutSeconds) - std::chrono::milliseconds(500)) throw error;
  throw EIBInterBaseError("The database server did not answer within " + std::to_string(ConnectTimeoutSeconds) +
                              " s (" + error.what() + ")",
                          error.SQLCode(), error.IBErrorCode());
}

void ConnectWithoutPrompt(TIBDatabase& database, const std::string& settingCp1251) {
  database.LoginPrompt = false;
  database.SetDatabaseName(ClientDatabaseName(settingCp1251));
  if (database.Connected()) return;
  const auto start = std::chrono::steady_clock::now();
  try {
    database.SetConnected(true);
  } catch (const EIBInterBaseError& error) {
    RaiseConnectFailure(error, std::chrono::steady_clock::now() - start);
  }
}

bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// Without a name the layer could only say that it is missing; the settings can say why.
void ConnectMain(TDMv& dm) {
  if (Blank(MainDbPath) && !dm.IBDatabase1.Connected()) {
    dm.IBDatabase1.LoginPrompt = false;
    dm.IBDatabase1.SetDatabaseName(MainDbPath);
    throw EIBClientError(std::string(ibx_text::DatabaseNameMissing) + ": " + MissingMainDatabaseReason());
  }
  ConnectWithoutPrompt(dm.IBDatabase1, MainDbPath);
}

}  // namespace

std::string ClientDatabaseName(const std::string& settingCp1251) { return SettingInFileCharacters(settingCp1251); }

void ConnectConfiguredDatabases(TDMv& dm) {
  ConnectMain(dm);
  dm.IBDatabase2.LoginPrompt = false;
  if (!SecondDbPath.empty()) ConnectWithoutPrompt(dm.IBDatabase2, SecondDbPath);
  if (!LabDbPath.empty()) ConnectWithoutPrompt(dm.IBDatabase3, LabDbPath);
}

void ConnectMainDatabase(TDMv& dm) {
  try {
    ConnectMain(dm);
  } catch (const EIBInterBaseError& error) {
    throw EIBInterBaseError("DBPath \"" + ClientDatabaseName(MainDbPath) + "\": " + error.what(), error.SQLCode(),
                            error.IBErrorCode());
  }
}

namespace {

// One transaction started and rolled back: a lost connection fails it.
bool Answers(TIBDatabase& database) {
  if (!database.Connected()) return true;
  try {
    TIBTransaction probe;
    probe.SetDefaultDatabase(&database);
    probe.StartTransaction();
    probe.Rollback();
    return true;
  } catch (const EDatabaseError&) {
    return false;
  }
}

}  // namespace

std::string LostConnectionText(TDMv& dm, const std::exception& error) {
  const auto* clientError = dynamic_cast<const EIBInterBaseError*>(&error);
  if (!clientError || !IsNetworkError(clientError->IBErrorCode())) return {};
  const struct {
    TIBDatabase& database;
    const std::string& setting;
    const char* key;
  } connections[] = {{dm.IBDatabase1, MainDbPath, "DBPath"},
                     {dm.IBDatabase2, SecondDbPath, "DBPath2"},
                     {dm.IBDatabase3, LabDbPath, "DBPath_Lab"}};
  for (const auto& connection : connections) {
    if (connection.setting.empty() || Answers(connection.database)) continue;
    return std::string("The connection to the database ") + connection.key + " \"" +
           ClientDatabaseName(connection.setting) + "\" was lost: " + error.what();
  }
  return {};
}
