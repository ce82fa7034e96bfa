// The database layer on real embedded database files.
#include <gtest/gtest.h>

#include <filesystem>

#include "DatabaseScript.h"
#include "DateText.h"
#include "Encoding.h"
#include "IBX.h"
#include "TestDatabase.h"

namespace {

using lpu_test::Connect;
using lpu_test::TempDir;

// Checks the database layer against real embedded database files: text forms of columns, look-up
// by name, cursors, parameters, transactions, errors and scripts. Most tests make a file through
// the fixture's MakeDatabase, open a Session on it, and send statements through Run or Scalar,
// which share the session's transaction. Nothing is committed until a test commits, closes the
// connection or destroys the transaction, so tests about lasting effects read the file again
// through a new Session. The number and date formats are pinned before each fixture test, because
// the expected texts have a decimal comma and day.month.year dates. Column text is expected in
// Windows-1251, which is why many literals are written as bytes.
void PinRussianFormats() {
  WorkstationFormats formats;
  ASSERT_TRUE(WorkstationFormatsOfLocale("ru_RU.UTF-8", formats));
  SetWorkstationFormats(formats);
}

// Gives the text of the error an action raises, or "(no error)". An exception of another type
// passes through and fails the test. The server's own errors are caught here too, as the
// missing-file test relies on.
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return "(no error)";
}

// One connection with a transaction and two cursors, as the data module binds them.
struct Session {
  // The default parameters give read committed without waiting for locks; tests of isolation or of
  // read-only access pass their own.
  explicit Session(const std::string& path, std::vector<std::string> params = {"read_committed", "rec_version", "nowait"})
      : database(Connect(path)) {
    transaction.Params = std::move(params);
    transaction.SetDefaultDatabase(database.get());
    // Lets a statement that was given just the database run in this transaction, as the separate
    // insert statements below do.
    database->DefaultTransaction = &transaction;
    for (TIBSQL* cursor : {&rows, &lookup}) {
      cursor->SetDatabase(database.get());
      cursor->SetTransaction(&transaction);
    }
  }
  // The report protocol: start when needed, close, replace the text, run.
  void Run(TIBSQL& cursor, const std::string& statement) {
    // Run never commits, so consecutive calls work in one transaction and see each other's
    // changes.
    if (!transaction.InTransaction()) transaction.StartTransaction();
    // Close has to come first: executing an open cursor is an error, and Close does nothing on a
    // closed one.
    cursor.Close();
    cursor.SQL.Clear();
    cursor.SQL.Add(statement);
    cursor.ExecQuery();
  }
  // Returns the first column of the first row. It works on lookup, so whatever that cursor held is
  // lost, while rows keeps its place.
  std::string Scalar(const std::string& statement) {
    Run(lookup, statement);
    // Copied out before Close, after which the row can no longer be read.
    std::string value = lookup.Field(0).AsString();
    lookup.Close();
    return value;
  }
  // The order of these members matters: destruction runs backwards, so the cursors go first, then
  // the transaction, which commits if still active, and the connection last.
  std::unique_ptr<TIBDatabase> database;
  TIBTransaction transaction;
  TIBSQL rows;
  TIBSQL lookup;
};

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { PinRussianFormats(); }
  std::string MakeDatabase(std::string_view sql) {
    // Counting before use gives test1.fdb, test2.fdb and so on, so one test can make several files
    // in its directory.
    const std::string path = dir_.File("test" + std::to_string(++count_) + ".fdb");
    lpu_test::MakeDatabase(path, {}, sql);
    return path;
  }
  TempDir dir_;
  int count_ = 0;
};

// The three rows are what the expected counts and values in many tests rest on: ids 1 to 3 with
// nom 10, 20 and 30.
constexpr const char* kPeople = R"(
create table people (id integer not null primary key, fam varchar(30), nom integer);
insert into people values (1, 'Иванов', 10);
insert into people values (2, 'Петров', 20);
insert into people values (3, 'Сидоров', 30);
)";

// ------------------------------------------------------------------------------------------
// The text form of every column type.

struct TextCase {
  // type and literal are pasted into the SQL as they stand, so a string or date literal brings its
  // own quotes. text is the expected result in Windows-1251 bytes.
  const char* type;
  const char* literal;
  const char* text;
};

