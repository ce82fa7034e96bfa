// The layer's own errors, and the client's, on real embedded database files.
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "DMod.h"
#include "ibx_fixture.h"

namespace {

using namespace ibx_fixture;
using lpu_test::Connect;
using lpu_test::ErrorOf;

// Provokes errors of the database layer on real database files and compares the text the caller
// reads with the one expected. The first test walks one connection, transaction and statement
// through their states in order, so each step relies on the state the step before it left. The
// last tests are driven by a table: each entry of ibx_text::kAll is looked up among the
// provocations and its action is run. DetailsFile, Started and ApplyEditWith put the objects into
// the state such an action needs, and ErrorOf turns the error raised into text.
TEST_F(DatabaseTest, ErrorTextsOfTheLayer) {
  const std::string path = MakeDatabase(kPeople);
  TIBDatabase database(lpu_test::Client());
  TIBTransaction transaction;
  transaction.SetDefaultDatabase(&database);
  TIBSQL sql;
  sql.SetDatabase(&database);
  sql.SetTransaction(&transaction);

  // With neither a name nor an attachment, Open reports the name. The transaction and the
  // statement then both report the closed connection, so ExecQuery checks the connection before it
  // looks at its transaction.
  EXPECT_EQ(ErrorOf([&] { database.Open(); }), ibx_text::DatabaseNameMissing);
  database.SetDatabaseName(path);
  EXPECT_EQ(ErrorOf([&] { transaction.StartTransaction(); }), ibx_text::DatabaseClosed);
  sql.SQL.Add("select id from people");
  EXPECT_EQ(ErrorOf([&] { sql.ExecQuery(); }), ibx_text::DatabaseClosed);

  database.Params = {"lc_ctype=WIN1251", "user_name=sysdba"};
  database.SetConnected(true);
  database.SetConnected(true);  // nothing when attached
  // While attached, a different name is refused but the name already set is accepted.
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName(path + ".other"); }), ibx_text::DatabaseOpen);
  EXPECT_EQ(ErrorOf([&] { database.SetDatabaseName(path); }), "(no error)");

  // Same statement as before the attachment: with the connection now open, the missing transaction
  // is what gets reported.
  EXPECT_EQ(ErrorOf([&] { sql.ExecQuery(); }), ibx_text::TransactionNotActive);
  EXPECT_EQ(ErrorOf([&] { transaction.Commit(); }), ibx_text::TransactionNotActive);
  EXPECT_EQ(ErrorOf([&] { transaction.CommitRetaining(); }), ibx_text::TransactionNotActive);
  EXPECT_EQ(ErrorOf([&] { transaction.RollbackRetaining(); }), ibx_text::TransactionNotActive);

  transaction.StartTransaction();
  EXPECT_EQ(ErrorOf([&] { transaction.StartTransaction(); }), ibx_text::TransactionActive);
  sql.ExecQuery();
  // ExecQuery does not close an open cursor by itself; the caller has to call Close first.
  EXPECT_EQ(ErrorOf([&] { sql.ExecQuery(); }), ibx_text::SQLOpen);
  sql.Close();
  sql.SQL.Clear();
  EXPECT_EQ(ErrorOf([&] { sql.ExecQuery(); }), ibx_text::EmptyQuery);
  // Text of blanks alone counts as empty, as no text at all does.
  sql.SQL.Add("   ");
  EXPECT_EQ(ErrorOf([&] { sql.ExecQuery(); }), ibx_text::EmptyQuery);

  sql.SQL.Clear();
  sql.SQL.Add("select * from no_such_table");
  // Caught by hand and not through ErrorOf, because the two codes are checked besides the text.
  // Column 15 is where the table name starts: "select * from " takes the first 14.
  try {
    sql.ExecQuery();
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Dynamic SQL Error\nSQL error code = -204\nTable unknown\nNO_SUCH_TABLE\nAt line 1, column 15");
    EXPECT_EQ(error.SQLCode(), -204);
    EXPECT_EQ(error.IBErrorCode(), 335544569);
  }
  // A statement the server refuses is not left prepared. The transaction outlives the failure, so
  // the Commit below still finds it active.
  EXPECT_FALSE(sql.Prepared());
  transaction.Commit();
  database.SetConnected(false);
  EXPECT_FALSE(database.Connected());
}

