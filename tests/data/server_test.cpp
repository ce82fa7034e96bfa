// What only a server shows: two connections, passwords, a refused connection.
#include <gtest/gtest.h>

#include <chrono>

#include "DMod.h"
#include "ErrorOf.h"
#include "IBX.h"
#include "TestDatabase.h"

namespace {

using lpu_test::ClientErrorOf;
using lpu_test::PrivateServer;

auto* const server = ::testing::AddGlobalTestEnvironment(new PrivateServer);

struct Writer {
  explicit Writer(const std::string& name) : database(lpu_test::Connect(name, PrivateServer::Instance().Password())) {
    transaction.Params = {"read_committed", "rec_version", "nowait"};
    transaction.SetDefaultDatabase(database.get());
    sql.SetDatabase(database.get());
    sql.SetTransaction(&transaction);
  }
  void Run(const std::string& statement) {
    if (!transaction.InTransaction()) transaction.StartTransaction();
    sql.Close();
    sql.SQL.Clear();
    sql.SQL.Add(statement);
    sql.ExecQuery();
  }
  std::unique_ptr<TIBDatabase> database;
  TIBTransaction transaction;
  TIBSQL sql;
};

TEST(Server, LockConflictIsReportedAtOnce) {
  const std::string name = PrivateServer::Instance().MakeDatabase(
      "lock.fdb", {}, "create table t (id integer not null primary key, v integer);\ninsert into t values (1, 0);");
  Writer first(name);
  Writer second(name);
  first.Run("update t set v = 1 where id = 1");
  const EIBInterBaseError error = ClientErrorOf([&] { second.Run("update t set v = 2 where id = 1"); });
  const std::string text = error.what();
  EXPECT_EQ(text.substr(0, text.rfind(' ') + 1),
            "deadlock\nupdate conflicts with concurrent update\nconcurrent transaction number is ");
  EXPECT_EQ(error.SQLCode(), -913);
  first.transaction.Commit();
  second.transaction.Rollback();
  second.Run("select v from t");
  EXPECT_EQ(second.sql.FieldByName("v").AsString(), "1");
}

TEST(Server, ClosingAServerConnectionCommitsItsTransaction) {
  const std::string name = PrivateServer::Instance().MakeDatabase("close.fdb", {}, "create table t (x integer);");
  {
    Writer writer(name);
    writer.Run("insert into t values (5)");
    writer.database->Close();
    EXPECT_FALSE(writer.transaction.InTransaction());
  }
  Writer reader(name);
  reader.Run("select sum(x) from t");
  EXPECT_EQ(reader.sql.Field(0).AsString(), "5");
}

TEST(Server, WrongPassword) {
  const std::string name = PrivateServer::Instance().MakeDatabase("pw.fdb", {});
  const EIBInterBaseError error = ClientErrorOf([&] { lpu_test::Connect(name, std::string("wrong")); });
  EXPECT_EQ(std::string(error.what()),
            "Your user name and password are not defined. Ask your database administrator to set up a Firebird login");
  EXPECT_EQ(error.IBErrorCode(), 335544472);
}

TEST(Server, MissingFile) {
  const std::string path = PrivateServer::Instance().FilePath("absent.fdb");
  const EIBInterBaseError error = ClientErrorOf(
      [&] { lpu_test::Connect(PrivateServer::Instance().DatabaseName(path), PrivateServer::Instance().Password()); });
  EXPECT_EQ(std::string(error.what()), "I/O error during \"open\" operation for file \"" + path +
                                           "\"\nError while trying to open file\nNo such file or directory");
}

TEST(Server, RefusedConnection) {
  // A port where nothing listens: the server's own, while it is stopped.
  const std::string name = PrivateServer::Instance().DatabaseName(PrivateServer::Instance().FilePath("x.fdb"));
  PrivateServer::Instance().Stop();
  const EIBInterBaseError error = ClientErrorOf([&] { lpu_test::Connect(name, PrivateServer::Instance().Password()); });
  PrivateServer::Instance().Start();
  EXPECT_EQ(std::string(error.what()),
            "Unable to complete network request to host \"127.0.0.1\".\nFailed to establish a connection");
}

TEST(Server, DataModuleEndsServerTransactionsBeforeTheLibraryGoes) {
  const std::string name = PrivateServer::Instance().MakeDatabase("dm.fdb", {}, "create table t (x integer);");
  {
    TDMv dm;
    dm.SetPassword(PrivateServer::Instance().Password());
    for (TIBDatabase* database : {&dm.IBDatabase1, &dm.IBDatabase2, &dm.IBDatabase3}) {
      database->LoginPrompt = false;
      database->SetDatabaseName(name);
      database->SetConnected(true);
    }
    dm.IBTransaction1.StartTransaction();
    dm.IBTransaction2.StartTransaction();
    dm.IBSQL1.SQL.Add("insert into t values (7)");
    dm.IBSQL1.ExecQuery();
    dm.IBSQL3.SQL.Add("select count(*) from t");
    dm.IBSQL3.ExecQuery();
  }
  Writer reader(name);
  reader.Run("select sum(x) from t");
  EXPECT_EQ(reader.sql.Field(0).AsString(), "7");
}

// The connect timeout of the data module's parameters: without it the client waits 180 s.
TEST(Server, AFrozenServerIsGivenUpAfterTheConnectTimeout) {
  const std::string name = PrivateServer::Instance().MakeDatabase("frozen.fdb", {});
  TDMv dm;
  dm.SetPassword(PrivateServer::Instance().Password());
  dm.IBDatabase1.LoginPrompt = false;
  dm.IBDatabase1.SetDatabaseName(name);
  EIBInterBaseError error("", 0, 0);
  const auto start = std::chrono::steady_clock::now();
  {
    lpu_test::FrozenServer frozen;
    error = ClientErrorOf([&] { dm.IBDatabase1.Open(); });
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(std::string(error.what()), "connection rejected by remote interface");
  // Not a speed target: whether the limit is in force at all (without it the client waits 180 s).
  EXPECT_LT(waited, std::chrono::seconds(60));
  EXPECT_FALSE(dm.IBDatabase1.Connected());
  // Thawed, the same connection attaches.
  dm.IBDatabase1.Open();
  EXPECT_TRUE(dm.IBDatabase1.Connected());
}

TEST(Server, ConnectTimeoutIsAnIntegerItem) {
  TDMv dm;
  dm.IBDatabase1.SetDatabaseName(PrivateServer::Instance().DatabaseName("/nowhere.fdb"));
  dm.IBDatabase1.Params.push_back("connect_timeout=soon");
  EXPECT_THROW(dm.IBDatabase1.Open(), EIBClientError);
}

}  // namespace