// The rules these rows pin: char is padded with blanks to its length, varchar keeps the blanks it
// was given, and fractions lose trailing zeros, so 12.50 reads "12,5" and 12.00 reads "12". Small
// and large values turn to exponent form, as 0.000001 to "1E-6". A double keeps 15 significant
// digits, so 1234567890123456 ends in 346E15. Hours have no leading zero, and a timestamp at
// midnight shows the date alone.
const TextCase kTextCases[] = {
    {"char(10)", "'abc'", "abc       "},
    {"varchar(10)", "'abc'", "abc"},
    {"varchar(10)", "'abc  '", "abc  "},
    {"smallint", "-7", "-7"},
    {"integer", "2147483647", "2147483647"},
    {"bigint", "-9223372036854775808", "-9223372036854775808"},
    {"numeric(18,0)", "123456789012345678", "123456789012345678"},
    {"numeric(15,2)", "12.50", "12,5"},
    {"numeric(15,2)", "12.00", "12"},
    {"numeric(15,2)", "-0.05", "-0,05"},
    {"numeric(4,1)", "-1.5", "-1,5"},
    {"numeric(9,4)", "-0.0005", "-0,0005"},
    {"numeric(18,4)", "922337203685477.5807", "922337203685477,5807"},
    {"numeric(18,6)", "1.123450", "1,12345"},
    {"numeric(18,6)", "0.000001", "1E-6"},
    {"double precision", "0.1", "0,1"},
    {"double precision", "1e20", "1E20"},
    {"double precision", "1234567890123456", "1,23456789012346E15"},
    {"double precision", "0.0000099", "9,9E-6"},
    {"float", "1.5", "1,5"},
    {"date", "'05.01.2026'", "05.01.2026"},
    {"time", "'09:05:07'", "9:05:07"},
    {"time", "'00:00:00'", "0:00:00"},
    {"timestamp", "'05.01.2026 00:00:00'", "05.01.2026"},
    {"timestamp", "'05.01.2026 00:00:01'", "05.01.2026 0:00:01"},
    {"timestamp", "'31.12.2025 23:59:59'", "31.12.2025 23:59:59"},
    {"blob sub_type text", "'текст в блобе'", "\xF2\xE5\xEA\xF1\xF2 \xE2 \xE1\xEB\xEE\xE1\xE5"},
    {"varchar(20)", "'Ёжик №1'", "\xA8\xE6\xE8\xEA \xB9\x31"},
    {"char(5)", "'Яя'", "\xDF\xFF   "},
};

// Adds nothing to the fixture; it groups the tests of text forms under a name of their own.
class TextForms : public DatabaseTest {};

// Builds one table with a column per case, c0, c1 and so on, holding two rows: the literals and
// then nulls. A new case needs just a new row in kTextCases.
TEST_F(TextForms, EachColumnTypeReadsAsItsText) {
  std::string create = "create table v (";
  std::string values = "insert into v values (";
  std::string nulls = "insert into v values (";
  for (std::size_t i = 0; i < std::size(kTextCases); ++i) {
    const std::string sep = i ? ", " : "";
    create += sep + "c" + std::to_string(i) + " " + kTextCases[i].type;
    values += sep + kTextCases[i].literal;
    nulls += sep + "null";
  }
  const std::string path = MakeDatabase(create + ");\n" + values + ");\n" + nulls + ");\n");
  Session session(path);
  // The order makes the row of literals come first and the row of nulls second, which the two
  // loops below depend on. It works because the first case has a value that is not null.
  session.Run(session.rows, "select v.*, 0 as nulls from v order by c0 nulls last");
  // Appended, not "x" + string: GCC 12 at -O3 warns falsely (-Wrestrict) inside the library on that.
  for (std::size_t i = 0; i < std::size(kTextCases); ++i) {
    const auto& field = session.rows.FieldByName(std::string("c").append(std::to_string(i)));
    EXPECT_EQ(field.AsString(), kTextCases[i].text) << kTextCases[i].type << " " << kTextCases[i].literal;
    EXPECT_FALSE(field.IsNull());
  }
  session.rows.Next();
  // Fatal, because the loop below would otherwise read fields with no row behind them.
  ASSERT_FALSE(session.rows.Eof());
  for (std::size_t i = 0; i < std::size(kTextCases); ++i) {
    // The capital C, against the small one above, finds the same columns: unquoted names ignore
    // case.
    const auto& field = session.rows.FieldByName(std::string("C").append(std::to_string(i)));
    // A null reads as empty text, the same as an empty string would, so IsNull is what tells them
    // apart.
    EXPECT_EQ(field.AsString(), "") << "null " << kTextCases[i].type;
    EXPECT_TRUE(field.IsNull());
  }
}

