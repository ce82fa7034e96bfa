// The data module: its components, how they are bound, and how it ends.
#include <gtest/gtest.h>

#include "DMod.h"
#include "ErrorOf.h"
#include "TestDatabase.h"

namespace {

using lpu_test::ErrorOf;

// The rows of table t as a fresh connection sees them.
std::string RowsOfT(const std::string& path) {
  // The count is a single row with a single column, returned as text. The connection is a
  // temporary that ends with this statement, so it does not keep the file.
  return lpu_test::QueryRows(*lpu_test::Connect(path), "select count(*) from t").at(0).at(0);
}

TEST(DataModule, ComponentsAreBoundAsTheReportsExpect) {
  TDMv dm;
  // The members are references, so the checks below compare the addresses of the module's own
  // components.
  const struct {
    TIBSQL& cursor;
    TIBDatabase& database;
    TIBTransaction& transaction;
  } cursors[] = {{dm.IBSQL1, dm.IBDatabase1, dm.IBTransaction1},
                 {dm.IBSQL2, dm.IBDatabase1, dm.IBTransaction1},
                 {dm.IBSQL3, dm.IBDatabase2, dm.IBTransaction2},
                 {dm.IBSQL4, dm.IBDatabase2, dm.IBTransaction2},
                 {dm.IBSQL5, dm.IBDatabase3, dm.IBTransaction3}};
  for (const auto& c : cursors) {
    EXPECT_EQ(c.cursor.Database(), &c.database);
    EXPECT_EQ(c.cursor.Transaction(), &c.transaction);
    EXPECT_TRUE(c.cursor.ParamCheck);
    EXPECT_TRUE(c.cursor.SQL.Empty());
  }
  const std::vector<std::string> readOnly = {"read", "concurrency", "nowait"};
  // The first transaction sees what others have committed meanwhile. The second and third are
  // read-only snapshots, and all three fail at once on a lock instead of waiting.
  EXPECT_EQ(dm.IBTransaction1.Params, (std::vector<std::string>{"read_committed", "rec_version", "nowait"}));
  EXPECT_EQ(dm.IBTransaction2.Params, readOnly);
  EXPECT_EQ(dm.IBTransaction3.Params, readOnly);
  TIBTransaction* transactions[] = {&dm.IBTransaction1, &dm.IBTransaction2, &dm.IBTransaction3};
  TIBDatabase* databases[] = {&dm.IBDatabase1, &dm.IBDatabase2, &dm.IBDatabase3};
  // Each database and its transaction must name each other as default, and nothing may be
  // connected or started by the constructor.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(databases[i]->DefaultTransaction, transactions[i]);
    EXPECT_EQ(transactions[i]->DefaultDatabase(), databases[i]);
    EXPECT_FALSE(transactions[i]->InTransaction());
    EXPECT_FALSE(databases[i]->Connected());
    EXPECT_EQ(databases[i]->SQLDialect, 3);
    EXPECT_TRUE(databases[i]->LoginPrompt);
    EXPECT_EQ(databases[i]->Params,
              (std::vector<std::string>{"lc_ctype=WIN1251", "sql_role_name=DOK", "user_name=sysdba", "connect_timeout=5"}));
  }
}

TEST(DataModule, PasswordOnlyWhenOneIsGiven) {
  TDMv dm;
  dm.SetPassword(std::string("s3cret"));
  EXPECT_EQ(dm.IBDatabase2.Params.back(), "password=s3cret");
  // A second password replaces the first entry instead of adding another. The checks look at a
  // different database each time, which shows that one call reaches all three.
  dm.SetPassword(std::string("other"));
  EXPECT_EQ(std::count_if(dm.IBDatabase3.Params.begin(), dm.IBDatabase3.Params.end(),
                          [](const std::string& p) { return p.starts_with("password="); }),
            1);
  // With no password the entry is removed altogether, leaving the list as it was constructed.
  dm.SetPassword(std::nullopt);
  EXPECT_EQ(dm.IBDatabase1.Params,
            (std::vector<std::string>{"lc_ctype=WIN1251", "sql_role_name=DOK", "user_name=sysdba", "connect_timeout=5"}));
}

TEST(DataModule, MissingClientLibraryFailsTheModule) {
  // The error comes from the constructor, so a module without its client library never exists.
  EXPECT_EQ(ErrorOf([] { TDMv dm("libno-such-fbclient.so"); }), ibx_text::LibraryNotFound);
}

TEST(DataModule, SecondDatabaseNotAttachedRefusesItsTransaction) {
  TDMv dm;
  // Starting a transaction does not connect its database, unlike opening IBQuery2, which does.
  EXPECT_EQ(ErrorOf([&] { dm.IBTransaction2.StartTransaction(); }), ibx_text::DatabaseClosed);
}

TEST(DataModule, DestroyingItCommitsActiveTransactionsAndDetaches) {
  lpu_test::TempDir dir;
  const std::string path = dir.File("main.fdb");
  lpu_test::MakeDatabase(path, {}, "create table t (x integer);");
  {
    // The inner block ends the module's life before the rows are counted. Nothing in it commits,
    // so a count of 1 shows that the destructor did.
    TDMv dm;
    dm.IBDatabase1.LoginPrompt = false;
    dm.IBDatabase1.SetDatabaseName(path);
    dm.IBDatabase1.SetConnected(true);
    dm.IBTransaction1.StartTransaction();
    dm.IBSQL1.SQL.Add("insert into t values (1)");
    dm.IBSQL1.ExecQuery();
    dm.IBSQL2.SQL.Add("select x from t");
    dm.IBSQL2.ExecQuery();  // left open
  }
  // The file is free again (one process at a time) and the row was kept.
  EXPECT_EQ(RowsOfT(path), "1");
}

TEST(DataModule, DestroyingItRollsBackWhatCannotCommit) {
  lpu_test::TempDir dir;
  const std::string path = dir.File("main.fdb");
  // The terminator is switched to ^ so that the semicolons inside the trigger body do not end the
  // statement early. The trigger refuses a commit as long as a negative x exists.
  lpu_test::MakeDatabase(path, {},
                         "create table t (x integer);\ncreate exception negative 'refused';\nset term ^ ;\n"
                         "create trigger refuse on transaction commit as begin\n"
                         "  if (exists(select * from t where x < 0)) then exception negative;\nend^\n");
  {
    TDMv dm;
    dm.IBDatabase1.SetDatabaseName(path);
    dm.IBDatabase1.SetConnected(true);
    dm.IBTransaction1.StartTransaction();
    // The insert itself succeeds; only the commit is refused. The destructor must then roll back
    // and let no exception out, and the count stays 0.
    dm.IBSQL1.SQL.Add("insert into t values (-1)");
    dm.IBSQL1.ExecQuery();
  }
  EXPECT_EQ(RowsOfT(path), "0");
}

// The exit sequence itself is the window's: tests/app/gl_form_test.cpp runs it.

}  // namespace
