/*
 * Turns database failures into text a user can act on. One check runs on a database name and
 * throws before a folder, FIFO or device is taken for a database; another rewords the error of a
 * failed connect. For later errors, a lost connection is considered first, then a missing table,
 * which is looked up in the system tables of the connected databases.
 */
#include "ConnectionAdvice.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "DMod.h"
#include "DatabaseError.h"
#include "FirebirdClient.h"
#include "Say.h"
#include "StartUpConnections.h"

namespace {

// "host:path", "host/port:path" and "inet://..." go to a server; anything else is a file.
bool NamesALocalFile(const std::string& name) {
  // A leading slash decides before the colon does: "/data/a:b.fdb" is a file, "srv:/data/a.fdb" is
  // not. An empty name counts as no file.
  return !name.empty() && (name.front() == '/' || name.find(':') == std::string::npos);
}

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char above 127 may be, hence the
  // unsigned char parameter.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Whether the connection's database has a table of that name (system tables hold names in
// upper case, padded with blanks).
bool HasTable(TIBDatabase& database, const std::string& table) {
  TIBTransaction transaction;
  transaction.SetDefaultDatabase(&database);
  transaction.StartTransaction();
  TIBSQL names;
  names.SetDatabase(&database);
  names.SetTransaction(&transaction);
  names.SQL.SetText("select rdb$relation_name from rdb$relations");
  bool found = false;
  for (names.ExecQuery(); !found && !names.Eof(); names.Next()) {
    std::string name = names.Field(0).AsString();
    // For "VISITS  " the last non-blank is at 5, so erasing starts at 6. An all-blank name gives
    // npos, which wraps to 0 and empties the string.
    name.erase(name.find_last_not_of(' ') + 1);
    found = name == table;
  }
  names.Close();
  transaction.Rollback();
  return found;
}

}  // namespace

void RefuseANonFileDatabase(const char* key, const std::string& clientName) {
  if (!NamesALocalFile(clientName)) return;
  struct stat status {};
  // stat follows symbolic links, so a link to a regular file passes. When stat fails for whatever
  // reason, the name is left for the client to judge.
  if (::stat(clientName.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return;
  const say::Text what = S_ISDIR(status.st_mode) ? LPU_TEXT("connections",
                                                            "%1 \"%2\" is a folder, not a database file; %1 must name "
                                                            "a Firebird database file (.fdb) or a server's database")
                         : S_ISFIFO(status.st_mode)
                             ? LPU_TEXT("connections",
                                        "%1 \"%2\" is a FIFO (a named pipe), not a database file; %1 must name a "
                                        "Firebird database file (.fdb) or a server's database")
                             : LPU_TEXT("connections",
                                        "%1 \"%2\" is a device, not a database file; %1 must name a Firebird database "
                                        "file (.fdb) or a server's database");
  throw EIBClientError(say::Format(what, {key, clientName}));
}

EIBInterBaseError AdvisedConnectFailure(const EIBInterBaseError& error, const std::string& clientName) {
  if (!IsDatabaseInUse(error)) return error;
  return EIBInterBaseError(
      say::Format(LPU_TEXT("connections",
                           "the database file \"%1\" is open in another program; an embedded database is opened by one "
                           "program at a time: close the other program, or use a database server for shared use (%2)"),
                  {clientName, error.what()}),
      error);
}

std::string DatabaseErrorAdvice(TDMv& dm, const std::exception& error) {
  if (std::string lost = LostConnectionText(dm, error); !lost.empty()) return lost;
  return MissingTableText(dm, error);
}

std::string MissingTableText(TDMv& dm, const std::exception& error) {
  const auto* clientError = dynamic_cast<const EIBInterBaseError*>(&error);
  // The cast gives null for other exception types. The error's first text argument is taken as the
  // table name, so an error without arguments gets no advice.
  if (!clientError || !IsUnknownTable(*clientError) || clientError->TextArguments().empty()) return {};
  // HasTable compares exactly, so the name must be in upper case before the search.
  const std::string table = Upper(clientError->TextArguments().front());
  for (const auto& connection : ConfiguredConnections(dm)) {
    if (connection.setting.empty() || !connection.database.Connected()) continue;
    try {
      // A database that has the table is passed over; the first connected one without it, in
      // configured order, is named.
      if (HasTable(connection.database, table)) continue;
    } catch (const EDatabaseError&) {
      continue;  // a database that cannot say is not the one to name
    }
    return say::Format(LPU_TEXT("connections",
                                "the database %1 \"%2\" has no table %3: it is not a database of this program's "
                                "schema, or %1 names the wrong database (%4)"),
                       {connection.key, ClientDatabaseName(connection.setting), table, error.what()});
  }
  return {};
}