TEST_F(TextForms, LargeBlobIsReadWhole) {
  const std::string path = MakeDatabase("create table b (x blob sub_type text);");
  Session session(path);
  // Started by hand because the insert below does not go through Run.
  session.transaction.StartTransaction();
  TIBSQL insert;
  insert.SetDatabase(session.database.get());
  insert.SQL.Add("insert into b values (?)");
  std::string piece;
  // In Windows-1251 a line is 8 characters plus its number, so the piece comes to 8000 + 2890 =
  // 10890 bytes. After four doublings the blob holds 16 pieces, 174240 bytes, while one segment is
  // limited to 65535.
  for (int i = 0; i < 1000; ++i) piece += "строка " + std::to_string(i) + "\n";
  insert.Param(0).SetString(Cp1251FromUtf8(piece));
  insert.ExecQuery();
  // Doubled on the server four times: far beyond one segment.
  for (int i = 0; i < 4; ++i) session.Run(session.rows, "update b set x = x || x");
  std::string big;
  for (int i = 0; i < 16; ++i) big += piece;
  session.Run(session.rows, "select x from b");
  EXPECT_EQ(session.rows.FieldByName("x").AsString(), Cp1251FromUtf8(big));
}

// Reading a boolean as text raises the conversion error instead of giving some spelling of true.
TEST_F(TextForms, BooleanHasNoTextForm) {
  const std::string path = MakeDatabase("create table f (b boolean);\ninsert into f values (true);");
  Session session(path);
  session.Run(session.rows, "select b from f");
  EXPECT_EQ(ErrorOf([&] { (void)session.rows.FieldByName("b").AsString(); }), ibx_text::InvalidConversion);
}

TEST_F(TextForms, NumbersAsIntegers) {
  const std::string path = MakeDatabase("create table n (i integer, s numeric(9,2), t varchar(10));\n"
                                        "insert into n values (-42, 17.99, ' 123 ');");
  Session session(path);
  session.Run(session.rows, "select i, s, t, t || 'x' as bad from n");
  // A fraction is cut and not rounded, 17.99 giving 17. Text may have blanks around the number,
  // but ' 123 x' is refused.
  EXPECT_EQ(session.rows.FieldByName("i").AsInt64(), -42);
  EXPECT_EQ(session.rows.FieldByName("s").AsInt64(), 17);
  EXPECT_EQ(session.rows.FieldByName("t").AsInt64(), 123);
  EXPECT_EQ(ErrorOf([&] { (void)session.rows.FieldByName("bad").AsInt64(); }), ibx_text::InvalidConversion);
}

// In dialect 1 the type named date also holds a time of day, so such a column reads like a
// timestamp: the time is shown unless it is midnight.
TEST_F(TextForms, DialectOneDatabaseReadsDateWithItsTime) {
  const std::string path = dir_.File("dialect1.fdb");
  CreateDatabaseOptions options;
  options.dialect = 1;
  options.forcedWrites = false;
  CreateDatabase(*lpu_test::Client(), path, options);
  {
    auto database = Connect(path);
    // Set before the script runs, so that "date" in it is taken in the dialect 1 sense. The inner
    // block ends this connection before the session opens its own.
    database->SQLDialect = 1;
    ExecuteScript(*database, "create table d (d date);\ninsert into d values ('05.01.2026 09:05:07');\n"
                             "insert into d values ('06.01.2026');");
  }
  Session session(path);
  // The dialect is read from the file: the session's connection was never told it.
  EXPECT_EQ(session.database->DBSQLDialect(), 1);
  session.Run(session.rows, "select d from d order by d");
  EXPECT_EQ(session.rows.FieldByName("d").AsString(), "05.01.2026 9:05:07");
  session.rows.Next();
  EXPECT_EQ(session.rows.FieldByName("d").AsString(), "06.01.2026");
}

// ------------------------------------------------------------------------------------------
// Finding a column by name.

