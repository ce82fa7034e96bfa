#include "DMod.h"

TDMv* DMv = nullptr;

namespace {
void ConfigureConnection(TIBDatabase& database, TIBTransaction& transaction) {
  database.Params = {"lc_ctype=WIN1251", "sql_role_name=DOK", "user_name=sysdba",
                     "connect_timeout=" + std::to_string(ConnectTimeoutSeconds)};
  database.LoginPrompt = true;  // the start-up sequence switches it off before connecting
  database.SQLDialect = 3;
  database.DefaultTransaction = &transaction;
  transaction.SetDefaultDatabase(&database);
}

void Bind(TIBSQL& cursor, TIBDatabase& database, TIBTransaction& transaction) {
  cursor.SetDatabase(&database);
  cursor.SetTransaction(&transaction);
  cursor.ParamCheck = true;
}
}  // namespace

TDMv::TDMv(const std::string& clientLibrary)
    : Client(LoadFirebirdClient(clientLibrary)), IBDatabase1(Client), IBDatabase2(Client), IBDatabase3(Client) {
  SetUpConnections();
  SetUpInstitutionDetails();
}

TDMv::~TDMv() {
  // The client library crashes at exit when a server connection still has an open
  // transaction: end every transaction and detach while the library is still loaded.
  for (TIBTransaction* transaction : {&IBTransaction1, &IBTransaction2, &IBTransaction3})
    CommitIfActive(*transaction, IfCommitFails::RollBack);
  for (TIBDatabase* database : {&IBDatabase1, &IBDatabase2, &IBDatabase3}) {
    try {
      database->Close();
    } catch (...) {
      // Nothing can be reported from a destructor; the next connection is still detached.
    }
  }
}

void TDMv::SetPassword(const std::optional<std::string>& password) {
  for (TIBDatabase* database : {&IBDatabase1, &IBDatabase2, &IBDatabase3}) {
    auto& params = database->Params;
    std::erase_if(params, [](const std::string& item) { return item.starts_with("password="); });
    if (password) params.push_back("password=" + *password);
  }
}

void TDMv::SetUpConnections() {
  ConfigureConnection(IBDatabase1, IBTransaction1);
  ConfigureConnection(IBDatabase2, IBTransaction2);
  ConfigureConnection(IBDatabase3, IBTransaction3);
  IBTransaction1.Params = {"read_committed", "rec_version", "nowait"};
  IBTransaction2.Params = {"read", "concurrency", "nowait"};
  IBTransaction3.Params = {"read", "concurrency", "nowait"};
  Bind(IBSQL1, IBDatabase1, IBTransaction1);
  Bind(IBSQL2, IBDatabase1, IBTransaction1);
  Bind(IBSQL3, IBDatabase2, IBTransaction2);
  Bind(IBSQL4, IBDatabase2, IBTransaction2);
  Bind(IBSQL5, IBDatabase3, IBTransaction3);
}
