#pragma once
// The connections of the start-up sequence, shared by the main window and the export tool.
#include <array>
#include <string>

class TDMv;
class TIBDatabase;

// The three connections with the settings that name them, in the start-up order.
struct ConfiguredConnection {
  TIBDatabase& database;
  const std::string& setting;  // Windows-1251; empty when not configured
  const char* key;             // DBPath, DBPath2, DBPath_Lab
};
std::array<ConfiguredConnection, 3> ConfiguredConnections(TDMv& dm);

// The name the client library takes for a database setting: the settings hold Windows-1251,
// the client takes a file name in the process's encoding (UTF-8), in the characters the
// settings file itself holds (see SettingInFileCharacters).
std::string ClientDatabaseName(const std::string& settingCp1251);

// In the start-up order and without a login prompt: IBDatabase1 with MainDbPath, then
// IBDatabase2 with SecondDbPath and IBDatabase3 with LabDbPath when those are set. The first
// failure is raised (an EDatabaseError); the connections made before it stay connected.
// A server that did not answer within the connect timeout says so; an empty MainDbPath says
// why the settings gave none.
void ConnectConfiguredDatabases(TDMv& dm);

// The main connection alone (the window's second attempt); its failure names the setting and
// the database: DBPath "name": the reason.
void ConnectMainDatabase(TDMv& dm);

class TIBDatabase;

// A lost connection made again: closed (quick: the client has let it go) and connected with
// its setting. When that fails, the error says the server cannot be reached and what to check.
void Reconnect(TIBDatabase& database, const std::string& settingCp1251, const char* key);

// For an error that says a connection was lost: its text with the database named, found among
// the configured connections as the one that failed under the call (no probe: a frozen server
// would hold it)
//   The connection to the database DBPath2 "name" was lost: the client's text
// and for a call that got no answer within its bound (EIBServerNoAnswer)
//   The database server of DBPath2 "name" did not answer within 600 s, so the wait was ended ...
// else empty text.
std::string LostConnectionText(TDMv& dm, const std::exception& error);

// Refuses a report whose DBPath2 names the database that DBPath names, which would list every
// stay and examination twice: the same file under another spelling (a link, "..", another
// mount of it), or the same server, port and path. Throws std::runtime_error naming both
// settings; nothing when DBPath2 is empty or names another database.
void RefuseTheSameDatabaseTwice();
