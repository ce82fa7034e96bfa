// Connections and transactions on real embedded database files.
#include <gtest/gtest.h>

#include <stdexcept>

#include "IBXGate.h"
#include "ibx_fixture.h"

namespace {

using namespace ibx_fixture;
using lpu_test::Connect;
using lpu_test::ErrorOf;

// Checks what happens to uncommitted work on a real database file when a connection closes, a
// transaction is destroyed, or a commit is refused. Most of the work goes through a Session, which
// bundles a connection, a transaction and statements, and the outcome is then read back by a later
// query, often from a second Session that can see nothing but committed rows. The kPeople script
// leaves three rows, so a count of 4 means that a test's insert was committed. The kRefusingCommit
// script makes the commit itself fail, which separates the paths that roll back from those that
// keep the transaction active.
TEST_F(DatabaseTest, ClosingTheConnectionCommitsItsActiveTransaction) {
  const std::string path = MakeDatabase(kPeople);
  {
    Session session(path);
    session.Run(session.rows, "insert into people values (9, 'x', 90)");
    // Leaves a second statement open and prepared, so the close has to release it as well as the
    // transaction.
    session.Run(session.lookup, "select id from people");
    session.database->Close();
    EXPECT_FALSE(session.database->Connected());
    EXPECT_FALSE(session.transaction.InTransaction());
    EXPECT_FALSE(session.lookup.Open());
    EXPECT_FALSE(session.lookup.Prepared());
    session.database->Close();  // nothing when not attached
    // The same component must be usable after a close. The count is the script's 3 rows plus the
    // one committed by Close.
    session.database->Open();
    EXPECT_EQ(session.Scalar("select count(*) from people"), "4");
  }
  Session again(path);
  EXPECT_EQ(again.Scalar("select nom from people where id = 9"), "90");
}

// A commit that fails: a commit trigger refuses negative values.
constexpr const char* kRefusingCommit = R"(
create table t (x integer);
create exception negative 'negative values are refused';
set term ^ ;
create trigger refuse on transaction commit as
begin
  if (exists(select * from t where x < 0)) then exception negative;
end^
set term ; ^
)";

TEST_F(DatabaseTest, FailedCommitKeepsTheTransactionActive) {
  const std::string path = MakeDatabase(kRefusingCommit);
  Session session(path);
  // The insert itself succeeds. The trigger looks at the table when the transaction commits, so
  // the error belongs to Commit and not to Run.
  session.Run(session.rows, "insert into t values (-1)");
  try {
    session.transaction.Commit();
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    // The position is counted from the words "create trigger" in the script: the third line of
    // that statement has "exception" at column 49. Reformatting the trigger changes this text.
    EXPECT_EQ(std::string(error.what()), "exception 1\nNEGATIVE\nnegative values are refused\nAt trigger 'REFUSE' line: 3, col: 49");
  }
  // After a refused commit the caller still owns an active transaction and has to end it, here by
  // Rollback.
  EXPECT_TRUE(session.transaction.InTransaction());
  session.transaction.Rollback();
  EXPECT_FALSE(session.transaction.InTransaction());
}

TEST_F(DatabaseTest, ClosingRollsBackATransactionThatCannotCommit) {
  const std::string path = MakeDatabase(kRefusingCommit);
  {
    Session session(path);
    session.Run(session.rows, "insert into t values (-1)");
    // Close does not pass the refusal on to its caller. The transaction is rolled back instead,
    // and the new session below finds no row.
    session.database->Close();
    EXPECT_FALSE(session.database->Connected());
    EXPECT_FALSE(session.transaction.InTransaction());
  }
  Session session(path);
  EXPECT_EQ(session.Scalar("select count(*) from t"), "0");
}

// The one way the closes, destructors and the exit end a transaction: the commit's failure is
// handed back, never thrown, and the transaction rolled back or kept as asked.
TEST_F(DatabaseTest, CommitIfActiveHandsBackTheFailureAndRollsBackOrKeepsAsAsked) {
  const std::string refusing =
      "exception 1\nNEGATIVE\nnegative values are refused\nAt trigger 'REFUSE' line: 3, col: 49";
  // Turns a captured failure back into its text by rethrowing it. The pointer must not be null, as
  // std::rethrow_exception requires.
  const auto textOf = [](const std::exception_ptr& failure) {
    return ErrorOf([&] { std::rethrow_exception(failure); });
  };
  const std::string path = MakeDatabase(kRefusingCommit);
  Session session(path);
  // A null exception_ptr tests as false, so false here means that there was no failure.
  EXPECT_FALSE(CommitIfActive(session.transaction, IfCommitFails::RollBack)) << "nothing to do when not active";

  session.Run(session.rows, "insert into t values (-1)");
  const std::exception_ptr kept = CommitIfActive(session.transaction, IfCommitFails::KeepActive);
  EXPECT_EQ(textOf(kept), refusing);
  EXPECT_TRUE(session.transaction.InTransaction());
  // The refused row is still visible inside its own transaction, which shows that the work was
  // kept and not just the active flag.
  EXPECT_EQ(session.Scalar("select count(*) from t"), "1");

  // The row with -1 is still pending, so the second attempt meets the same refusal, and this time
  // the work is undone.
  const std::exception_ptr undone = CommitIfActive(session.transaction, IfCommitFails::RollBack);
  EXPECT_EQ(textOf(undone), refusing);
  EXPECT_FALSE(session.transaction.InTransaction());

  session.Run(session.rows, "insert into t values (1)");
  // KeepActive matters when the commit fails. This one succeeds, so the transaction ends, and the
  // count of 1 shows that the earlier -1 is gone.
  EXPECT_FALSE(CommitIfActive(session.transaction, IfCommitFails::KeepActive));
  EXPECT_FALSE(session.transaction.InTransaction());
  EXPECT_EQ(session.Scalar("select count(*) from t"), "1");
}