TEST_F(DatabaseTest, MissingFileGivesTheClientsText) {
  // File gives a path and creates nothing there, which is what makes the attachment fail.
  const std::string path = dir_.File("absent.fdb");
  EXPECT_EQ(ErrorOf([&] { Connect(path); }), "I/O error during \"open\" operation for file \"" + path +
                                                 "\"\nError while trying to open file\nNo such file or directory");
}

TEST(ClientLibrary, MissingLibraryGivesTheLayersText) {
  // One text serves two failures: a library that cannot be found, and one that exists but lacks
  // the client's functions.
  EXPECT_EQ(ErrorOf([] { LoadFirebirdClient("libno-such-client.so.9"); }), ibx_text::LibraryNotFound);
  EXPECT_EQ(ErrorOf([] { LoadFirebirdClient("libc.so.6"); }), ibx_text::LibraryNotFound);  // no entry points
}

// Every text of the layer's table, made to fire by what its row says.

// The file the provocations work on: the clinical schema with one details row.
struct DetailsFile {
  // Declared before path, whose initializer uses it.
  lpu_test::TempDir dir;
  std::string path = dir.File("details.fdb");
  // The row with COD 1 and NAME 'x' is the one the edits below start from.
  DetailsFile() {
    lpu_test::MakeDatabase(path, {"data/schema/clinical.sql"}, "insert into RECV_ST (COD, NAME) values (1, 'x');");
  }
  // The data module with its details dataset open on the file.
  std::unique_ptr<TDMv> OpenDetails() const {
    // The connection is given just its name here; no call in this method opens it before the
    // dataset is opened.
    auto dm = std::make_unique<TDMv>();
    dm->IBDatabase1.SetDatabaseName(path);
    dm->IBQuery2.Open();
    return dm;
  }
};

// A statement on a connection of its own, with its transaction started.
struct Started {
  // Members are initialized in the order they are declared, not as listed here: the connection
  // comes first because started dereferences it, and the two references are bound last, to parts
  // of started.
  explicit Started(const std::string& path, const char* statement = "select NAME from RECV_ST")
      : database(lpu_test::Connect(path)), started(*database, statement), transaction(started.transaction),
        sql(started.sql) {}
  // First declared, so last destroyed: the statement and its transaction go while the connection
  // still exists.
  std::unique_ptr<TIBDatabase> database;
  lpu_test::StartedStatement started;
  TIBTransaction& transaction;
  TIBSQL& sql;
};

// An edit of the open details row, applied with the modify statement given.
void ApplyEditWith(TDMv& dm, const std::string& modifySql) {
  // The statement has to be in place before ApplyUpdates, which uses it to write the changed NAME.
  dm.IBUpdateSQL2.ModifySQL.SetText(modifySql);
  dm.IBQuery2NAME.SetAsString("y");
  dm.IBQuery2.ApplyUpdates();
}

struct Provocation {
  // Also the key of the row: it is compared by content with the texts of kAll.
  const char* text;   // the row of ibx_text::kAll it makes fire
  const char* shown;  // what the caller reads, when not the text itself: names put in, or another text
  // One file serves all the actions, so whatever an action commits would be seen by those run
  // after it.
  std::function<void(const DetailsFile&)> act;
};