TEST_F(DatabaseTest, ColumnLookUpRules) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows,
              "select p.nom, p.fam, p.nom as \"Mixed\", p.id as nom, 'x' as \"lower\" from people p where p.id = 2");
  // Read through a const reference, so the look-ups must work without changing the statement from
  // the caller's side.
  const TIBSQL& rows = session.rows;
  EXPECT_EQ(rows.FieldByName("Fam").AsString(), "\xCF\xE5\xF2\xF0\xEE\xE2");
  // Blanks around a name are dropped and case is ignored. A name in quotes is matched exactly, so
  // "FAM" is found and "fam" is not.
  EXPECT_EQ(rows.FieldByName("  fam ").AsString(), "\xCF\xE5\xF2\xF0\xEE\xE2");
  EXPECT_EQ(rows.FieldByName("\"FAM\"").AsString(), "\xCF\xE5\xF2\xF0\xEE\xE2");
  // Two columns are called NOM, p.nom with 20 and p.id with 2; getting 20 shows that the first one
  // wins.
  EXPECT_EQ(rows.FieldByName("nom").AsString(), "20");  // the first of two equal names
  EXPECT_EQ(rows.FieldByName("\"Mixed\"").AsString(), "20");
  EXPECT_EQ(rows.FieldByName("\"lower\"").AsString(), "x");
  // The name is quoted in the message as the caller gave it, quotes included, which doubles them.
  EXPECT_EQ(ErrorOf([&] { (void)rows.FieldByName("\"fam\""); }), "Field \"\"fam\"\" not found");
  EXPECT_EQ(ErrorOf([&] { (void)rows.FieldByName("\"MIXED\""); }), "Field \"\"MIXED\"\" not found");
  EXPECT_EQ(ErrorOf([&] { (void)rows.FieldByName("Otch"); }), "Field \"Otch\" not found");
  // Asked again (the look-up is cached by name), the answers stay the same.
  EXPECT_EQ(rows.FieldByName("Fam").Name(), "FAM");
  EXPECT_EQ(ErrorOf([&] { (void)rows.FieldByName("Otch"); }), "Field \"Otch\" not found");
}

// Column a is fam in the first statement and nom in the second. A look-up remembered from the
// first would give the wrong column, or find b, which is gone.
TEST_F(DatabaseTest, LookUpFollowsANewStatement) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows, "select fam as a, nom as b from people where id = 1");
  EXPECT_EQ(session.rows.FieldByName("a").AsString(), "\xC8\xE2\xE0\xED\xEE\xE2");
  session.Run(session.rows, "select nom as a from people where id = 1");
  EXPECT_EQ(session.rows.FieldByName("a").AsString(), "10");
  EXPECT_EQ(ErrorOf([&] { (void)session.rows.FieldByName("b"); }), "Field \"b\" not found");
}

// ------------------------------------------------------------------------------------------
// The cursor protocol.

TEST_F(DatabaseTest, RowLoopWithLookUpsInside) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows, "select id, fam from people order by id");
  std::vector<std::string> seen;
  // The outer cursor stays open on its row while the other one is closed and run again for each
  // row, both in one transaction.
  while (!session.rows.Eof()) {
    const std::string id = session.rows.FieldByName("id").AsString();
    session.Run(session.lookup, "select nom from people where id = " + id);
    seen.push_back(id + ":" + session.lookup.FieldByName("nom").AsString());
    session.rows.Next();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1:10", "2:20", "3:30"}));
  session.rows.Next();  // at the end already: nothing
  EXPECT_TRUE(session.rows.Eof());
  // Reaching the end does not close the cursor. A further Next is ignored while it is open, but
  // raises an error once it is closed.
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
  // Eof is true for a closed cursor as well as for an empty result, so Open is needed to tell the
  // two apart.
  EXPECT_TRUE(session.rows.Eof());  // closed
  session.Run(session.rows, "select * from people where id < 0");
  EXPECT_TRUE(session.rows.Open());
  EXPECT_TRUE(session.rows.Eof());
}

TEST_F(DatabaseTest, FailedFetchClosesTheCursor) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  // Row 1 gives 10 / (1 - 2) = -10. Row 2 divides by zero, so the statement starts well and fails
  // at the second fetch.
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
  // After the failed fetch there is no row to read and Eof is true, so a loop on Eof ends. The
  // same cursor takes a new statement without further clean-up.
  EXPECT_FALSE(session.rows.Open());
  EXPECT_TRUE(session.rows.Eof());
  session.Run(session.rows, "select count(*) as n from people");  // usable again
  EXPECT_EQ(session.rows.FieldByName("n").AsString(), "3");
}

TEST_F(DatabaseTest, CommitClosesOpenCursorsRetainingKeepsThem) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows, "select id from people order by id");
  // A retaining commit keeps the transaction and the cursor's place: the next row is 2, not 1
  // again. The retaining rollback below does the same, and the row after it is 3.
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
  // Run again without setting the text or preparing; the result starts over from the first row.
  session.rows.ExecQuery();
  EXPECT_EQ(session.rows.FieldByName("id").AsString(), "1");
}