TEST_F(DatabaseTest, DestroyingAnActiveTransactionCommitsIt) {
  const std::string path = MakeDatabase(kPeople);
  auto database = Connect(path);
  {
    // The statement and its transaction die at the closing brace while the database, declared
    // outside, is still connected. The commit in the destructor needs that connection.
    lpu_test::StartedStatement insert(*database, "insert into people values (5, 'y', 50)");
    insert.sql.ExecQuery();
  }
  Session session(path);
  EXPECT_EQ(session.Scalar("select count(*) from people"), "4");
}

// Something open on the transaction whose close fails with an error of another family.
class HolderThatFailsToClose final : public TIBResultHolder {
  void CloseResult() override { throw std::logic_error("close failed"); }
};

TEST_F(DatabaseTest, DestroyingAnActiveTransactionSurvivesAnyErrorOfWhatIsOpenOnIt) {
  const std::string path = MakeDatabase(kPeople);
  auto database = Connect(path);
  // Declared outside the block so that it outlives the transaction, which calls CloseResult on it
  // while ending.
  HolderThatFailsToClose holder;
  {
    lpu_test::StartedStatement insert(*database, "insert into people values (6, 'w', 60)");
    insert.sql.ExecQuery();
    ibx_internal::Gate::AddHolder(insert.transaction, holder);  // taken off by the commit
  }
  Session session(path);
  EXPECT_EQ(session.Scalar("select count(*) from people"), "4");
}

TEST_F(DatabaseTest, ReadOnlyTransactionRefusesToWrite) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path, {"read", "concurrency", "nowait"});
  try {
    // The transaction starts normally. The refusal comes when the update is executed.
    session.Run(session.rows, "update people set nom = 0");
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    EXPECT_EQ(std::string(error.what()), "attempted update during read-only transaction");
    EXPECT_EQ(error.IBErrorCode(), 335544361);
  }
}

TEST_F(DatabaseTest, SnapshotDoesNotSeeALaterCommitReadCommittedDoes) {
  const std::string path = MakeDatabase(kPeople);
  Session snapshot(path, {"read", "concurrency", "nowait"});
  Session readCommitted(path, {"read_committed", "rec_version", "nowait"});
  Session writer(path);
  // This first query fixes what the snapshot sees, so it has to run before the writer commits.
  // Moved below the commit, it would count 4 rows.
  EXPECT_EQ(snapshot.Scalar("select count(*) from people"), "3");
  EXPECT_EQ(readCommitted.Scalar("select count(*) from people"), "3");
  writer.Run(writer.rows, "insert into people values (7, 'z', 70)");
  writer.transaction.Commit();
  EXPECT_EQ(snapshot.Scalar("select count(*) from people"), "3");
  EXPECT_EQ(readCommitted.Scalar("select count(*) from people"), "4");
  // Ending the snapshot lets the next query start a new transaction, which sees the writer's row.
  snapshot.transaction.Commit();
  EXPECT_EQ(snapshot.Scalar("select count(*) from people"), "4");
}

TEST_F(DatabaseTest, ParameterBlocksRejectUnknownItems) {
  const std::string path = MakeDatabase("");
  TIBDatabase database(lpu_test::Client());
  database.SetDatabaseName(path);
  database.Params = {"lc_ctype=WIN1251", "no_such_item=1"};
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Unknown database parameter \"no_such_item\"");
  // Names are accepted with the isc_dpb_ prefix and in upper case, and the component can be opened
  // after the failed attempt above.
  database.Params = {"isc_dpb_lc_ctype=WIN1251", "USER_NAME=sysdba"};
  database.Open();
  TIBTransaction transaction;
  transaction.SetDefaultDatabase(&database);
  transaction.Params = {"read", "sometimes"};
  EXPECT_EQ(ErrorOf([&] { transaction.StartTransaction(); }), "Unknown transaction parameter \"sometimes\"");
  EXPECT_FALSE(transaction.InTransaction());
}

}  // namespace
