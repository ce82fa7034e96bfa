#pragma once
// Helpers for tests on real database files.
//
//   lpu_test::TempDir dir;                                    // removed with its content
//   const std::string path = dir.File("clinic.fdb");
//   lpu_test::MakeDatabase(path, {"data/schema/clinic.sql"}, "insert into ...;");
//   auto db = lpu_test::Connect(path);                        // attached, WIN1251, user sysdba
//
// Tests that need the server register it once per binary and ask it for database names:
//
//   static auto* const server = ::testing::AddGlobalTestEnvironment(new lpu_test::PrivateServer);
//   ...
//   const std::string name = lpu_test::PrivateServer::Instance().MakeDatabase("a.fdb", {}, "create table ...;");
//   auto db = lpu_test::Connect(name, lpu_test::PrivateServer::Instance().Password());
//
// Scripts are UTF-8 (converted to Windows-1251 when run); statements end with ';' at a line
// end, "--" lines are skipped (see data/DatabaseScript.h). Script paths are relative to the
// source tree.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HangBreaker.h"
#include "IBX.h"

namespace lpu_test {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The client library, loaded once for the test binary.
std::shared_ptr<FirebirdClient> Client();

// The content of a file of the source tree.
std::string ReadSourceFile(const std::string& relativePath);

// Makes the database `name` (a file path, or a server's "host/port:path" with a password),
// dialect 3, default character set WIN1251, then runs each script file and then `sql`.
void MakeDatabase(const std::string& name, const std::vector<std::string>& scriptFiles, std::string_view sql = {},
                  const std::optional<std::string>& password = std::nullopt);

// The report fixtures' three databases in `dir`: main.fdb and second.fdb, the clinical schema
// with tests/fixtures/clinic_main.sql and clinic_second.sql; lab.fdb, the laboratory schema
// with tests/fixtures/laboratory_tests.sql.
void MakeFixtureDatabases(const TempDir& dir);

// Connects as the data module does: lc_ctype=WIN1251, sql_role_name=DOK, user_name=sysdba,
// and the password when one is given. Throws the layer's errors.
std::unique_ptr<TIBDatabase> Connect(const std::string& name, const std::optional<std::string>& password = std::nullopt);

// One statement in a transaction of its own on an attached connection, the transaction
// started (with the server's defaults unless `params` are given):
//
//   lpu_test::StartedStatement insert(*database, "insert into t values (1)");
//   insert.sql.ExecQuery();
//   insert.transaction.Commit();
struct StartedStatement {
  StartedStatement(TIBDatabase& database, const std::string& statement, std::vector<std::string> params = {});
  TIBTransaction transaction;
  TIBSQL sql;
};

// Every row of `statement`, each value as text, read in a transaction of its own that is
// committed afterwards.
std::vector<std::vector<std::string>> QueryRows(TIBDatabase& database, const std::string& statement,
                                                std::vector<std::string> params = {});

// A private Firebird server (scripts/firebird-server) on 127.0.0.1 and a free port, started
// before the first test of the binary and stopped after the last.
class PrivateServer : public ::testing::Environment {
 public:
  PrivateServer();
  ~PrivateServer() override;
  void SetUp() override;
  void TearDown() override;
  static PrivateServer& Instance();  // the registered one

  int Port() const { return port_; }
  const std::string& Password() const { return password_; }
  // A file path in a folder the server may write to.
  std::string FilePath(std::string_view fileName) const;
  // The name that reaches `filePath` through the server: "127.0.0.1/PORT:/path".
  std::string DatabaseName(const std::string& filePath) const;
  // Makes a database file for the server from scripts and SQL (as MakeDatabase) and
  // returns its server name.
  std::string MakeDatabase(std::string_view fileName, const std::vector<std::string>& scriptFiles,
                           std::string_view sql = {}) const;
  // Stops and starts the server (for tests of a lost or refused connection).
  void Stop();
  void Start();

 private:
  void RunScript(const char* action) const;
  std::filesystem::path dir_;
  int port_ = 0;
  std::string password_;
  bool running_ = false;
};

// The registered private server stopped with SIGSTOP for the object's life: it still accepts
// connections (the kernel does that) but answers nothing, as a frozen server does. Past
// `thawAfter` it is let go on by itself, so that a wait its bound does not end still ends
// and the test fails on the time instead of hanging (Thawed() says so).
class FrozenServer {
 public:
  explicit FrozenServer(std::chrono::milliseconds thawAfter = std::chrono::seconds(60));
  ~FrozenServer();  // lets it go on
  FrozenServer(const FrozenServer&) = delete;
  FrozenServer& operator=(const FrozenServer&) = delete;
  int Pid() const { return pid_; }
  bool ThawedByItself() const;

 private:
  int pid_ = 0;
  std::unique_ptr<HangBreaker> breaker_;
};

// The registered private server's process.
int PrivateServerPid();

}  // namespace lpu_test
