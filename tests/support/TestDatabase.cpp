/*
 * Creates throwaway Firebird databases for tests, opened as local files or through a private
 * server process. Database creation runs through one shared client library: the file is created,
 * then reopened by Connect so that scripts can run on it. The private server registers itself in
 * SetUp, and the static accessor, the pid lookup and the freezing helper all depend on that
 * registration, so they work only after SetUp has begun. Its folder holds the databases under db
 * and the pid file beside them.
 */
#include "TestDatabase.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "DatabaseScript.h"

namespace lpu_test {
namespace {

std::filesystem::path MakeUniqueFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
  // mkdtemp replaces the six X characters inside the string's own buffer, so pattern holds the
  // real folder name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

int FreeLoopbackPort() {
  const int socketHandle = socket(AF_INET, SOCK_STREAM, 0);
  if (socketHandle < 0) throw std::runtime_error("cannot open a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // The zeroed address asks for port 0, which makes the kernel pick a free port; getsockname then
  // writes the chosen one back. A failure of either call leaves port at 0, so the socket is closed
  // before the throw.
  if (bind(socketHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(socketHandle, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(socketHandle);
  if (port == 0) throw std::runtime_error("no free port on 127.0.0.1");
  return port;
}

// Does not own the server; SetUp sets it and the destructor clears it.
PrivateServer* registered = nullptr;

}  // namespace

TempDir::TempDir() : path_(MakeUniqueFolder("lpu-test-")) {}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::shared_ptr<FirebirdClient> Client() {
  // Initialised on the first call; if loading throws, the next call tries again.
  static const std::shared_ptr<FirebirdClient> client = LoadFirebirdClient();
  return client;
}

std::string ReadSourceFile(const std::string& relativePath) {
  const std::filesystem::path path = std::filesystem::path(LPU_SOURCE_DIR) / relativePath;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void MakeDatabase(const std::string& name, const std::vector<std::string>& scriptFiles, std::string_view sql,
                  const std::optional<std::string>& password) {
  // Made whole rather than assigned member by member: GCC 12 under -fsanitize warns falsely
  // (-Wmaybe-uninitialized) on assigning the optional password.
  const CreateDatabaseOptions options{.password = password, .forcedWrites = false};
  CreateDatabase(*Client(), name, options);
  if (scriptFiles.empty() && sql.empty()) return;
  const auto database = Connect(name, password);
  // Scripts run in the order given, so a schema must come before the fixtures that fill it.
  for (const std::string& script : scriptFiles) ExecuteScript(*database, ReadSourceFile(script));
  if (!sql.empty()) ExecuteScript(*database, sql);
  database->Close();
}

void MakeFixtureDatabases(const TempDir& dir) {
  const std::string clinical = "data/schema/clinical.sql";
  MakeDatabase(dir.File("main.fdb"), {clinical, "tests/fixtures/clinic_main.sql"});
  MakeDatabase(dir.File("second.fdb"), {clinical, "tests/fixtures/clinic_second.sql"});
  MakeDatabase(dir.File("lab.fdb"), {"data/schema/laboratory.sql", "tests/fixtures/laboratory_tests.sql"});
}

std::unique_ptr<TIBDatabase> Connect(const std::string& name, const std::optional<std::string>& password) {
  auto database = std::make_unique<TIBDatabase>(Client());
  database->SetDatabaseName(name);
  database->LoginPrompt = false;
  database->Params = {"lc_ctype=WIN1251", "sql_role_name=DOK", "user_name=sysdba"};
  if (password) database->Params.push_back("password=" + *password);
  database->Open();
  return database;
}

// The transaction's parameters must be in place before it starts. As sql is declared after
// transaction, it is destroyed first, while the transaction it points to still exists.
StartedStatement::StartedStatement(TIBDatabase& database, const std::string& statement,
                                   std::vector<std::string> params) {
  transaction.Params = std::move(params);
  transaction.SetDefaultDatabase(&database);
  transaction.StartTransaction();
  sql.SetDatabase(&database);
  sql.SetTransaction(&transaction);
  sql.SQL.Add(statement);
}

std::vector<std::vector<std::string>> QueryRows(TIBDatabase& database, const std::string& statement,
                                                std::vector<std::string> params) {
  StartedStatement query(database, statement, std::move(params));
  std::vector<std::vector<std::string>> rows;
  // A statement without rows gives an empty result, since Eof is tested before the first row is
  // read.
  for (query.sql.ExecQuery(); !query.sql.Eof(); query.sql.Next()) {
    std::vector<std::string> row;
    for (std::size_t i = 0; i < query.sql.FieldCount(); ++i) row.push_back(query.sql.Field(i).AsString());
    rows.push_back(std::move(row));
  }
  query.sql.Close();
  query.transaction.Commit();
  return rows;
}

PrivateServer::PrivateServer() : password_("lpu-test-only") {}

PrivateServer::~PrivateServer() {
  if (registered == this) registered = nullptr;
}

PrivateServer& PrivateServer::Instance() {
  if (!registered) throw std::logic_error("no PrivateServer is registered as a test environment");
  return *registered;
}

void PrivateServer::RunScript(const char* action) const {
  // The password travels in the environment, not as an argument. The action start with port 40001
  // ends the command in "start '/tmp/lpu-server-…' 40001". Only standard output is discarded, so
  // the script's error messages still show.
  const std::string command = "ISC_PASSWORD='" + password_ + "' '" LPU_SOURCE_DIR "/scripts/firebird-server' " +
                              action + " '" + dir_.string() + "' " + std::to_string(port_) + " >/dev/null";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error(std::string("scripts/firebird-server ") + action + " failed");
}

void PrivateServer::SetUp() {
  registered = this;
  dir_ = MakeUniqueFolder("lpu-server-");
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(dir_ / "db");
  // Chosen once per SetUp, so database names stay valid across Stop and Start.
  port_ = FreeLoopbackPort();
  Start();
}

void PrivateServer::TearDown() {
  // Empty when SetUp never made the folder or TearDown has already run.
  if (dir_.empty()) return;
  // A failed stop must not keep the folder from being removed.
  try {
    Stop();
  } catch (const std::exception&) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  dir_.clear();
}

void PrivateServer::Start() {
  if (running_) return;
  RunScript("start");
  running_ = true;
}

void PrivateServer::Stop() {
  if (!running_) return;
  // The flag changes only after the script succeeds, so a stop that throws can be tried again.
  RunScript("stop");
  running_ = false;
}

std::string PrivateServer::FilePath(std::string_view fileName) const { return (dir_ / "db" / fileName).string(); }

std::string PrivateServer::DatabaseName(const std::string& filePath) const {
  return "127.0.0.1/" + std::to_string(port_) + ":" + filePath;
}

std::string PrivateServer::MakeDatabase(std::string_view fileName, const std::vector<std::string>& scriptFiles,
                                        std::string_view sql) const {
  const std::string path = FilePath(fileName);
  const std::string name = DatabaseName(path);
  // The qualifier is needed because the member of the same name hides the free function.
  lpu_test::MakeDatabase(name, scriptFiles, sql, password_);
  return name;
}

int PrivateServerPid() {
  // The file name is only a placeholder: from <dir>/db/x, two steps up give <dir>, where the pid
  // file lies.
  const std::filesystem::path folder =
      std::filesystem::path(PrivateServer::Instance().FilePath("x")).parent_path().parent_path();
  int pid = 0;
  std::ifstream(folder / "firebird.pid") >> pid;
  // A missing or unreadable file leaves 0. Zero and negative values must not reach kill, which
  // would take them as process groups.
  if (pid <= 0) throw std::runtime_error("the private server has no pid file");
  return pid;
}

FrozenServer::FrozenServer(std::chrono::milliseconds thawAfter) : pid_(PrivateServerPid()) {
  ::kill(pid_, SIGSTOP);
  // The callback copies the pid, so it does not refer back to this object.
  breaker_ = std::make_unique<HangBreaker>(thawAfter, [pid = pid_] { ::kill(pid, SIGCONT); });
}

FrozenServer::~FrozenServer() {
  // The breaker goes first, then the server is continued whether or not it had fired; SIGCONT does
  // not disturb a process that is already running.
  breaker_.reset();
  ::kill(pid_, SIGCONT);
}

bool FrozenServer::ThawedByItself() const { return breaker_ && breaker_->Broke(); }

}  // namespace lpu_test
