/*
 * Connects the program's databases from the settings, turns connection failures into texts that
 * name the setting at fault, and detects when two settings lead to one database. The connecting
 * functions pass through ConnectWithoutPrompt, which converts the setting to the client's form and
 * tells a refusal from a server's silence by the time waited. The settings are globals, so they
 * must have been read before these functions are called. The second half reduces a database name
 * to a server and path, or to a real file path, so that different spellings can be compared.
 */
#include "StartUpConnections.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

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
  // Half a second of slack, as the client may give up slightly before the full timeout: with a
  // limit of 10 s, an error after 9.5 s or more counts as no answer, an earlier one as a refusal
  // that gets advice.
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
  // An open connection is kept, so a repeated attempt goes on to the databases that are not
  // connected yet.
  if (database.Connected()) return;
  // Checked before the clock starts, so its time does not count towards the wait that
  // RaiseConnectFailure judges.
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
  // A name of blanks only counts as missing here.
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
  // The prompt is turned off even when no second database is set, in case something connects it
  // later.
  dm.IBDatabase2.LoginPrompt = false;
  if (!SecondDbPath.empty()) ConnectWithoutPrompt(dm.IBDatabase2, "DBPath2", SecondDbPath);
  if (!LabDbPath.empty()) ConnectWithoutPrompt(dm.IBDatabase3, "DBPath_Lab", LabDbPath);
}

void ConnectMainDatabase(TDMv& dm) {
  try {
    ConnectMain(dm);
  } catch (const EIBInterBaseError& error) {
    // The caught error is handed on beside the new text, so the type that callers catch stays the
    // same.
    throw EIBInterBaseError("DBPath \"" + ClientDatabaseName(MainDbPath) + "\": " + error.what(), error);
  }
}

void Reconnect(TIBDatabase& database, const std::string& settingCp1251, const char* key) {
  try {
    database.Close();
  } catch (const EDatabaseError&) {
    // Lost already: nothing of it is left to end.
  }
  try {
    ConnectWithoutPrompt(database, key, settingCp1251);
  } catch (const EIBInterBaseError& error) {
    // Only client errors from the new attempt are reworded; other exceptions pass through as they
    // are.
    throw EIBClientError(say::Format(
        LPU_TEXT("connections", "The database server of %1 \"%2\" cannot be reached (%3); check that the server is "
                                "running, that this computer reaches it over the network, and the name in the "
                                "settings"),
        {key, ClientDatabaseName(settingCp1251), error.what()}));
  }
}

std::array<ConfiguredConnection, 3> ConfiguredConnections(TDMv& dm) {
  // The entries refer to the databases in dm and to the global settings rather than copying them,
  // so dm must outlive the array and a setting read again shows through it.
  return {{{dm.IBDatabase1, MainDbPath, "DBPath"},
           {dm.IBDatabase2, SecondDbPath, "DBPath2"},
           {dm.IBDatabase3, LabDbPath, "DBPath_Lab"}}};
}

std::string LostConnectionText(TDMv& dm, const std::exception& error) {
  const auto* clientError = dynamic_cast<const EIBInterBaseError*>(&error);
  // Empty text tells the caller that the error is not about a lost connection, so its own text
  // should be used.
  if (!clientError || !IsNetworkError(clientError->IBErrorCode())) return {};
  if (const auto* noAnswer = dynamic_cast<const EIBServerNoAnswer*>(&error)) {
    for (const auto& connection : ConfiguredConnections(dm)) {
      // The error carries the client's database name, so it is compared with the name the
      // connection holds, not with the Windows-1251 setting. If none matches, the search for a
      // lost connection below still runs.
      if (connection.setting.empty() || connection.database.DatabaseName() != noAnswer->DatabaseName()) continue;
      // Rounded up to whole seconds: a wait of 1200 ms becomes 2199 and is reported as 2 s, while
      // exactly 600 s stays 600.
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(noAnswer->Wait() + std::chrono::milliseconds(999));
      return say::Format(LPU_TEXT("connections", "The database server of %1 \"%2\" did not answer within %3 s, so "
                                                 "the wait was ended and the connection closed; check that the "
                                                 "server is running and reachable"),
                         {connection.key, ClientDatabaseName(connection.setting), std::to_string(seconds.count())});
    }
  }
  // The connection that failed under the call knows it: no probe, which a frozen server
  // would hold for the whole bound.
  for (const auto& connection : ConfiguredConnections(dm)) {
    // If several connections are lost, the first in start-up order is named.
    if (connection.setting.empty() || !connection.database.Lost()) continue;
    return say::Format(LPU_TEXT("connections", "The connection to the database %1 \"%2\" was lost: %3"),
                       {connection.key, ClientDatabaseName(connection.setting), error.what()});
  }
  return {};
}

