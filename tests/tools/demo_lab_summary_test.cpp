// The laboratory summary's statement gives, row for row and in the same order, what the
// system's first statement gave (every joined test grouped by the wide names): on the sheet
// fixtures, on a database of the awkward cases, and on demo databases from the maker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DateText.h"
#include "IBX.h"
#include "ReportStatements.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The laboratory statement as the system first wrote it.
std::string FirstStatement(TDate from, TDate to) {
  return report_statements::Concat(
      {" Select isl.n_lissl,isl.name as Issled,lpu.Name as LPU,o.name as OTD,f.name as FIN,count(*) as kol from "
       "ISSLED i left join sp_lpu lpu on i.cod_lpu=lpu.cod_lpu left join sp_otd o on i.cod_otd=o.cod_otd left join "
       "sp_lab_issled isl on i.n_lissl=isl.n_lissl left join sp_ist_fin f on i.n_ifin=f.n_ifin Where i.dat_rezult "
       "between '",
       StatementDateText(from), "' and '", StatementDateText(to), "'",
       " Group by isl.n_lissl,isl.name,lpu.Name,o.name,f.name", " Order By isl.n_lissl"});
}

// Every row, a null apart from an empty text, the names with their trailing blanks.
Rows Read(TIBDatabase& database, const std::string& statement) {
  lpu_test::StartedStatement query(database, statement, {"read", "concurrency", "nowait"});
  Rows rows;
  for (query.sql.ExecQuery(); !query.sql.Eof(); query.sql.Next()) {
    rows.emplace_back();
    for (std::size_t i = 0; i < query.sql.FieldCount(); ++i) {
      const TIBXSQLVAR& field = query.sql.Field(i);
      rows.back().push_back(field.IsNull() ? std::string("<null>") : "[" + field.AsString() + "]");
    }
  }
  query.sql.Close();
  query.transaction.Commit();
  return rows;
}

struct Period {
  const char* what;
  TDate from;
  TDate to;
};

TDate Day(int year, int month, int day) { return EncodeDate(year, month, day); }

// What a row's values are compared as; by default as read.
using Shown = Rows (*)(Rows);
Rows AsRead(Rows rows) { return rows; }

// Both statements over each period; the number of rows of each is returned for the caller's checks.
std::vector<std::size_t> ExpectTheSameRows(const std::string& file, const std::vector<Period>& periods,
                                           Shown shown = AsRead) {
  auto database = lpu_test::Connect(file);
  std::vector<std::size_t> sizes;
  for (const Period& period : periods) {
    SCOPED_TRACE(period.what);
    const Rows first = shown(Read(*database, FirstStatement(period.from, period.to)));
    const Rows now = shown(Read(*database, report_statements::Lab(period.from, period.to)));
    EXPECT_EQ(now.size(), first.size());
    for (std::size_t row = 0; row < std::min(now.size(), first.size()); ++row) {
      if (now[row] == first[row]) continue;
      ADD_FAILURE() << "row " << row + 1 << " of " << first.size() << " differs";
      EXPECT_EQ(now[row], first[row]);
      break;
    }
    sizes.push_back(first.size());
  }
  database->Close();
  return sizes;
}

TEST(LabSummary, TheSheetFixturesGiveTheFirstStatementsRows) {
  const lpu_test::TempDir dir;
  lpu_test::MakeFixtureDatabases(dir);
  const std::vector<std::size_t> sizes = ExpectTheSameRows(
      dir.File("lab.fdb"), {{"the fixtures' period", Day(2026, 3, 10), Day(2026, 3, 12)},
                            {"one day", Day(2026, 3, 11), Day(2026, 3, 11)},
                            {"every test", Day(1900, 1, 1), Day(2100, 12, 31)},
                            {"a day without tests", Day(2026, 4, 1), Day(2026, 4, 1)},
                            {"first day after the last", Day(2026, 3, 12), Day(2026, 3, 10)}});
  EXPECT_GT(sizes.at(0), 3u);
  EXPECT_EQ(sizes.at(3), 0u);
  EXPECT_EQ(sizes.at(4), 0u);
}

// Directories without their keys (a key held twice, under one name and under two), names shared
// by several keys, names that differ only in case or in letters outside the basic alphabet, codes that no directory holds, null codes and null names; then some thousands
// of tests spread over them so that many groups share a test kind and tie on the sort key.
constexpr std::string_view kAwkwardCases = R"sql(
alter table SP_OTD drop constraint PK_SP_OTD;
alter table SP_LAB_ISSLED drop constraint PK_SP_LAB_ISSLED;
alter table SP_LPU drop constraint PK_SP_LPU;
insert into SP_LPU values (1, 'Поликлиника');
insert into SP_LPU values (2, 'Поликлиника');
insert into SP_LPU values (3, 'ФАП Ёлкино');
insert into SP_LPU values (3, 'ФАП Елкино');
insert into SP_LPU values (4, null);
insert into SP_LPU values (5, '');
insert into SP_OTD values (1, 'Терапия');
insert into SP_OTD values (2, 'терапия');
insert into SP_OTD values (3, 'Терапия');
insert into SP_OTD values (4, 'Хирургия');
insert into SP_OTD values (4, 'Хирургия');
insert into SP_OTD values (5, 'Z-отделение');
insert into SP_OTD values (6, 'ёмкость');
insert into SP_OTD values (7, null);
insert into SP_LAB_ISSLED values (10, 'Общий анализ крови');
insert into SP_LAB_ISSLED values (20, 'Биохимия');
insert into SP_LAB_ISSLED values (20, 'Биохимия, повтор');
insert into SP_LAB_ISSLED values (30, null);
insert into SP_LAB_ISSLED values (40, 'Глюкоза');
insert into SP_LAB_ISSLED values (50, 'Глюкоза');
insert into SP_IST_FIN values (1, 'ОМС');
insert into SP_IST_FIN values (2, 'Бюджет');
insert into SP_IST_FIN values (3, 'ОМС');
insert into SP_IST_FIN values (4, null);
set term ^ ;
execute block as
  declare i integer = 0;
