// Statements on real embedded database files: the text form of each column type, and finding a
// column by name.
#include <gtest/gtest.h>

#include <filesystem>

#include "DatabaseScript.h"
#include "Encoding.h"
#include "ibx_fixture.h"

namespace {

using namespace ibx_fixture;
using lpu_test::Connect;
using lpu_test::ErrorOf;

// ------------------------------------------------------------------------------------------
// The text form of every column type.

struct TextCase {
  // The type and the literal are pasted into SQL as they stand, so a literal carries its own
  // quotes. The text is what AsString must return, in Windows-1251 bytes and with a decimal comma.
  const char* type;
  const char* literal;
  const char* text;
};

// A new entry needs no other change, since the test makes one column of each. The entries fix
// these rules: char keeps its padding; trailing zeros of a fraction go, so 12.50 reads as 12,5 and
// 12.00 as 12; a double keeps 15 significant digits; very small values turn to exponent form,
// 0.000001 to 1E-6, while -0.0005 stays plain. Hours have no leading zero, and a timestamp at
// midnight shows its date alone.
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

class TextForms : public DatabaseTest {};

TEST_F(TextForms, EachColumnTypeReadsAsItsText) {
  std::string create = "create table v (";
  std::string values = "insert into v values (";
  std::string nulls = "insert into v values (";
  // One pass builds three statements with matching column order. The table begins "c0 char(10), c1
  // varchar(10)", and the separator is empty for the first column only.
  for (std::size_t i = 0; i < std::size(kTextCases); ++i) {
    const std::string sep = i ? ", " : "";
    create += sep + "c" + std::to_string(i) + " " + kTextCases[i].type;
    values += sep + kTextCases[i].literal;
    nulls += sep + "null";
  }
  const std::string path = MakeDatabase(create + ");\n" + values + ");\n" + nulls + ");\n");
  Session session(path);
  // The null row must come second, because the first loop expects values and the second expects
  // nulls. Sorting c0 with nulls last ensures this whatever order the rows are stored in.
  session.Run(session.rows, "select v.*, 0 as nulls from v order by c0 nulls last");
  for (std::size_t i = 0; i < std::size(kTextCases); ++i) {
    // Appended, not "x" + string: GCC 12 at -O3 warns falsely (-Wrestrict) inside the library on that.
    const auto& field = session.rows.FieldByName(std::string("c").append(std::to_string(i)));
    EXPECT_EQ(field.AsString(), kTextCases[i].text) << kTextCases[i].type << " " << kTextCases[i].literal;
    EXPECT_FALSE(field.IsNull());
  }
  session.rows.Next();
  ASSERT_FALSE(session.rows.Eof());
  for (std::size_t i = 0; i < std::size(kTextCases); ++i) {
    // The columns are asked for with a capital C here and a small one above; both must find the
    // same column.
    const auto& field = session.rows.FieldByName(std::string("C").append(std::to_string(i)));
    // A null reads as empty text whatever the column type, so IsNull is the only way to tell it
    // from a stored empty string.
    EXPECT_EQ(field.AsString(), "") << "null " << kTextCases[i].type;
    EXPECT_TRUE(field.IsNull());
  }
}

TEST_F(TextForms, LargeBlobIsReadWhole) {
  const std::string path = MakeDatabase("create table b (x blob sub_type text);");
  Session session(path);
  session.transaction.StartTransaction();
  TIBSQL insert;
  insert.SetDatabase(session.database.get());
  insert.SQL.Add("insert into b values (?)");
  std::string piece;
  for (int i = 0; i < 1000; ++i) piece += "строка " + std::to_string(i) + "\n";
  // The source text is UTF-8 and the connection works in Windows-1251, so the text is converted
  // before it is sent and again for the comparison.
  insert.Param(0).SetString(Cp1251FromUtf8(piece));
  insert.ExecQuery();
  // Doubled on the server four times: far beyond one segment.
  for (int i = 0; i < 4; ++i) session.Run(session.rows, "update b set x = x || x");
  std::string big;
  // Four doublings make 2^4 = 16 copies of the piece.
  for (int i = 0; i < 16; ++i) big += piece;
  session.Run(session.rows, "select x from b");
  EXPECT_EQ(session.rows.FieldByName("x").AsString(), Cp1251FromUtf8(big));
}

TEST_F(TextForms, BooleanHasNoTextForm) {
  const std::string path = MakeDatabase("create table f (b boolean);\ninsert into f values (true);");
  Session session(path);
  session.Run(session.rows, "select b from f");
  // Selecting the column works; the error comes only when its text is asked for.
  EXPECT_EQ(ErrorOf([&] { (void)session.rows.FieldByName("b").AsString(); }), ibx_text::InvalidConversion);
}

TEST_F(TextForms, NumbersAsIntegers) {
  const std::string path = MakeDatabase("create table n (i integer, s numeric(9,2), t varchar(10));\n"
                                        "insert into n values (-42, 17.99, ' 123 ');");
  Session session(path);
  session.Run(session.rows, "select i, s, t, t || 'x' as bad from n");
  EXPECT_EQ(session.rows.FieldByName("i").AsInt64(), -42);
  // The fraction is cut off, not rounded: 17.99 gives 17.
  EXPECT_EQ(session.rows.FieldByName("s").AsInt64(), 17);
  // Spaces around the digits are ignored, but any other character is an error: the column bad
  // holds " 123 x" and raises InvalidConversion.
  EXPECT_EQ(session.rows.FieldByName("t").AsInt64(), 123);
  EXPECT_EQ(ErrorOf([&] { (void)session.rows.FieldByName("bad").AsInt64(); }), ibx_text::InvalidConversion);
}

TEST_F(TextForms, DialectOneDatabaseReadsDateWithItsTime) {
  const std::string path = dir_.File("dialect1.fdb");
  CreateDatabaseOptions options;
  // In dialect 1 the DATE type also holds a time of day, so it must read like a timestamp.
  options.dialect = 1;
  options.forcedWrites = false;
  CreateDatabase(*lpu_test::Client(), path, options);
  {
    auto database = Connect(path);
    // The connection has to use the dialect of the file for the script's date columns to get that
    // meaning. The block then closes it before the session opens the same file.
    database->SQLDialect = 1;
    ExecuteScript(*database, "create table d (d date);\ninsert into d values ('05.01.2026 09:05:07');\n"
                             "insert into d values ('06.01.2026');");
  }
  Session session(path);
  EXPECT_EQ(session.database->DBSQLDialect(), 1);
  session.Run(session.rows, "select d from d order by d");
  EXPECT_EQ(session.rows.FieldByName("d").AsString(), "05.01.2026 9:05:07");
  session.rows.Next();
  // The second row was stored without a time, which means midnight, so only its date is shown.
  EXPECT_EQ(session.rows.FieldByName("d").AsString(), "06.01.2026");
}

// ------------------------------------------------------------------------------------------
// Finding a column by name.

TEST_F(DatabaseTest, ColumnLookUpRules) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  // The list has two columns called NOM, holding 20 and 2, and two quoted names that keep their
  // small letters.
  session.Run(session.rows,
              "select p.nom, p.fam, p.nom as \"Mixed\", p.id as nom, 'x' as \"lower\" from people p where p.id = 2");
  const TIBSQL& rows = session.rows;
  // An unquoted name is trimmed and matched without regard to case. A quoted one must match
  // exactly, so "FAM" is found and "fam" is not.
  EXPECT_EQ(rows.FieldByName("Fam").AsString(), "\xCF\xE5\xF2\xF0\xEE\xE2");
  EXPECT_EQ(rows.FieldByName("  fam ").AsString(), "\xCF\xE5\xF2\xF0\xEE\xE2");
  EXPECT_EQ(rows.FieldByName("\"FAM\"").AsString(), "\xCF\xE5\xF2\xF0\xEE\xE2");
  EXPECT_EQ(rows.FieldByName("nom").AsString(), "20");  // the first of two equal names
  EXPECT_EQ(rows.FieldByName("\"Mixed\"").AsString(), "20");
  EXPECT_EQ(rows.FieldByName("\"lower\"").AsString(), "x");
  // The message repeats the name as it was asked for, quotes included, hence the doubled quotes.
  EXPECT_EQ(ErrorOf([&] { (void)rows.FieldByName("\"fam\""); }), "Field \"\"fam\"\" not found");
  EXPECT_EQ(ErrorOf([&] { (void)rows.FieldByName("\"MIXED\""); }), "Field \"\"MIXED\"\" not found");
  EXPECT_EQ(ErrorOf([&] { (void)rows.FieldByName("Otch"); }), "Field \"Otch\" not found");
  // Asked again (the look-up is cached by name), the answers stay the same.
  EXPECT_EQ(rows.FieldByName("Fam").Name(), "FAM");
  // A name that was not found must also give the same error the second time.
  EXPECT_EQ(ErrorOf([&] { (void)rows.FieldByName("Otch"); }), "Field \"Otch\" not found");
}

TEST_F(DatabaseTest, LookUpFollowsANewStatement) {
  const std::string path = MakeDatabase(kPeople);
  Session session(path);
  session.Run(session.rows, "select fam as a, nom as b from people where id = 1");
  EXPECT_EQ(session.rows.FieldByName("a").AsString(), "\xC8\xE2\xE0\xED\xEE\xE2");
  // The new text gives the name a to another column and has no b. Answers remembered from the
  // first statement would return the wrong column for a and still find b.
  session.Run(session.rows, "select nom as a from people where id = 1");
  EXPECT_EQ(session.rows.FieldByName("a").AsString(), "10");
  EXPECT_EQ(ErrorOf([&] { (void)session.rows.FieldByName("b"); }), "Field \"b\" not found");
}

}  // namespace
