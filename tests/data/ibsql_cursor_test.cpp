// Statements on real embedded database files: the cursor protocol, parameters, and statements
// that change data.
#include <gtest/gtest.h>

#include "Encoding.h"
#include "ibx_fixture.h"

namespace {

using namespace ibx_fixture;
using lpu_test::ErrorOf;

// ------------------------------------------------------------------------------------------
// The cursor protocol.

TEST_F(DatabaseTest, RowLoopWithLookUpsInside) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows, "select id, fam from people order by id");
  std::vector<std::string> seen;
  // ExecQuery has already fetched the first row, so the loop reads before it calls Next. Calling
  // Next first would skip id 1.
  while (!session.rows.Eof()) {
    const std::string id = session.rows.FieldByName("id").AsString();
    // The look-up runs on its own statement, so the outer cursor keeps its place while both are in
    // use.
    session.Run(session.lookup, "select nom from people where id = " + id);
    seen.push_back(id + ":" + session.lookup.FieldByName("nom").AsString());
    session.rows.Next();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1:10", "2:20", "3:30"}));
  session.rows.Next();  // at the end already: nothing
  EXPECT_TRUE(session.rows.Eof());
  // Running off the end does not close the cursor. That is why Next is harmless here but raises
  // SQLClosed after Close, while a repeated Close is accepted.
  EXPECT_TRUE(session.rows.Open());
  session.rows.Close();
  session.rows.Close();
  EXPECT_TRUE(session.rows.Eof());
  EXPECT_EQ(ErrorOf([&] { session.rows.Next(); }), ibx_text::SQLClosed);
  session.transaction.Commit();
}

TEST_F(DatabaseTest, EmptyResultIsAtEofAtOnce) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  EXPECT_TRUE(session.rows.Eof());  // closed
  session.Run(session.rows, "select * from people where id < 0");
  // Eof is true for a closed cursor and for an empty result alike; only Open tells them apart.
  EXPECT_TRUE(session.rows.Open());
  EXPECT_TRUE(session.rows.Eof());
}

TEST_F(DatabaseTest, FailedFetchClosesTheCursor) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  // Row 1 gives 10 / (1 - 2) = -10, and row 2 divides by zero. The error therefore appears on the
  // second fetch, not when the statement is executed.
  session.Run(session.rows, "select 10 / (id - 2) as q from people order by id");
  EXPECT_EQ(session.rows.FieldByName("q").AsString(), "-10");
  try {
    session.rows.Next();
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    EXPECT_EQ(std::string(error.what()), "arithmetic exception, numeric overflow, or string truncation\n"
                                         "Integer divide by zero.  The code attempted to divide an integer value by an integer divisor of zero");
    EXPECT_EQ(error.SQLCode(), -802);
  }
  // The failed fetch leaves Eof true, so a loop that tests Eof ends instead of reading on. The
  // same object can then run another statement.
  EXPECT_FALSE(session.rows.Open());
  EXPECT_TRUE(session.rows.Eof());
  session.Run(session.rows, "select count(*) as n from people");  // usable again
  EXPECT_EQ(session.rows.FieldByName("n").AsString(), "3");
}

TEST_F(DatabaseTest, CommitClosesOpenCursorsRetainingKeepsThem) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows, "select id from people order by id");
  // The retaining forms keep the cursor and its position: the next fetches give 2 and then 3, as
  // if nothing had happened between them.
  session.transaction.CommitRetaining();
  EXPECT_TRUE(session.rows.Open());
  session.rows.Next();
  EXPECT_EQ(session.rows.FieldByName("id").AsString(), "2");
  session.transaction.RollbackRetaining();
  session.rows.Next();
  EXPECT_EQ(session.rows.FieldByName("id").AsString(), "3");
  session.transaction.Commit();
  EXPECT_FALSE(session.transaction.InTransaction());
  EXPECT_FALSE(session.rows.Open());
  EXPECT_TRUE(session.rows.Eof());
  // The statement stays prepared for the next transaction.
  EXPECT_TRUE(session.rows.Prepared());
  session.transaction.StartTransaction();
  // The text was not set again: the prepared statement runs in the new transaction and starts from
  // the first row.
  session.rows.ExecQuery();
  EXPECT_EQ(session.rows.FieldByName("id").AsString(), "1");
}

