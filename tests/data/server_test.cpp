// What only a server shows: two connections, passwords, a refused connection.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "DMod.h"
#include "ErrorOf.h"
#include "IBX.h"
#include "TestDatabase.h"

namespace {

using lpu_test::ClientErrorOf;
using lpu_test::PrivateServer;

// Tests the behaviour that needs a running server: conflicts between connections, login and
// network errors, and calls that are bounded in time or cancelled from another thread. Registering
// the environment hands it to GoogleTest, which sets it up before the first test and tears it down
// after the last. The tests share that one server, so a test that stops or freezes it must bring
// it back before it ends. Each database gets its own file name, and a Writer supplies the
// connection, transaction and statement for most of the work.
auto* const server = ::testing::AddGlobalTestEnvironment(new PrivateServer);

// One connection with its transaction and statement. Members are destroyed in reverse order, so
// the statement goes first and the transaction ends while the database still exists. Keep the
// database declared first. With nowait, a conflicting update fails instead of waiting for the
// other transaction.
struct Writer {
  explicit Writer(const std::string& name) : database(lpu_test::Connect(name, PrivateServer::Instance().Password())) {
    transaction.Params = {"read_committed", "rec_version", "nowait"};
    transaction.SetDefaultDatabase(database.get());
    sql.SetDatabase(database.get());
    sql.SetTransaction(&transaction);
  }
  // Runs one statement, starting a transaction if none is active, and leaves both the transaction
  // and any result open. Work stays uncommitted until the caller commits or the connection closes.
  // The previous result is closed before the text is replaced.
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
  // Left uncommitted on purpose: the row now belongs to this transaction, and the second update
  // has to run into it.
  first.Run("update t set v = 1 where id = 1");
  const EIBInterBaseError error = ClientErrorOf([&] { second.Run("update t set v = 2 where id = 1"); });
  const std::string text = error.what();
  // The message ends with a transaction number that varies, so the comparison keeps the text up to
  // and including the last space.
  EXPECT_EQ(text.substr(0, text.rfind(' ') + 1),
            "deadlock\nupdate conflicts with concurrent update\nconcurrent transaction number is ");
  EXPECT_EQ(error.SQLCode(), -913);
  first.transaction.Commit();
  second.transaction.Rollback();
  // Run starts a new transaction here and reads the committed 1, not the refused 2.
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
  // A separate connection sees the 5 just because Close committed it. After a rollback the table
  // would be empty and the sum null.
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
  // The error quotes the plain file path, not the full connection name that was passed to Connect.
  EXPECT_EQ(std::string(error.what()), "I/O error during \"open\" operation for file \"" + path +
                                           "\"\nError while trying to open file\nNo such file or directory");
}

TEST(Server, RefusedConnection) {
  // A port where nothing listens: the server's own, while it is stopped.
  const std::string name = PrivateServer::Instance().DatabaseName(PrivateServer::Instance().FilePath("x.fdb"));
  PrivateServer::Instance().Stop();
  const EIBInterBaseError error = ClientErrorOf([&] { lpu_test::Connect(name, PrivateServer::Instance().Password()); });
  // The server is started again before the text is checked, so a failed expectation does not leave
  // the later tests without it.
  PrivateServer::Instance().Start();
  EXPECT_EQ(std::string(error.what()),
            "Unable to complete network request to host \"127.0.0.1\".\nFailed to establish a connection");
}

TEST(Server, DataModuleEndsServerTransactionsBeforeTheLibraryGoes) {
  const std::string name = PrivateServer::Instance().MakeDatabase("dm.fdb", {}, "create table t (x integer);");
  {
    // The module goes out of scope with two transactions active and a query result still open.
    // Nothing here commits, so the 7 read back below must have been committed by the module's own
    // cleanup.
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
  // A placeholder that lets the error outlive the block, so that it is checked once the server is
  // thawed.
  EIBInterBaseError error("", 0, 0);
  const auto start = std::chrono::steady_clock::now();
  {
    // The server stays frozen for the life of this object, and leaving the block thaws it.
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
  // Added to the parameters that the module already has. The value is not a number, so the open
  // must fail with EIBClientError.
  dm.IBDatabase1.Params.push_back("connect_timeout=soon");
  EXPECT_THROW(dm.IBDatabase1.Open(), EIBClientError);
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Uses the steady clock, so a change of the system time cannot distort the measured waits.
double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A call the frozen server never answers ends at its connection's bound: the connection is
// closed under it, the error says so and names the database, and the lost connection lets go
// at once; thawed, the same component attaches again. Each kind of call is bounded.
struct BoundedCall {
  // Goes into the database file name and, with other characters replaced, into the test name, so
  // it must be unique among the cases.
  const char* what;
  std::function<void(Writer&)> act;  // runs with the server frozen
};

// Adds nothing to the base class and exists to carry the parameter.
class FrozenServerCalls : public ::testing::TestWithParam<BoundedCall> {};

// Runs one kind of call against a frozen server and follows the connection through its loss, its
// close and a new open. Timings and flags are taken while the server is still frozen, and most of
// them are checked after the block has thawed it.
TEST_P(FrozenServerCalls, EndAtTheBoundAndLoseTheConnection) {
  const std::string name =
      PrivateServer::Instance().MakeDatabase(std::string("bound-") + GetParam().what + ".fdb", {},
                                             "create table t (x integer);\ninsert into t values (1);\ninsert into t values (2);");
  Writer writer(name);
  // The bound of 1.5 s appears as "2 s" in the message because the text shows whole seconds. The
  // limits of 1.4 and 4.0 below leave room for timer tolerance and a slow machine.
  writer.database->SetServerWait(1500ms);
  // Leaves a transaction active and a result open, which the commit and fetch cases need before
  // the freeze.
  writer.Run("select x from t");
  std::string text;
  std::string named;
  double seconds = 0;
  bool thawedByItself = false;
  {
    // The 20 s limit thaws the server even if the bound fails to work, so a broken bound gives a
    // failed test and not a hang.
    const lpu_test::FrozenServer frozen(20s);
    const auto start = Clock::now();
    try {
      GetParam().act(writer);
    } catch (const EIBServerNoAnswer& error) {
      text = error.what();
      named = error.DatabaseName();
    } catch (const EDatabaseError& error) {
      // Any other database error is kept as text, so the comparison below fails and shows what
      // came instead.
      text = std::string("another error: ") + error.what();
    }
    seconds = SecondsSince(start);
    // Has to be read before the block ends, because leaving the block thaws the server in any
    // case.
    thawedByItself = frozen.ThawedByItself();
    EXPECT_TRUE(writer.database->Lost());
    const auto closing = Clock::now();
    EXPECT_NO_THROW(writer.database->Close()) << "a lost connection lets go";
    EXPECT_LT(SecondsSince(closing), 1.0) << "nothing waits on the frozen server any more";
  }
  EXPECT_FALSE(thawedByItself) << "the bound did not end the call";
  EXPECT_EQ(text, "The database server did not answer within 2 s");
  EXPECT_EQ(named, name);
  EXPECT_GE(seconds, 1.4);
  EXPECT_LT(seconds, 4.0);
  EXPECT_FALSE(writer.database->Connected());
  // The same component attaches again, and the count of 2 matches the rows created at the start.
  writer.database->Open();
  writer.Run("select count(*) from t");
  EXPECT_EQ(writer.sql.Field(0).AsString(), "2");
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, FrozenServerCalls,
    ::testing::Values(BoundedCall{"statement", [](Writer& w) {
                        // A second statement on the same transaction, so the call that blocks is
                        // its own and the open result of w.sql is left alone.
                        TIBSQL other;
                        other.SetDatabase(w.database.get());
                        other.SetTransaction(&w.transaction);
                        other.SQL.Add("select count(*) from t");
                        other.ExecQuery();
                      }},
                      BoundedCall{"fetch", [](Writer& w) {
                        while (!w.sql.Eof()) w.sql.Next();
                        w.Run("select x from t");  // the rows of one fetch may have come in one packet
                      }},
                      BoundedCall{"commit", [](Writer& w) { w.transaction.Commit(); }},
                      BoundedCall{"transaction start", [](Writer& w) {
                        // The Writer's transaction is already active, so a second one on the same
                        // connection is needed to make a start call.
                        TIBTransaction another;
                        another.SetDefaultDatabase(w.database.get());
                        another.StartTransaction();
                      }}),
    [](const ::testing::TestParamInfo<BoundedCall>& info) {
      std::string name = info.param.what;
      // GoogleTest accepts letters, digits and underscores in parameter names, so "transaction
      // start" becomes "transaction_start". The cast is needed because isalnum is undefined for
      // negative char values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// A stop from another thread does not wait for the bound: raise cancels a statement the server
// is running, abort ends a call the frozen server holds; both at once.
TEST(Server, ACancelFromAnotherThreadEndsTheCallAtOnce) {
  const std::string name = PrivateServer::Instance().MakeDatabase("cancel.fdb", {});
  Writer writer(name);
  {
    // The server runs it for seconds.
    const auto start = Clock::now();
    // The pause gives the main thread time to enter the call, so the cancel meets a statement that
    // is already running.
    std::thread stopper([&] {
      std::this_thread::sleep_for(300ms);
      writer.database->CancelOperation(TIBDatabase::Cancel::Raise);
    });
    // Joining the table with itself four times raises its row count to the fourth power, which
    // keeps the server busy without any test data.
    const std::string text =
        lpu_test::ErrorOf([&] { writer.Run("select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d"); });
    // ErrorOf captures the error, so the join is reached. Destroying a thread that is still
    // joinable would end the program.
    stopper.join();
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_NE(text.find("cancelled"), std::string::npos) << text;
    EXPECT_FALSE(writer.database->Lost()) << "a cancelled statement leaves the connection working";
    // The cancel outlasts the statement it stopped: new calls are refused until ResumeCalls, and
    // after that the same connection works again.
    EXPECT_NE(lpu_test::ErrorOf([&] { writer.Run("select 1 from rdb$database"); }).find("cancelled"), std::string::npos)
        << "calls fail as cancelled until resumed";
    writer.database->ResumeCalls();
    writer.Run("select 1 from rdb$database");
    EXPECT_EQ(writer.sql.Field(0).AsString(), "1");
  }
  {
    const lpu_test::FrozenServer frozen(20s);
    const auto start = Clock::now();
    std::thread stopper([&] {
      std::this_thread::sleep_for(300ms);
      // Unlike Raise above, Abort costs the connection: it counts as lost afterwards and can just
      // be closed.
      writer.database->CancelOperation(TIBDatabase::Cancel::Abort);
    });
    const std::string text = lpu_test::ErrorOf([&] { writer.Run("select 2 from rdb$database"); });
    stopper.join();
    EXPECT_LT(SecondsSince(start), 3.0) << text;
    // Shows that the abort ended the call, and not the server waking up at its 20 s limit.
    EXPECT_FALSE(frozen.ThawedByItself());
    EXPECT_TRUE(writer.database->Lost());
    EXPECT_NO_THROW(writer.database->Close());
  }
}

}  // namespace