TEST_F(DatabaseTest, ChangingTheTextDiscardsThePreparedStatement) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows, "select id from people");
  EXPECT_TRUE(session.rows.Prepared());
  session.rows.Close();
  session.rows.SQL.Clear();
  // The statement is discarded as soon as the text changes, not at the next execution, so the
  // columns read afterwards belong to the new text.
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
  // Three markers but two names: ID stands twice, since case is ignored, and is set in both places
  // by one call. With 1000 for Other the second condition asks for nom = 1010, 1020 or 1030, which
  // no row has, so each pass finds the one row with that id.
  lookup.SQL.Add("select fam from people where id = :ID or nom = :id * 10 + :Other");
  lookup.Prepare();
  EXPECT_EQ(lookup.ParamCount(), 3u);
  EXPECT_EQ(lookup.Param(0).Name(), "ID");
  for (int id = 1; id <= 3; ++id) {
    // Needed from the second pass on, when the cursor is still open; on the first pass it does
    // nothing. The statement stays prepared through the passes, so just the values are sent anew.
    lookup.Close();
    lookup.ParamByName("id").SetInt64(id);
    lookup.ParamByName("OTHER").SetString("1000");
    lookup.ExecQuery();
    EXPECT_TRUE(lookup.Prepared());
    ASSERT_FALSE(lookup.Eof()) << id;
    EXPECT_EQ(lookup.FieldByName("fam").AsString(), Cp1251FromUtf8(id == 1 ? "Иванов" : id == 2 ? "Петров" : "Сидоров"));
    lookup.Next();
    EXPECT_TRUE(lookup.Eof());
  }
  // An unknown parameter is reported with the same text as an unknown column.
  EXPECT_EQ(ErrorOf([&] { lookup.ParamByName("missing"); }), "Field \"missing\" not found");
}

TEST_F(DatabaseTest, PositionalTextAndNullParameters) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.transaction.StartTransaction();
  TIBSQL insert;
  insert.SetDatabase(session.database.get());
  // Param is used below without a call to Prepare, and the statement runs in the session's default
  // transaction.
  insert.SQL.Add("insert into people (id, fam, nom) values (?, ?, ?)");
  // Text is accepted for an integer column and converted.
  insert.Param(0).SetString("4");
  // The quotes and the ":x" are part of the value; a parameter's content is not read as SQL.
  insert.Param(1).SetString(Cp1251FromUtf8("Кузнецов 'и' :x"));
  insert.Param(2).SetNull();
  insert.ExecQuery();
  EXPECT_EQ(insert.RowsAffected(), 1);
  EXPECT_EQ(session.Scalar("select fam from people where id = 4"), Cp1251FromUtf8("Кузнецов 'и' :x"));
  // Scalar would give an empty string for a null, so coalesce turns it into a value that can be
  // told apart.
  EXPECT_EQ(session.Scalar("select coalesce(nom, -1) from people where id = 4"), "-1");
  // Markers inside literals and comments are not parameters.
  session.Run(session.rows, "select ':a' as t, '?' as q /* :b ? */ from rdb$database -- :c\n");
  // Of the four look-alikes, two stand in literals and two in comments, so none counts.
  EXPECT_EQ(session.rows.ParamCount(), 0u);
  EXPECT_EQ(session.rows.FieldByName("t").AsString(), ":a");
}

TEST_F(DatabaseTest, RowsAffectedCountsChangedRows) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows, "update people set nom = nom + 1 where id >= 2");
  // Ids 2 and 3 match. A statement that changes data reports its rows here and leaves no cursor
  // open.
  EXPECT_EQ(session.rows.RowsAffected(), 2);
  EXPECT_FALSE(session.rows.Open());
  session.Run(session.rows, "delete from people where id = 1");
  EXPECT_EQ(session.rows.RowsAffected(), 1);
}

// ------------------------------------------------------------------------------------------
// Transactions and connections.