namespace {

// Where a database name leads: a file opened by the embedded engine, or a path on a server.
struct DatabasePlace {
  bool onServer = false;
  std::string server;  // host, lower case, and port: "fbserver/3050"
  std::string path;    // a server's path as given (normalised), or the file's real path
};

std::string Lower(std::string text) {
  // Taken as unsigned char because tolower is undefined for negative values, which bytes of UTF-8
  // text would be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "host/port" or "host" (the default port), as one text.
std::string ServerOf(const std::string& hostAndPort, char portSeparator) {
  const std::size_t separator = hostAndPort.find(portSeparator);
  const std::string host = Lower(hostAndPort.substr(0, separator));
  std::string port = separator == std::string::npos ? std::string() : Lower(hostAndPort.substr(separator + 1));
  // gds_db is the service name of Firebird's standard port, so "FBServer", "fbserver/gds_db" and
  // "fbserver/3050" all become "fbserver/3050".
  if (port.empty() || port == "gds_db") port = "3050";
  return host + "/" + port;
}

// The client's forms: "inet://host[:port]/path", "host[/port]:path", else a file.
DatabasePlace PlaceOf(const std::string& name) {
  namespace fs = std::filesystem;
  DatabasePlace place;
  for (const char* scheme : {"inet://", "inet4://", "inet6://"}) {
    // The scheme is matched without regard to case, and the three count as the same route to a
    // server.
    if (Lower(name.substr(0, std::char_traits<char>::length(scheme))) != scheme) continue;
    const std::string rest = name.substr(std::char_traits<char>::length(scheme));
    const std::size_t slash = rest.find('/');
    place.onServer = true;
    place.server = ServerOf(rest.substr(0, slash), ':');
    place.path = slash == std::string::npos ? std::string() : fs::path(rest.substr(slash + 1)).lexically_normal().string();
    return place;
  }
  // As the client reads a name: a colon after the first character ends the server part.
  const std::size_t colon = name.find(':');
  place.onServer = colon != std::string::npos && colon > 0;
  if (place.onServer) {
    place.server = ServerOf(name.substr(0, colon), '/');
    place.path = fs::path(name.substr(colon + 1)).lexically_normal().string();
    return place;
  }
  std::error_code error;
  // weakly_canonical resolves links in the part of the path that exists and accepts a missing
  // rest, so a file not there yet still gets a comparable path.
  const fs::path real = fs::weakly_canonical(fs::absolute(name, error), error);
  place.path = error ? fs::path(name).lexically_normal().string() : real.string();
  return place;
}

bool SameDatabase(const std::string& first, const std::string& second) {
  const DatabasePlace a = PlaceOf(first), b = PlaceOf(second);
  if (a.onServer != b.onServer) return false;
  // Paths on a server are compared as text with case kept, since links there cannot be resolved
  // from this computer.
  if (a.onServer) return a.server == b.server && a.path == b.path;
  // equivalent reports an error for files it cannot examine; the resolved paths then decide.
  std::error_code error;
  // One file under two real paths (a hard link, a second mount) is still one database.
  if (std::filesystem::equivalent(first, second, error) && !error) return true;
  return a.path == b.path;
}

}  // namespace

void RefuseTheSameDatabaseTwice() {
  if (SecondDbPath.empty()) return;
  // Both names are compared in the form the client opens, because the file checks need real file
  // names in UTF-8.
  const std::string main = ClientDatabaseName(MainDbPath);
  const std::string second = ClientDatabaseName(SecondDbPath);
  if (!SameDatabase(main, second)) return;
  throw std::runtime_error(say::Format(
      LPU_TEXT("connections", "DBPath2 \"%1\" names the same database as DBPath \"%2\": the report would list its "
                              "stays and examinations twice; name the second database in DBPath2, or leave DBPath2 "
                              "empty"),
      {second, main}));
}
