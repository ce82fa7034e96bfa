#include "StartUpConnections.h"

#include <chrono>
#include <exception>

#include "ConnectionAdvice.h"
#include "DMod.h"
#include "Encoding.h"
#include "FirebirdClient.h"
#include "Globals.h"
#include "Say.h"
#include "Settings.h"

namespace {

// A refusal comes at once; an error only after the whole timeout means the server said nothing.
[[noreturn]] void RaiseConnectFailure(const EIBInterBaseError& error, std::chrono::steady_clock::duration waited,
                                      const std::string& clientName) {
  if (waited < std::chrono::seconds(ConnectTimeoutSeconds) - std::chrono::milliseconds(500))
    throw AdvisedConnectFailure(error, clientName);
  throw EIBInterBaseError(say::Format(LPU_TEXT("connections", "The database server did not answer within %1 s (%2)"),
                                      {std::to_string(ConnectTimeoutSeconds), error.what()}),
                          error);
}

void ConnectWithoutPrompt(TIBDatabase& database, const char* key, const std::string& settingCp1251) {
  database.LoginPrompt = false;
  const std::string clientName = ClientDatabaseName(settingCp1251);
  database.SetDatabaseName(clientName);
  if (database.Connected()) return;
  RefuseANonFileDatabase(key, clientName);
  const auto start = std::chrono::steady_clock::now();
  try {
    database.SetConnected(true);
  } catch (const EIBInterBaseError& error) {
    RaiseConnectFailure(error, std::chrono::steady_clock::now() - start, clientName);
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
  ConnectWithoutPrompt(dm.IBDatabase1, "DBPath", MainDbPath);
}

}  // namespace

std::string ClientDatabaseName(const std::string& settingCp1251) { return SettingInFileCharacters(settingCp1251); }

void ConnectConfiguredDatabases(TDMv& dm) {
  ConnectMain(dm);
  dm.IBDatabase2.LoginPrompt = false;
  if (!SecondDbPath.empty()) ConnectWithoutPrompt(dm.IBDatabase2, "DBPath2", SecondDbPath);
  if (!LabDbPath.empty()) ConnectWithoutPrompt(dm.IBDatabase3, "DBPath_Lab", LabDbPath);
}

void ConnectMainDatabase(TDMv& dm) {
  try {
    ConnectMain(dm);
  } catch (const EIBInterBaseError& error) {
    throw EIBInterBaseError("DBPath \"" + ClientDatabaseName(MainDbPath) + "\": " + error.what(), error);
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
    return say::Format(LPU_TEXT("connections", "The connection to the database %1 \"%2\" was lost: %3"),
                       {connection.key, ClientDatabaseName(connection.setting), error.what()});
  }
  return {};
}