TEST_F(DatabaseTest, ClosingTheConnectionCommitsItsActiveTransaction) {
  const std::string path = MakeDatabase(kPeople);
  {
    Session session(path);
    session.Run(session.rows, "insert into people values (9, 'x', 90)");
    session.Run(session.lookup, "select id from people");
    // Closing commits the pending insert, closes the open lookup and drops its prepared statement,
    // as a prepared statement does not outlive its connection.
    session.database->Close();
    EXPECT_FALSE(session.database->Connected());
    EXPECT_FALSE(session.transaction.InTransaction());
    EXPECT_FALSE(session.lookup.Open());
    EXPECT_FALSE(session.lookup.Prepared());
    session.database->Close();  // nothing when not attached
    // The same objects can be used after attaching again: Scalar starts a new transaction and sees
    // the three original rows and the inserted one.
    session.database->Open();
    EXPECT_EQ(session.Scalar("select count(*) from people"), "4");
  }
  // A second connection sees just what was committed, so this read proves the insert is in the
  // file.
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

// The insert itself succeeds; the trigger runs at commit and refuses there. The transaction stays
// active after that, leaving the caller to end it, here with a rollback.
TEST_F(DatabaseTest, FailedCommitKeepsTheTransactionActive) {
  const std::string path = MakeDatabase(kRefusingCommit);
  Session session(path);
  session.Run(session.rows, "insert into t values (-1)");
  try {
    session.transaction.Commit();
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    EXPECT_EQ(std::string(error.what()), "exception 1\nNEGATIVE\nnegative values are refused\nAt trigger 'REFUSE' line: 3, col: 49");
  }
  EXPECT_TRUE(session.transaction.InTransaction());
  session.transaction.Rollback();
  EXPECT_FALSE(session.transaction.InTransaction());
}

// Unlike an explicit Commit, Close does not pass the refusal on: it gives up the changes and still
// detaches. The new session then counts no rows.
TEST_F(DatabaseTest, ClosingRollsBackATransactionThatCannotCommit) {
  const std::string path = MakeDatabase(kRefusingCommit);
  {
    Session session(path);
    session.Run(session.rows, "insert into t values (-1)");
    session.database->Close();
    EXPECT_FALSE(session.database->Connected());
    EXPECT_FALSE(session.transaction.InTransaction());
  }
  Session session(path);
  EXPECT_EQ(session.Scalar("select count(*) from t"), "0");
}

TEST_F(DatabaseTest, DestroyingAnActiveTransactionCommitsIt) {
  const std::string path = MakeDatabase(kPeople);
  auto database = Connect(path);
  {
    // Destroyed at the end of the block after sql, which was declared later, and while the
    // connection is still open. That is when the insert is committed, making four rows.
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(database.get());
    transaction.StartTransaction();
    TIBSQL sql;
    sql.SetDatabase(database.get());
    sql.SetTransaction(&transaction);
    sql.SQL.Add("insert into people values (5, 'y', 50)");
    sql.ExecQuery();
  }
  Session session(path);
  EXPECT_EQ(session.Scalar("select count(*) from people"), "4");
}

TEST_F(DatabaseTest, ReadOnlyTransactionRefusesToWrite) {
  const std::string path = MakeDatabase(kPeople);
  // The word "read" makes the transaction read-only, so the update is refused when it is executed,
  // not at commit.
  Session session(path, {"read", "concurrency", "nowait"});
  try {
    session.Run(session.rows, "update people set nom = 0");
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    EXPECT_EQ(std::string(error.what()), "attempted update during read-only transaction");
    EXPECT_EQ(error.IBErrorCode(), 335544361);
  }
}

TEST_F(DatabaseTest, SnapshotDoesNotSeeALaterCommitReadCommittedDoes) {
  const std::string path = MakeDatabase(kPeople);
  // Each Session has a connection and a transaction of its own, which is what lets the three see
  // different states of one file.
  Session snapshot(path, {"read", "concurrency", "nowait"});
  Session readCommitted(path, {"read_committed", "rec_version", "nowait"});
  Session writer(path);
  // The first Scalar starts the transaction and so fixes what the snapshot sees. It has to run
  // before the writer commits, or the new row would already be included.
  EXPECT_EQ(snapshot.Scalar("select count(*) from people"), "3");
  EXPECT_EQ(readCommitted.Scalar("select count(*) from people"), "3");
  writer.Run(writer.rows, "insert into people values (7, 'z', 70)");
  writer.transaction.Commit();
  EXPECT_EQ(snapshot.Scalar("select count(*) from people"), "3");
  EXPECT_EQ(readCommitted.Scalar("select count(*) from people"), "4");
  // Ending the transaction gives up the old snapshot; the next Scalar starts a new one and counts
  // four.
  snapshot.transaction.Commit();
  EXPECT_EQ(snapshot.Scalar("select count(*) from people"), "4");
}

TEST_F(DatabaseTest, ParameterBlocksRejectUnknownItems) {
  const std::string path = MakeDatabase("");
  TIBDatabase database(lpu_test::Client());
  database.SetDatabaseName(path);
  database.Params = {"lc_ctype=WIN1251", "no_such_item=1"};
  // One unknown item refuses the whole list, even after a valid one. The connection stays closed,
  // so the list can be replaced and Open tried again.
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), "Unknown database parameter \"no_such_item\"");
  // The isc_dpb_ prefix may be present or absent, and the case of the name does not matter.
  database.Params = {"isc_dpb_lc_ctype=WIN1251", "USER_NAME=sysdba"};
  database.Open();
  TIBTransaction transaction;
  transaction.SetDefaultDatabase(&database);
  transaction.Params = {"read", "sometimes"};
  EXPECT_EQ(ErrorOf([&] { transaction.StartTransaction(); }), "Unknown transaction parameter \"sometimes\"");
  EXPECT_FALSE(transaction.InTransaction());
}