TEST(LayerTexts, EveryTextOfTheTableFiresAsItsRowSays) {
  using namespace ibx_text;
  // The order of the rows does not matter, since they run in the order of kAll. An action raises
  // its error out of the lambda; the objects it made are destroyed on the way.
  const std::vector<Provocation> provocations = {
      {LibraryNotFound, nullptr, [](auto&) { LoadFirebirdClient("libno-such-client.so.9"); }},
      {DatabaseNameMissing, nullptr, [](auto&) { TIBDatabase(lpu_test::Client()).Open(); }},
      {DatabaseClosed, nullptr, [](auto&) {
         TIBDatabase database(lpu_test::Client());
         TIBTransaction transaction;
         transaction.SetDefaultDatabase(&database);
         transaction.StartTransaction();
       }},
      {DatabaseOpen, nullptr, [](auto& file) { lpu_test::Connect(file.path)->SetDatabaseName(file.path + ".other"); }},
      {DatabaseParameterTooLong, "Database parameter user_name is too long", [](auto& file) {
         TIBDatabase database(lpu_test::Client());
         database.SetDatabaseName(file.path);
         // 256 characters is one more than a single length byte can state, 255.
         database.Params = {"user_name=" + std::string(256, 'x')};
         database.Open();
       }},
      {DatabaseParameterNotANumber, "Database parameter connect_timeout is not a number", [](auto& file) {
         TIBDatabase database(lpu_test::Client());
         database.SetDatabaseName(file.path);
         // A minus sign is enough to be refused, though -1 is an integer.
         database.Params = {"connect_timeout=-1"};
         database.Open();
       }},
      {UnknownDatabaseParameter, "Unknown database parameter \"no_such_item\"", [](auto& file) {
         TIBDatabase database(lpu_test::Client());
         database.SetDatabaseName(file.path);
         database.Params = {"no_such_item=1"};
         database.Open();
       }},
      {UnknownTransactionParameter, "Unknown transaction parameter \"sometimes\"", [](auto& file) {
         const auto database = lpu_test::Connect(file.path);
         TIBTransaction transaction;
         transaction.SetDefaultDatabase(database.get());
         transaction.Params = {"sometimes"};
         transaction.StartTransaction();
       }},
      {NoDatabaseInTransaction, nullptr, [](auto&) { TIBTransaction().StartTransaction(); }},
      {TransactionActive, nullptr, [](auto& file) { Started(file.path).transaction.StartTransaction(); }},
      {TransactionNotActive, nullptr, [](auto& file) {
         Started started(file.path);
         // The first commit ends the transaction, so the second call finds none active.
         started.transaction.Commit();
         started.transaction.CommitRetaining();
       }},
      {NoAnswer, "The database server did not answer within 1 s", [](auto& file) {
         // A statement of seconds is past a bound of a fifth of a second; short enough that the
         // test ends by itself should the bound not hold.
         Started started(file.path, "select count(*) from rdb$types a, rdb$types b, rdb$types c");
         // Set after connecting, so the bound applies to the query and not to the attachment. The
         // 200 ms are shown as 1 s, not rounded down to 0.
         started.sql.Database()->SetServerWait(std::chrono::milliseconds(200));
         started.sql.ExecQuery();
       }},
      {DatabaseNotAssigned, nullptr, [](auto&) {
         // Neither a database nor a transaction is assigned, and the database is reported first.
         // The next row assigns the database to get past that check.
         TIBSQL sql;
         sql.SQL.Add("select 1 from rdb$database");
         sql.ExecQuery();
       }},
      {TransactionNotAssigned, nullptr, [](auto& file) {
         const auto database = lpu_test::Connect(file.path);
         TIBSQL sql;
         sql.SetDatabase(database.get());
         sql.SQL.Add("select 1 from rdb$database");
         sql.ExecQuery();
       }},
      {SQLOpen, nullptr, [](auto& file) {
         Started started(file.path);
         started.sql.ExecQuery();
         started.sql.ExecQuery();
       }},
      {SQLClosed, nullptr, [](auto& file) { Started(file.path).sql.Next(); }},
      {EmptyQuery, nullptr, [](auto& file) { Started(file.path, "  ").sql.ExecQuery(); }},
      {FieldNotFound, "Field \"Otch\" not found", [](auto& file) {
         Started started(file.path);
         started.sql.ExecQuery();
         (void)started.sql.FieldByName("Otch");
       }},
      {ColumnIndexOutOfRange, nullptr, [](auto& file) {
         // Indexes start at 0 and the statement selects one column, so 1 is the first index past
         // the end.
         Started started(file.path);
         started.sql.ExecQuery();
         (void)started.sql.Field(1);
       }},
      {ParameterIndexOutOfRange, nullptr, [](auto& file) {
         // One marker, so 0 is the one valid index.
         Started(file.path, "select NAME from RECV_ST where COD = ?").sql.Param(1);
       }},
      {ParameterValueTooLong, nullptr, [](auto& file) {
         // 40000 bytes is beyond the 32765 a Firebird varchar can hold.
         Started(file.path, "select NAME from RECV_ST where NAME = ?").sql.Param(0).SetString(std::string(40000, 'x'));
       }},
      {InvalidConversion, nullptr, [](auto& file) {
         // NAME holds 'x', which has no integer reading.
         Started started(file.path);
         started.sql.ExecQuery();
         (void)started.sql.Field(0).AsInt64();
       }},
      {DatasetFieldNotFound, "IBQuery2: Field 'NOPE' not found",
       [](auto& file) { (void)file.OpenDetails()->IBQuery2.FieldByName("NOPE"); }},
      {DatasetClosed, "IBQuery2: Cannot perform this operation on a closed dataset",
       [](auto&) { TDMv().IBQuery2.Edit(); }},
      {FieldRequired, "Field 'COD' must have a value", [](auto& file) {
         // The new row gets no COD, and Post refuses it for that.
         const auto dm = file.OpenDetails();
         dm->IBQuery2.Insert();
         dm->IBQuery2.Post();
       }},
      {FieldWithoutDataset, "Field 'X' has no dataset", [](auto&) { TIBStringField("X", "T.X", 10).SetAsString("a"); }},
      {NotAnInteger, "'abc' is not a valid integer value",
       [](auto& file) { file.OpenDetails()->IBQuery2COD.SetAsString("abc"); }},
      {UserAbort, nullptr,
       [](auto& file) { ApplyEditWith(*file.OpenDetails(), "update RECV_ST set NAME = :NAME where COD = -1"); }},
      {NoUpdateObject, UserAbort, [](auto& file) {
         // ApplyEditWith still fills IBUpdateSQL2, but the dataset no longer refers to it. The
         // caller reads the abort text, not the one naming the cause.
         const auto dm = file.OpenDetails();
         dm->IBQuery2.UpdateObject = nullptr;
         ApplyEditWith(*dm, "");
       }},
      {ParameterWithoutField, UserAbort, [](auto& file) {
         // No field is called NOPE, so the parameter cannot be filled; here too the caller reads
         // the abort text.
         ApplyEditWith(*file.OpenDetails(), "update RECV_ST set NAME = :NOPE where COD = :OLD_COD");
       }},
  };

  const DetailsFile file;
  std::set<std::string_view> texts;
  for (const Entry& entry : kAll) {
    SCOPED_TRACE(entry.text);
    // Rows are found by text, so two equal entries would both be answered by the same provocation.
    EXPECT_TRUE(texts.insert(entry.text).second) << "twice in the table";
    EXPECT_NE(std::string_view(entry.when), "");
    const auto row = std::find_if(provocations.begin(), provocations.end(),
                                  [&](const Provocation& p) { return std::string_view(p.text) == entry.text; });
    // Fatal, because the next line dereferences row.
    ASSERT_NE(row, provocations.end()) << "no row here makes this text fire";
    // An action that raises nothing fails here as well, since "(no error)" matches no expected
    // text.
    EXPECT_EQ(ErrorOf([&] { row->act(file); }), row->shown ? row->shown : entry.text);
  }
  // The loop has shown that the texts differ and that each has a row, so a larger count here means
  // a row for an unknown text or a second row for a known one.
  EXPECT_EQ(provocations.size(), std::size(kAll)) << "a row here for a text the table lacks";
}

TEST(LayerTexts, FormatPutsEachNameInTurnAndLeavesTheNamesAlone) {
  // A "%s" inside an inserted name is not filled again, whatever names follow.
  EXPECT_EQ(ibx_text::Format(ibx_text::DatasetFieldNotFound, {"IBQuery2", "%s"}), "IBQuery2: Field '%s' not found");
  // The quotes of the name stay and the text adds its own, hence the doubled ones.
  EXPECT_EQ(ibx_text::Format(ibx_text::FieldNotFound, {"\"FAM\""}), "Field \"\"FAM\"\" not found");
  // A text without a place for a name ignores the names given.
  EXPECT_EQ(ibx_text::Format(ibx_text::UserAbort, {"unused"}), "User abort");
}

}  // namespace
