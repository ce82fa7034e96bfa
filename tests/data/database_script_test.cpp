// Making databases and running scripts.
#include <gtest/gtest.h>

#include <filesystem>

#include "DatabaseScript.h"
#include "ibx_fixture.h"

namespace {

using namespace ibx_fixture;
using lpu_test::Connect;

// Semicolons inside the comment and the quoted values have more text after them on their line, so
// they do not split.
TEST(Scripts, SplitsAtTerminatorsAtLineEnds) {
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
  // The comment and both "set term" lines, in either case, are consumed and not returned as
  // statements.
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[0], "create table a (x varchar(10) default ';')");
  // The terminator stands alone on its line with blanks around it; the line break and blanks
  // before it stay in the statement.
  EXPECT_EQ(statements[1], "insert into a values ('1;2')\n  ");
  // While ^ is the terminator, a semicolon at a line end is part of the body.
  EXPECT_EQ(statements[2], "create procedure p as\nbegin\n  exit;\nend");
  // The last statement needs no terminator.
  EXPECT_EQ(statements[3], "select 1 from rdb$database");
}

TEST_F(DatabaseTest, ScriptIsSentInWindows1251AndCanUseWhatItDefines) {
  const std::string path = MakeDatabase(
      "create table city (name varchar(20));\n"
      "insert into city values ('Тверь');\n"
      "set term ^ ;\n"
      "create procedure count_cities returns (n integer) as\nbegin\n"
      "  select count(*) from city into :n;\n  suspend;\nend^\n"
      "set term ; ^\n");
  Session session(path);
  // One byte per letter: the UTF-8 script text was converted before it was sent.
  EXPECT_EQ(session.Scalar("select name from city"), "\xD2\xE2\xE5\xF0\xFC");
  EXPECT_EQ(session.Scalar("select n from count_cities"), "1");
}

TEST_F(DatabaseTest, FailedScriptRollsBackAndNamesTheStatement) {
  const std::string path = MakeDatabase("create table t (x integer);");
  auto database = Connect(path);
  try {
    ExecuteScript(*database, "insert into t values (1);\ninsert into nowhere values (2);\n");
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    // Firebird folds unquoted names to upper case, so the server's message has NOWHERE while the
    // appended statement keeps its own spelling.
    EXPECT_NE(std::string(error.what()).find("NOWHERE"), std::string::npos);
    EXPECT_NE(std::string(error.what()).find("\nin statement: insert into nowhere values (2)"), std::string::npos);
  }
  Session session(path);
  // The first insert succeeded, so a zero here shows that it was rolled back with the failed one.
  EXPECT_EQ(session.Scalar("select count(*) from t"), "0");
}

TEST_F(DatabaseTest, CreateDatabaseRefusesAnExistingFile) {
  const std::string path = MakeDatabase("");
  EXPECT_TRUE(std::filesystem::exists(path));
  try {
    CreateDatabase(*lpu_test::Client(), path);
    FAIL() << "no error";
  } catch (const EIBInterBaseError& error) {
    EXPECT_EQ(std::string(error.what()).substr(0, 34), "I/O error during \"open O_CREAT\" op");
  }
  Session session(path);
  // System names are blank-padded to a fixed width, and the padding is part of the value.
  EXPECT_EQ(session.Scalar("select rdb$character_set_name from rdb$database"), "WIN1251                        ");
  EXPECT_EQ(session.database->DBSQLDialect(), 3);
}

}  // namespace
