#pragma once
// What the tests of the database layer share: a connection with a transaction and two
// cursors as the data module binds them, a fixture that makes database files, and a table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DateText.h"
#include "ErrorOf.h"
#include "IBX.h"
#include "TestDatabase.h"

namespace ibx_fixture {

inline void PinRussianFormats() {
  WorkstationFormats formats;
  ASSERT_TRUE(WorkstationFormatsOfLocale("ru_RU.UTF-8", formats));
  SetWorkstationFormats(formats);
}

// One connection with a transaction and two cursors, as the data module binds them.
struct Session {
  explicit Session(const std::string& path, std::vector<std::string> params = {"read_committed", "rec_version", "nowait"})
      : database(lpu_test::Connect(path)) {
    transaction.Params = std::move(params);
    transaction.SetDefaultDatabase(database.get());
    database->DefaultTransaction = &transaction;
    for (TIBSQL* cursor : {&rows, &lookup}) {
      cursor->SetDatabase(database.get());
      cursor->SetTransaction(&transaction);
    }
  }
  // The report protocol: start when needed, close, replace the text, run.
  void Run(TIBSQL& cursor, const std::string& statement) {
    if (!transaction.InTransaction()) transaction.StartTransaction();
    cursor.Close();
    cursor.SQL.Clear();
    cursor.SQL.Add(statement);
    cursor.ExecQuery();
  }
  std::string Scalar(const std::string& statement) {
    Run(lookup, statement);
    std::string value = lookup.Field(0).AsString();
    lookup.Close();
    return value;
  }
  std::unique_ptr<TIBDatabase> database;
  TIBTransaction transaction;
  TIBSQL rows;
  TIBSQL lookup;
};

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { PinRussianFormats(); }
  std::string MakeDatabase(std::string_view sql) {
    const std::string path = dir_.File("test" + std::to_string(++count_) + ".fdb");
    lpu_test::MakeDatabase(path, {}, sql);
    return path;
  }
  lpu_test::TempDir dir_;
  int count_ = 0;
};

inline constexpr const char* kPeople = R"(
create table people (id integer not null primary key, fam varchar(30), nom integer);
insert into people values (1, 'Иванов', 10);
insert into people values (2, 'Петров', 20);
insert into people values (3, 'Сидоров', 30);
)";

}  // namespace ibx_fixture