begin
  while (i < 6000) do
  begin
    insert into ISSLED values (
      case when mod(:i, 97) = 0 then null else dateadd(mod(:i * 7, 45) day to date '2026-01-01') end,
      case mod(:i, 8) when 0 then null when 6 then 60 else mod(:i, 8) * 10 end,
      nullif(mod(:i / 8, 9), 0),
      nullif(mod(:i / 72, 10), 0),
      nullif(mod(:i / 720, 6), 0));
    i = i + 1;
  end
end^
set term ; ^
)sql";

TEST(LabSummary, AwkwardDirectoriesAndCodesGiveTheFirstStatementsRows) {
  const lpu_test::TempDir dir;
  const std::string file = dir.File("lab.fdb");
  lpu_test::MakeDatabase(file, {"data/schema/laboratory.sql"}, kAwkwardCases);
  const std::vector<std::size_t> sizes =
      ExpectTheSameRows(file, {{"every test", Day(1900, 1, 1), Day(2100, 12, 31)},
                               {"the first ten days", Day(2026, 1, 1), Day(2026, 1, 10)},
                               {"one day", Day(2026, 1, 17), Day(2026, 1, 17)}});
  EXPECT_GT(sizes.at(0), 300u);
  EXPECT_GT(sizes.at(2), 50u);
}

// Names that differ only in trailing blanks are one name to the engine, so their tests make one
// group, shown under one of those names. Which one the first statement showed depended on the
// order in which the sort met the tests, that is on where they lie in the file; the key groups
// meet it in another order. The groups, their counts and their order are the same; the text
// shown may differ in its trailing blanks only.
constexpr std::string_view kNamesEqualButForBlanks = R"sql(
insert into SP_LPU values (1, 'Поликлиника');
insert into SP_LPU values (2, 'Поликлиника  ');
insert into SP_OTD values (1, 'Терапия');
insert into SP_OTD values (2, 'Терапия ');
insert into SP_OTD values (3, 'Хирургия');
insert into SP_LAB_ISSLED values (10, 'Биохимия');
insert into SP_IST_FIN values (1, 'ОМС');
insert into SP_IST_FIN values (2, 'ОМС ');
set term ^ ;
execute block as
  declare i integer = 0;
begin
  while (i < 500) do
  begin
    insert into ISSLED values (dateadd(mod(:i * 7, 5) day to date '2026-01-01'), 10, mod(:i, 3), mod(:i / 3, 4),
                               mod(:i / 12, 3));
    i = i + 1;
  end
end^
set term ; ^
)sql";

Rows WithoutTrailingBlanks(Rows rows) {
  for (auto& row : rows) {
    for (std::string& value : row) {
      if (value.size() < 2 || value.front() != '[') continue;
      const std::size_t last = value.find_last_not_of(' ', value.size() - 2);
      value = "[" + value.substr(1, last == 0 ? 0 : last) + "]";
    }
  }
  return rows;
}

TEST(LabSummary, NamesEqualButForTrailingBlanksMakeTheSameGroupsInTheSameOrder) {
  const lpu_test::TempDir dir;
  const std::string file = dir.File("lab.fdb");
  lpu_test::MakeDatabase(file, {"data/schema/laboratory.sql"}, kNamesEqualButForBlanks);
  const std::vector<std::size_t> sizes = ExpectTheSameRows(
      file, {{"every test", Day(1900, 1, 1), Day(2100, 12, 31)}, {"one day", Day(2026, 1, 3), Day(2026, 1, 3)}},
      WithoutTrailingBlanks);
  EXPECT_GT(sizes.at(0), 10u);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(LabSummary, DemoDatabasesGiveTheFirstStatementsRows) {
  const lpu_test::TempDir dir;
  const std::string maker = std::string(LPU_BINARY_DIR) + "/bin/lpu-demo-maker";
  for (const auto& [stays, seed] : {std::pair{2000, 1}, {5000, 7}}) {
    SCOPED_TRACE(stays);
    const fs::path folder = dir.Path() / std::to_string(stays);
    fs::create_directories(folder);
    const std::string command = Quoted(maker) + " --output " + Quoted(folder.string()) + " --stays " +
                                std::to_string(stays) + " --seed " + std::to_string(seed) +
                                " --last-day 2025-06-30 --ini " + Quoted((folder / "Reg.INI").string()) + " >" +
                                Quoted((folder / "maker.log").string()) + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::size_t> sizes =
        ExpectTheSameRows((folder / "lab.fdb").string(), {{"the two years", Day(2023, 7, 1), Day(2025, 6, 30)},
                                                          {"one month", Day(2024, 2, 1), Day(2024, 2, 29)},
                                                          {"one day", Day(2025, 1, 15), Day(2025, 1, 15)}});
    EXPECT_GT(sizes.at(0), 1000u);
  }
}

}  // namespace