// ------------------------------------------------------------------------------------------
// The layer's own errors, and one of the client's.

TEST_F(DatabaseTest, ErrorTextsOfTheLayer) {
  const std::string path = MakeDatabase(kPeople);
  TIBDatabase database(lpu_test::Client());
  TIBTransaction transaction;
  transaction.SetDefaultDatabase(&database);
  TIBSQL sql;
  sql.SetDatabase(&database);
  sql.SetTransaction(&transaction);

  // From here on each block depends on the state left by the one before: closed, attached, in a
  // transaction, cursor open. Moving a line changes which error comes first.
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), ibx_text::DatabaseNameMissing);
  database.SetDatabaseName(path);
  EXPECT_EQ(ErrorOf([&] { transaction.StartTransaction(); }), ibx_text::DatabaseClosed);
  sql.SQL.Add("select id from people");
  EXPECT_EQ(ErrorOf([&] { sql.ExecQuery(); }), ibx_text::DatabaseClosed);

  database.Params = {"lc_ctype=WIN1251", "user_name=sysdba"};
  database.SetConnected(true);
  database.SetConnected(true);  // nothing when attached
  // The check compares names: another one is refused while attached, the same one passes.
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName(path + ".other"); }), ibx_text::DatabaseOpen);
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName(path); }), "(no error)");

  // The statement is still the one refused before for the closed connection; now its transaction
  // is the next thing missing.
  EXPECT_EQ(ErrorOf([&] { sql.ExecQuery(); }), ibx_text::TransactionNotActive);
  EXPECT_EQ(ErrorOf([&] { transaction.Commit(); }), ibx_text::TransactionNotActive);
  EXPECT_EQ(ErrorOf([&] { transaction.CommitRetaining(); }), ibx_text::TransactionNotActive);
  EXPECT_EQ(ErrorOf([&] { transaction.RollbackRetaining(); }), ibx_text::TransactionNotActive);

  transaction.StartTransaction();
  EXPECT_EQ(ErrorOf([&] { transaction.StartTransaction(); }), ibx_text::TransactionActive);
  sql.ExecQuery();
  // An open cursor must be closed before it can be executed again, even with its text unchanged.
  EXPECT_EQ(ErrorOf([&] { sql.ExecQuery(); }), ibx_text::SQLOpen);
  sql.Close();
  sql.SQL.Clear();
  EXPECT_EQ(ErrorOf([&] { sql.ExecQuery(); }), ibx_text::EmptyQuery);
  sql.SQL.Add("   ");
  EXPECT_EQ(ErrorOf([&] { sql.ExecQuery(); }), ibx_text::EmptyQuery);

  sql.SQL.Clear();
  sql.SQL.Add("select * from no_such_table");
  // The codes are checked as well, so the error object itself is needed and not just its text.
  try {
    sql.ExecQuery();
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Dynamic SQL Error\nSQL error code = -204\nTable unknown\nNO_SUCH_TABLE\nAt line 1, column 15");
    EXPECT_EQ(error.SQLCode(), -204);
    EXPECT_EQ(error.IBErrorCode(), 335544569);
  }
  // A failed preparation leaves the statement unprepared, yet the transaction is still active and
  // can be committed.
  EXPECT_FALSE(sql.Prepared());
  transaction.Commit();
  database.SetConnected(false);
  EXPECT_FALSE(database.Connected());
}

