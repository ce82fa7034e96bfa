#include "StartUpConnections.h"

#include <array>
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

void Reconnect(TIBDatabase& database, const std::string& settingCp1251, const char* key) {
  try {
    database.Close();
  } catch (const EDatabaseError&) {
    // Lost already: nothing of it is left to end.
  }
  try {
    ConnectWithoutPrompt(database, settingCp1251);
  } catch (const EIBInterBaseError& error) {
    throw EIBClientError(std::string("The database server of ") + key + " \"" + ClientDatabaseName(settingCp1251) +
                         "\" cannot be reached (" + error.what() +
                         "); check that the server is running, that this computer reaches it over the network, "
                         "and the name in the settings");
  }
}

namespace {

struct ConfiguredConnection {
  TIBDatabase& database;
  const std::string& setting;
  const char* key;
};

std::array<ConfiguredConnection, 3> ConfiguredConnections(TDMv& dm) {
  return {{{dm.IBDatabase1, MainDbPath, "DBPath"},
           {dm.IBDatabase2, SecondDbPath, "DBPath2"},
           {dm.IBDatabase3, LabDbPath, "DBPath_Lab"}}};
}

}  // namespace

std::string LostConnectionText(TDMv& dm, const std::exception& error) {
  const auto* clientError = dynamic_cast<const EIBInterBaseError*>(&error);
  if (!clientError || !IsNetworkError(clientError->IBErrorCode())) return {};
  if (const auto* noAnswer = dynamic_cast<const EIBServerNoAnswer*>(&error)) {
    for (const auto& connection : ConfiguredConnections(dm)) {
      if (connection.setting.empty() || connection.database.DatabaseName() != noAnswer->DatabaseName()) continue;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(noAnswer->Wait() + std::chrono::milliseconds(999));
      return std::string("The database server of ") + connection.key + " \"" + ClientDatabaseName(connection.setting) +
             "\" did not answer within " + std::to_string(seconds.count()) +
             " s, so the wait was ended and the connection closed; check that the server is running and reachable";
    }
  }
  // The connection that failed under the call knows it: no probe, which a frozen server
  // would hold for the whole bound.
  for (const auto& connection : ConfiguredConnections(dm)) {
    if (connection.setting.empty() || !connection.database.Lost()) continue;
    return std::string("The connection to the database ") + connection.key + " \"" +
           ClientDatabaseName(connection.setting) + "\" was lost: " + error.what();
  }
  return {};
}