TEST_F(DatabaseTest, ChangingTheTextDiscardsThePreparedStatement) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows, "select id from people");
  EXPECT_TRUE(session.rows.Prepared());
  session.rows.Close();
  // Changing the text unprepares the statement at once, not at the next execution, so old columns
  // cannot be taken for those of the new text.
  session.rows.SQL.Clear();
  EXPECT_FALSE(session.rows.Prepared());
  session.rows.SQL.Add("select fam from people where id = 3");
  session.rows.ExecQuery();
  EXPECT_EQ(session.rows.FieldCount(), 1u);
  EXPECT_EQ(session.rows.Field(0).Name(), "FAM");
}

// ------------------------------------------------------------------------------------------
// Parameters and statements that change data.

TEST_F(DatabaseTest, NamedParametersAreSetEverywhereAndReexecutedCheaply) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.transaction.StartTransaction();
  TIBSQL& lookup = session.lookup;
  lookup.SQL.Add("select fam from people where id = :ID or nom = :id * 10 + :Other");
  lookup.Prepare();
  // Each marker counts, repeated names included: :ID, :id and :Other make three. Names are
  // compared without regard to case.
  EXPECT_EQ(lookup.ParamCount(), 3u);
  EXPECT_EQ(lookup.Param(0).Name(), "ID");
  for (int id = 1; id <= 3; ++id) {
    // The cursor is still open from the pass before and has to be closed before the statement runs
    // again.
    lookup.Close();
    // One call fills both markers named id. For id 1 the second condition asks for nom = 1 * 10 +
    // 1000 = 1010, which no row has, so just the row with that id comes back.
    lookup.ParamByName("id").SetInt64(id);
    lookup.ParamByName("OTHER").SetString("1000");
    lookup.ExecQuery();
    EXPECT_TRUE(lookup.Prepared());
    ASSERT_FALSE(lookup.Eof()) << id;
    EXPECT_EQ(lookup.FieldByName("fam").AsString(), Cp1251FromUtf8(id == 1 ? "Иванов" : id == 2 ? "Петров" : "Сидоров"));
    lookup.Next();
    EXPECT_TRUE(lookup.Eof());
  }
  EXPECT_EQ(ErrorOf([&] { lookup.ParamByName("missing"); }), "Field \"missing\" not found");
}

TEST_F(DatabaseTest, PositionalTextAndNullParameters) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.transaction.StartTransaction();
  TIBSQL insert;
  insert.SetDatabase(session.database.get());
  insert.SQL.Add("insert into people (id, fam, nom) values (?, ?, ?)");
  // Param is used with no Prepare call before it, and text is accepted for an integer column.
  insert.Param(0).SetString("4");
  // The quotes and the :x are part of the value. They reach the table unchanged and are not read
  // as SQL or as a parameter.
  insert.Param(1).SetString(Cp1251FromUtf8("Кузнецов 'и' :x"));
  insert.Param(2).SetNull();
  insert.ExecQuery();
  EXPECT_EQ(insert.RowsAffected(), 1);
  EXPECT_EQ(session.Scalar("select fam from people where id = 4"), Cp1251FromUtf8("Кузнецов 'и' :x"));
  // The coalesce turns null into -1, a value that plain text output can show.
  EXPECT_EQ(session.Scalar("select coalesce(nom, -1) from people where id = 4"), "-1");
  // Markers inside literals and comments are not parameters.
  session.Run(session.rows, "select ':a' as t, '?' as q /* :b ? */ from rdb$database -- :c\n");
  EXPECT_EQ(session.rows.ParamCount(), 0u);
  EXPECT_EQ(session.rows.FieldByName("t").AsString(), ":a");
}

TEST_F(DatabaseTest, RowsAffectedCountsChangedRows) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows, "update people set nom = nom + 1 where id >= 2");
  // Rows 2 and 3 match, so the count is 2. A statement that returns no rows leaves no open cursor
  // behind.
  EXPECT_EQ(session.rows.RowsAffected(), 2);
  EXPECT_FALSE(session.rows.Open());
  session.Run(session.rows, "delete from people where id = 1");
  EXPECT_EQ(session.rows.RowsAffected(), 1);
}

}  // namespace