TEST_F(DatabaseTest, MissingFileGivesTheClientsText) {
  const std::string path = dir_.File("absent.fdb");
  EXPECT_EQ(ErrorOf([&] { Connect(path); }), "I/O error during \"open\" operation for file \"" + path +
                                                 "\"\nError while trying to open file\nNo such file or directory");
}

TEST(ClientLibrary, MissingLibraryGivesTheLayersText) {
  // The first name cannot be loaded. The second loads but is not the client, and gets the same
  // text.
  EXPECT_EQ(ErrorOf([] { LoadFirebirdClient("libno-such-client.so.9"); }), ibx_text::LibraryNotFound);
  EXPECT_EQ(ErrorOf([] { LoadFirebirdClient("libc.so.6"); }), ibx_text::LibraryNotFound);  // no entry points
}

// ------------------------------------------------------------------------------------------
// Databases and scripts.

TEST(Scripts, SplitsAtTerminatorsAtLineEnds) {
  // A terminator ends a statement when just blanks follow it on its line, so the ';' in the
  // literals split nothing, and the leading comment is dropped although it ends in one. SET TERM
  // changes the terminator and is not returned itself. While it is ^, the semicolons in the
  // procedure are plain text. The last statement has no terminator and is returned all the same.
  const auto statements = SplitScript(
      "-- a comment; with a semicolon;\n"
      "create table a (x varchar(10) default ';');\n"
      "\n"
      "insert into a values ('1;2')\n"
      "  ;  \n"
      "SET TERM ^ ;\n"
      "create procedure p as\nbegin\n  exit;\nend^\n"
      "set term ; ^\n"
      "select 1 from rdb$database");
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[0], "create table a (x varchar(10) default ';')");
  // What stands before the terminator is kept as written, line break and blanks included.
  EXPECT_EQ(statements[1], "insert into a values ('1;2')\n  ");
  EXPECT_EQ(statements[2], "create procedure p as\nbegin\n  exit;\nend");
  EXPECT_EQ(statements[3], "select 1 from rdb$database");
}

TEST_F(DatabaseTest, ScriptIsSentInWindows1251AndCanUseWhatItDefines) {
  // The insert needs the table and the later select needs the procedure, so what one statement
  // defines must be there for those after it.
  const std::string path = MakeDatabase(
      "create table city (name varchar(20));\n"
      "insert into city values ('Тверь');\n"
      "set term ^ ;\n"
      "create procedure count_cities returns (n integer) as\nbegin\n"
      "  select count(*) from city into :n;\n  suspend;\nend^\n"
      "set term ; ^\n");
  Session session(path);
  // The name of the city, one byte per letter; the script itself is written in UTF-8.
  EXPECT_EQ(session.Scalar("select name from city"), "\xD2\xE2\xE5\xF0\xFC");
  EXPECT_EQ(session.Scalar("select n from count_cities"), "1");
}

TEST_F(DatabaseTest, FailedScriptRollsBackAndNamesTheStatement) {
  const std::string path = MakeDatabase("create table t (x integer);");
  auto database = Connect(path);
  try {
    // The first insert is valid and the second names a missing table. Both are undone, which the
    // count of 0 from a new connection confirms.
    ExecuteScript(*database, "insert into t values (1);\ninsert into nowhere values (2);\n");
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    EXPECT_NE(std::string(error.what()).find("NOWHERE"), std::string::npos);
    // The text of the failing statement is added after the server's message, so the place in a
    // long script can be found.
    EXPECT_NE(std::string(error.what()).find("\nin statement: insert into nowhere values (2)"), std::string::npos);
  }
  Session session(path);
  EXPECT_EQ(session.Scalar("select count(*) from t"), "0");
}

TEST_F(DatabaseTest, CreateDatabaseRefusesAnExistingFile) {
  const std::string path = MakeDatabase("");
  EXPECT_TRUE(std::filesystem::exists(path));
  try {
    CreateDatabase(*lpu_test::Client(), path);
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    // Compared up to its first 34 characters, which stop before the path, as that differs from run
    // to run.
    EXPECT_EQ(std::string(error.what()).substr(0, 34), "I/O error during \"open O_CREAT\" op");
  }
  Session session(path);
  // The column is of type char, so its padding blanks are part of the text.
  EXPECT_EQ(session.Scalar("select rdb$character_set_name from rdb$database"), "WIN1251                        ");
  EXPECT_EQ(session.database->DBSQLDialect(), 3);
}

}  // namespace
