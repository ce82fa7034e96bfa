#pragma once
// Making databases and running SQL scripts: for the demo maker and the tests.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class FirebirdClient;
class TIBDatabase;

struct CreateDatabaseOptions {
  int dialect = 3;
  int pageSize = 8192;
  // Needed only for a server ("host/port:path"); none: the client takes ISC_USER/ISC_PASSWORD.
  std::string user = "SYSDBA";
  std::optional<std::string> password;
  // Off makes filling a large database many times faster; a demo or test file needs no more.
  bool forcedWrites = true;
};

// Makes an empty database with the default character set WIN1251 and detaches from it.
// EIBInterBaseError with the client's text when it cannot (for example, the file exists).
void CreateDatabase(FirebirdClient& client, const std::string& path, const CreateDatabaseOptions& options = {});

// The statements of a script: separated by the terminator (';', changed by "SET TERM x ;")
// at a line end; lines starting with "--" are skipped. Statements are returned as written.
std::vector<std::string> SplitScript(std::string_view script);

// Runs a UTF-8 script on an attached connection in one transaction of its own and commits it.
// The text is converted to Windows-1251 first. Definitions are committed as they are made,
// so that later statements of the script can use them. On a failure the rest is rolled
// back and the error names the statement.
void ExecuteScript(TIBDatabase& database, std::string_view utf8Script);
