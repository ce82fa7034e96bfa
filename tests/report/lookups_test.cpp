// The diagnoses and disease signs of the clinical sheets: read after their rows, in blocks,
// in entry order whatever the database's indexes, and never missing what was committed with
// a row. Real databases: embedded files, and a private server where a second attachment
// commits while the report runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DMod.h"
#include "DateText.h"
#include "Encoding.h"
#include "Globals.h"
#include "ProgramGlobals.h"
#include "RecordingSpreadsheet.h"
#include "ReportRun.h"
#include "ReportStatements.h"
#include "ReportTimings.h"
#include "SheetFillers.h"
#include "StatementCounters.h"
#include "TestDatabase.h"

namespace {

const auto* const server = ::testing::AddGlobalTestEnvironment(new lpu_test::PrivateServer);

constexpr const char* kAdmissions = "Принятые";
constexpr const char* kExams = "Доп исследования";

// A sheet as UTF-8 text per cell; a number shows as "#n".
using SheetTexts = std::map<std::pair<int, int>, std::string>;

SheetTexts Texts(const lpu_test::RecordingBook& book, const std::string& sheet) {
  SheetTexts texts;
  for (const auto& [cell, value] : book.Cells(sheet)) {
    if (const auto* number = std::get_if<long long>(&value)) {
      texts[cell] = std::string("#").append(std::to_string(*number));
    } else if (const auto* date = std::get_if<CellDate>(&value)) {
      texts[cell] = std::string("@").append(std::to_string(date->day));
    } else {
      texts[cell] = Utf8FromCp1251(std::get<std::string>(value));
    }
  }
  return texts;
}

// The rows of a sheet whose column `keyColumn` holds `key`, each as its cells from B on.
std::vector<std::vector<std::string>> RowsWith(const SheetTexts& sheet, int keyColumn, const std::string& key) {
  std::map<int, std::vector<std::string>> rows;
  for (const auto& [cell, text] : sheet) {
    if (cell.first < 6) continue;
    auto& row = rows[cell.first];
    if (row.size() < static_cast<std::size_t>(cell.second - 1)) row.resize(static_cast<std::size_t>(cell.second - 1));
    row[static_cast<std::size_t>(cell.second - 2)] = text;
  }
  std::vector<std::vector<std::string>> found;
  for (const auto& [number, row] : rows)
    if (row.size() > static_cast<std::size_t>(keyColumn - 2) && row[static_cast<std::size_t>(keyColumn - 2)] == key)
      found.push_back(row);
  return found;
}

// Admissions: B date, C number, D surname, ..., K codes, L names, ..., U signs.
constexpr std::size_t kStayCodes = 9, kStayNames = 10, kStaySigns = 19;
// Examinations: B date, C surname, ..., J codes, K names.
constexpr std::size_t kExamCodes = 8, kExamNames = 9;

class ReportOnDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','});
    PeriodFrom = EncodeDate(2026, 3, 10);
    PeriodTo = EncodeDate(2026, 3, 12);
    LabDbPath.clear();
    SecondDbPath.clear();
  }
  void Attach(const std::string& name, const std::optional<std::string>& password = std::nullopt) {
    dm_.SetPassword(password);
    dm_.IBDatabase1.LoginPrompt = false;
    dm_.IBDatabase1.SetDatabaseName(name);
    dm_.IBDatabase1.Open();
  }
  void Run() { RunReportSheets(fillers_, '1', "t.xlt"); }
  SheetTexts Sheet(const char* name) const { return Texts(office_.Book(), name); }

  lpu_test::ProgramGlobalsGuard globals_;
  lpu_test::RecordingSpreadsheet office_;
  TDMv dm_;
  SilentProgress progress_;
  ReportFillers fillers_{dm_, progress_};
};

// Another workstation commits a new patient's stay and examination together with his
// diagnoses and signs just before each sheet's rows are read: the rows that show them carry
// what was committed with them.
TEST_F(ReportOnDatabase, AStayCommittedWithItsDiagnosesJustBeforeTheRowsIsListedWithThem) {
  lpu_test::PrivateServer& db = lpu_test::PrivateServer::Instance();
  const std::string name =
      db.MakeDatabase("concurrent.fdb", {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"});
  Attach(name, db.Password());
  const auto other = lpu_test::Connect(name, db.Password());
  const std::vector<std::vector<std::string>> commits = {
      {"insert into KARTA values (50, 'Новиков', 'Ян', 'Ильич', 33, 1, 1, 'Липки', 'д. 1')",
       "insert into HIST_BOL values (150, 50, '2026-03-11', null, 0, 'Терапия', 0, 1, 1, 1, 1)",
       "insert into DIAG_PACIEN values (50, 3)", "insert into DIAG_PACIEN values (50, 1)",
       "insert into PRIZ_BOL values (150, 3)"},
      {"insert into KARTA values (51, 'Новикова', 'Яна', 'Ильинична', 31, 1, 1, 'Липки', 'д. 2')",
       "insert into OBSLED values (51, '2026-03-11', 1, 1, 'Козлов')", "insert into DIAG_PACIEN values (51, 2)"}};
  // The sheets read side by side: each commits its own change just before its rows.
  std::size_t sheets = 0;
  fillers_.SetBeforeRows([&](ReportFillers::ClinicalSheet which) {
    const std::size_t sheet = which == ReportFillers::ClinicalSheet::Admissions ? 0 : 1;
    TIBTransaction transaction;
    transaction.SetDefaultDatabase(other.get());
    transaction.StartTransaction();
    for (const std::string& statement : commits[sheet]) {
      TIBSQL insert;
      insert.SetDatabase(other.get());
      insert.SetTransaction(&transaction);
      insert.SQL.Add(Cp1251FromUtf8(statement));
      insert.ExecQuery();
    }
    transaction.Commit();
    ++sheets;
  });
  Run();
  ASSERT_EQ(sheets, 2u);

  const auto stays = RowsWith(Sheet(kAdmissions), 4, "Новиков");
  ASSERT_EQ(stays.size(), 1u);
  EXPECT_EQ(stays[0][kStayCodes], "M10, J45");
  EXPECT_EQ(stays[0][kStayNames], "Подагра, Астма");
  EXPECT_EQ(stays[0][kStaySigns], "Одышка");
  const auto exams = RowsWith(Sheet(kExams), 3, "Новикова");
  ASSERT_EQ(exams.size(), 1u);
  EXPECT_EQ(exams[0][kExamCodes], "A01");
  EXPECT_EQ(exams[0][kExamNames], "Тиф");
}

using namespace std::chrono_literals;

std::string ErrorOfRun(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

// The server stops answering while the examinations are read ahead: a stop as the window makes
// it (the program's connection asked to cancel, then closed under its call) reaches their own
// attachment too, and the report ends within moments, wherever its own thread waited.
TEST_F(ReportOnDatabase, AStopEndsTheExamsReadAheadFromAFrozenServerWithinMoments) {
  lpu_test::PrivateServer& db = lpu_test::PrivateServer::Instance();
  const std::string name =
      db.MakeDatabase("frozen-ahead.fdb", {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"});
  Attach(name, db.Password());
  std::optional<lpu_test::FrozenServer> frozen;
  std::atomic<bool> frozenNow{false};
  fillers_.SetBeforeRows([&](ReportFillers::ClinicalSheet sheet) {
    if (sheet != ReportFillers::ClinicalSheet::Exams) return;
    frozen.emplace(30s);  // thaws by itself, should nothing end the wait
    frozenNow = true;
  });
  std::string error;
  std::thread report([&] { error = ErrorOfRun([&] { Run(); }); });
  const auto asked = std::chrono::steady_clock::now();
  while (!frozenNow && std::chrono::steady_clock::now() - asked < 20s) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(500ms);  // the examinations statement waits on the frozen server
  const auto stoppedAt = std::chrono::steady_clock::now();
  dm_.IBDatabase1.CancelOperation(TIBDatabase::Cancel::Raise);
  std::this_thread::sleep_for(1500ms);  // the window's wait for an answer to the cancel
  dm_.IBDatabase1.CancelOperation(TIBDatabase::Cancel::Abort);
  report.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stoppedAt).count();
  ASSERT_TRUE(frozenNow);
  const bool thawedByItself = frozen->ThawedByItself();
  frozen.reset();
  EXPECT_FALSE(thawedByItself) << "the wait was ended by the thaw, not by the stop";
  EXPECT_NE(error, "(no error)");
  EXPECT_LT(seconds, 10.0);
  std::printf("[ measured ] from the stop to the report's end: %.3f s\n", seconds);

  // Thawed and connected again, the next report is whole.
  fillers_.SetBeforeRows({});
  dm_.IBDatabase1.Close();
  dm_.IBDatabase1.ResumeCalls();
  dm_.IBDatabase1.Open();
  Run();
  EXPECT_EQ(RowsWith(Sheet(kExams), 3, "Иванов").size(), 2u);
}

// A server that refuses the examinations' own attachment (here: its password is not the
// program's connection's) leaves the sheet to read at its turn on the program's connections:
// the same sheets, no new failure.
TEST_F(ReportOnDatabase, AnOwnAttachmentThatCannotBeOpenedLeavesTheSheetToReadAtItsTurn) {
  lpu_test::PrivateServer& db = lpu_test::PrivateServer::Instance();
  const std::string main = db.MakeDatabase("refused-main.fdb", {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"});
  const std::string second =
      db.MakeDatabase("refused-second.fdb", {"data/schema/clinical.sql", "tests/fixtures/clinic_second.sql"});
  dm_.SetPassword(db.Password());
  dm_.IBDatabase2.LoginPrompt = false;
  dm_.IBDatabase2.SetDatabaseName(second);
  dm_.IBDatabase2.Open();
  SecondDbPath = second;
  Attach(main, db.Password());
  Run();
  const SheetTexts admissions = Sheet(kAdmissions), exams = Sheet(kExams);
  ASSERT_EQ(RowsWith(exams, 3, "Яковлев").size(), 1u);

  // Which of the program's connections the next attachment is refused for.
  for (TIBDatabase* refused : {&dm_.IBDatabase1, &dm_.IBDatabase2}) {
    SCOPED_TRACE(refused == &dm_.IBDatabase1 ? "the main database" : "the second database");
    const std::vector<std::string> params = refused->Params;
    std::erase_if(refused->Params, [](const std::string& item) { return item.starts_with("password="); });
    refused->Params.push_back("password=not-" + db.Password());
    report_timings::ResetAll();
    const StatementCounts before = ThisThreadStatementCounts();
    EXPECT_EQ(ErrorOfRun([&] { Run(); }), "(no error)");
    const StatementCounts here = ThisThreadStatementCounts() - before;
    refused->Params = params;
    EXPECT_EQ(Sheet(kAdmissions), admissions);
    EXPECT_EQ(Sheet(kExams), exams);
    EXPECT_EQ(Utf8FromCp1251(SourceLpuName), "Больница №2");
    // Read here: the refused database's name, rows and diagnoses' entries and directory rows
    // (after the main one's, when the second database was refused, the main one's read ahead).
    const long long readHere = refused == &dm_.IBDatabase1 ? 2 * 4 : 4;
    EXPECT_EQ(here.executions - report_timings::Counts(report_timings::Phase::AdmissionsSheet).executions -
                  report_timings::Counts(report_timings::Phase::RowCounts).executions,
              readHere);
  }
}

// The clinical tables without their keys and indexes: what clinical.sql makes before them.
std::string ClinicalTables() {
  const std::string script = lpu_test::ReadSourceFile("data/schema/clinical.sql");
  const std::size_t keys = script.find("-- Keys and indexes.");
  EXPECT_NE(keys, std::string::npos);
  return script.substr(0, keys);
}

// The institution, two patients with a stay each in March 2026, the first with an examination.
const char* const kTwoPatients = R"(
insert into RECV_ST (COD, NAME) values (1, 'ЦРБ');
insert into SP_ISSLED values (1, 'УЗИ');
insert into SP_ISSLED2 values (1, 'Печень');
insert into KARTA values (1, 'Иванов', 'Пётр', 'Ильич', 45, null, null, 'А', 'Б');
insert into KARTA values (2, 'Петров', 'Иван', 'Ильич', 50, null, null, 'А', 'Б');
insert into HIST_BOL values (10, 1, '2026-03-11', null, 0, 'Терапия', 0, null, null, null, null);
insert into HIST_BOL values (11, 2, '2026-03-11', null, 0, 'Терапия', 0, null, null, null, null);
insert into OBSLED values (1, '2026-03-11', 1, 1, 'В');
)";

// One patient whose five diagnoses (and one stay whose five signs) were entered in an order
// that is neither the codes' nor the directory's, spread among 600 entries of another patient
// (record numbers over several pages, past one byte and past a page's numbers).
const std::string kEntryOrderData = std::string(kTwoPatients) + R"(
insert into DIAG7 values (1, 'J45', 'Астма');
insert into DIAG7 values (2, 'A01', 'Тиф');
insert into DIAG7 values (3, 'M10', 'Подагра');
insert into DIAG7 values (4, 'E11', 'Диабет');
insert into DIAG7 values (5, 'I10', 'Гипертония');
insert into SP_PRIZ_BOL values (1, 'Кашель');
insert into SP_PRIZ_BOL values (2, 'Лихорадка');
insert into SP_PRIZ_BOL values (3, 'Одышка');
insert into SP_PRIZ_BOL values (4, 'Слабость');
insert into SP_PRIZ_BOL values (5, 'Боль');
execute block as declare i integer = 0; declare k integer; begin while (i < 600) do begin k = case i when 0 then 3 when 130 then 5 when 260 then 1 when 390 then 4 when 520 then 2 else 0 end; if (k > 0) then begin insert into DIAG_PACIEN values (1, :k); insert into PRIZ_BOL values (10, :k); end insert into DIAG_PACIEN values (2, 100 + :i); insert into PRIZ_BOL values (11, 100 + :i); i = i + 1; end end;
)";

TEST_F(ReportOnDatabase, SeveralDiagnosesAndSignsComeInEntryOrderWhateverTheIndexes) {
  const std::string keys = lpu_test::ReadSourceFile("data/schema/clinical.sql").substr(ClinicalTables().size());
  const struct {
    const char* layout;
    std::string indexes;
  } layouts[] = {
      {"the shipped keys and indexes", keys},
      {"no keys or indexes at all", ""},
      {"an index on NOM7 only", "create index DIAG_PACIEN_NOM7 on DIAG_PACIEN (NOM7);\n"
                                "create index PRIZ_BOL_N_PRBOL on PRIZ_BOL (N_PRBOL);\n"},
      {"keys over both columns", "create unique index DIAG_PACIEN_BOTH on DIAG_PACIEN (NOM, NOM7);\n"
                                 "create index PRIZ_BOL_BOTH on PRIZ_BOL (NOM_H, N_PRBOL);\n"
                                 "alter table DIAG7 add constraint PK_DIAG7 primary key (NOM7);\n"},
      {"descending indexes on the keys", "create descending index DIAG_PACIEN_NOM_D on DIAG_PACIEN (NOM);\n"
                                         "create descending index PRIZ_BOL_NOM_H_D on PRIZ_BOL (NOM_H);\n"},
      // The engine hands a key's rows in the order of their records unless something orders
      // them otherwise: here views over the entries, in their tables' entry order, that do.
      {"views that order the entries otherwise",
       "create table DIAG_PACIEN_ROWS (NOM integer, NOM7 integer);\n"
       "insert into DIAG_PACIEN_ROWS select NOM, NOM7 from DIAG_PACIEN;\n"
       "create table PRIZ_BOL_ROWS (NOM_H integer, N_PRBOL integer);\n"
       "insert into PRIZ_BOL_ROWS select NOM_H, N_PRBOL from PRIZ_BOL;\n"
       "drop table DIAG_PACIEN;\n"
       "drop table PRIZ_BOL;\n"
       "create view DIAG_PACIEN as select NOM, NOM7 from DIAG_PACIEN_ROWS order by NOM7 desc;\n"
       "create view PRIZ_BOL as select NOM_H, N_PRBOL from PRIZ_BOL_ROWS order by N_PRBOL;\n"},
  };
  lpu_test::TempDir dir;
  int n = 0;
  for (const auto& [layout, indexes] : layouts) {
    SCOPED_TRACE(layout);
    const std::string path = dir.File("layout" + std::to_string(++n) + ".fdb");
    lpu_test::MakeDatabase(path, {}, ClinicalTables() + kEntryOrderData + indexes);
    dm_.IBDatabase1.Close();
    Attach(path);
    Run();
    const auto stays = RowsWith(Sheet(kAdmissions), 4, "Иванов");
    ASSERT_EQ(stays.size(), 1u);
    EXPECT_EQ(stays[0][kStayCodes], "M10, I10, J45, E11, A01");
    EXPECT_EQ(stays[0][kStayNames], "Подагра, Гипертония, Астма, Диабет, Тиф");
    EXPECT_EQ(stays[0][kStaySigns], "Одышка, Боль, Кашель, Слабость, Лихорадка");
    const auto exams = RowsWith(Sheet(kExams), 3, "Иванов");
    ASSERT_EQ(exams.size(), 1u);
    EXPECT_EQ(exams[0][kExamCodes], "M10, I10, J45, E11, A01");
  }
}

// The directories read once per block give each entry what the per-row look-ups' inner joins
// gave it: every row of a directory key held twice, in the engine's order, and nothing for an
// empty or an unknown directory key (tables without keys, so the database holds such rows).
TEST_F(ReportOnDatabase, DirectoryRowsOfABlockAreTheJoinsOfEachEntry) {
  lpu_test::TempDir dir;
  const std::string path = dir.File("directories.fdb");
  lpu_test::MakeDatabase(path, {}, ClinicalTables() + kTwoPatients + R"(
insert into DIAG7 values (1, 'J45', 'Астма');
insert into DIAG7 values (2, 'A01', 'Тиф');
insert into DIAG7 values (1, 'J46', 'Астма тяжёлая');
insert into SP_PRIZ_BOL values (1, 'Кашель');
insert into SP_PRIZ_BOL values (2, 'Лихорадка');
insert into SP_PRIZ_BOL values (2, 'Жар');
insert into OBSLED values (2, '2026-03-11', 1, 1, 'В');
insert into DIAG_PACIEN values (1, 2);
insert into DIAG_PACIEN values (1, null);
insert into DIAG_PACIEN values (1, 1);
insert into DIAG_PACIEN values (1, 9);
insert into DIAG_PACIEN values (1, 2);
insert into DIAG_PACIEN values (2, 9);
insert into PRIZ_BOL values (10, 2);
insert into PRIZ_BOL values (10, null);
insert into PRIZ_BOL values (10, 1);
insert into PRIZ_BOL values (11, 7);
)");
  Attach(path);
  std::map<std::string, SheetTexts> sheets[2];
  for (const bool perRow : {false, true}) {
    fillers_.SetLookupPerRow(perRow);
    Run();
    for (const char* sheet : {kAdmissions, kExams}) sheets[perRow][sheet] = Sheet(sheet);
  }
  for (const char* sheet : {kAdmissions, kExams}) EXPECT_EQ(sheets[0][sheet], sheets[1][sheet]) << sheet;
  const auto first = RowsWith(sheets[0][kAdmissions], 4, "Иванов");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0][kStayCodes], "A01, J45, J46, A01");
  EXPECT_EQ(first[0][kStayNames], "Тиф, Астма, Астма тяжёлая, Тиф");
  EXPECT_EQ(first[0][kStaySigns], "Лихорадка, Жар, Кашель");
  const auto second = RowsWith(sheets[0][kAdmissions], 4, "Петров");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0][kStayCodes], "");
  EXPECT_EQ(second[0][kStaySigns], "");
}

// More rows than one block: a patient's stays and examinations in the first, the middle and
// the last block, with diagnoses, against the per-row look-ups cell by cell; the look-ups
// cost a few statements per block and kind, whatever the number of rows.
TEST_F(ReportOnDatabase, RowsPastOneBlockGetTheCellsOfThePerRowLookUpsWithAStatementPerBlock) {
  lpu_test::TempDir dir;
  const std::string path = dir.File("blocks.fdb");
  // 3,500 stays and examinations of 700 patients (each patient's rows spread over the blocks),
  // patient p with p mod 4 diagnoses and stay s with s mod 3 signs.
  lpu_test::MakeDatabase(
      path, {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"},
      "execute block as declare p integer = 1000; begin while (p < 1700) do begin insert into KARTA values (:p, "
      "'Пациент', 'Ян', 'Ильич', 40, 1, 1, 'Липки', 'д. ' || :p); if (mod(:p, 4) > 0) then insert into "
      "DIAG_PACIEN values (:p, 3); if (mod(:p, 4) > 1) then insert into DIAG_PACIEN values (:p, 1); if (mod(:p, 4) "
      "> 2) then insert into DIAG_PACIEN values (:p, 2); p = p + 1; end end;\n"
      "execute block as declare s integer = 0; begin while (s < 3500) do begin insert into HIST_BOL values (1000 + "
      ":s, 1000 + mod(:s, 700), dateadd(mod(:s, 3) day to date '2026-03-10'), null, 0, 'Терапия', 0, 1, 1, 1, 1); "
      "insert into OBSLED values (1000 + mod(:s, 700), dateadd(mod(:s, 3) day to date '2026-03-10'), 1, 1, 'В'); if "
      "(mod(:s, 3) > 0) then insert into PRIZ_BOL values (1000 + :s, 2); if (mod(:s, 3) > 1) then insert into "
      "PRIZ_BOL values (1000 + :s, 1); s = s + 1; end end;\n");
  Attach(path);
  std::map<std::string, SheetTexts> sheets[2];
  for (const bool perRow : {false, true}) {
    fillers_.SetLookupPerRow(perRow);
    report_timings::ResetAll();
    Run();
    for (const char* sheet : {kAdmissions, kExams}) sheets[perRow][sheet] = Sheet(sheet);
    if (perRow) continue;
    // The institution's name, the rows, and per block of 1,500 rows the diagnoses (and signs).
    const long long stays = 3500 + 6, exams = 3500 + 6;
    const long long blocks = [](long long rows) {
      return (rows + static_cast<long long>(report_statements::kKeysPerLookup) - 1) /
             static_cast<long long>(report_statements::kKeysPerLookup);
    }(stays);
    // Per block and kind a statement per list of keys (at most kKeyListBytes), then one for the
    // directory rows they name: here, keys of four digits, a block's patients fit one list and
    // its 1,500 stays two.
    EXPECT_GE(report_timings::Counts(report_timings::Phase::AdmissionsSheet).executions, 2 + 4 * blocks);
    EXPECT_LE(report_timings::Counts(report_timings::Phase::AdmissionsSheet).executions, 2 + 5 * blocks);
    EXPECT_EQ(report_timings::Counts(report_timings::Phase::ExamsSheet).executions, 2 + 2 * blocks);
    EXPECT_EQ(report_timings::Counts(report_timings::Phase::AdmissionsSheet).prepares, 2 + 4);
    EXPECT_EQ(static_cast<long long>(RowsWith(sheets[0][kAdmissions], 4, "Пациент").size()), stays - 6);
    EXPECT_EQ(static_cast<long long>(RowsWith(sheets[0][kExams], 3, "Пациент").size()), exams - 6);
  }
  for (const char* sheet : {kAdmissions, kExams}) EXPECT_EQ(sheets[0][sheet], sheets[1][sheet]) << sheet;
}

// A destination that cannot hold a clinical sheet's rows is refused before any sheet is filled:
// the rows are counted first, both databases together, and the message names the sheet, the
// count and the limit.
TEST_F(ReportOnDatabase, ADestinationTooSmallForTheCountedRowsIsRefusedBeforeAnySheet) {
  lpu_test::TempDir dir;
  const std::string main = dir.File("main.fdb"), second = dir.File("second.fdb");
  // Three more examinations in the period than the fixture has: 6 stays, 9 examinations.
  lpu_test::MakeDatabase(main, {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"},
                         "insert into OBSLED values (2, '2026-03-12', 1, 1, 'В');\n"
                         "insert into OBSLED values (3, '2026-03-12', 1, 1, 'В');\n"
                         "insert into OBSLED values (4, '2026-03-12', 1, 1, 'В');\n");
  lpu_test::MakeDatabase(second, {"data/schema/clinical.sql", "tests/fixtures/clinic_second.sql"});
  Attach(main);
  struct Case {
    bool withSecond;
    int lastRow;
    const char* refusal;  // nullptr: the report is made
  };
  const Case cases[] = {
      {false, 10, "the sheet \"Принятые\" would hold 6 rows for this period, to row 11, but a sheet of an .xls file "
                  "holds 10 rows; an .xlsx file holds 1 048 576"},
      {false, 13, "the sheet \"Доп исследования\" would hold 9 rows for this period, to row 14, but a sheet of an "
                  ".xls file holds 13 rows; an .xlsx file holds 1 048 576"},
      {false, 14, nullptr},
      {true, 12, "the sheet \"Принятые\" would hold 8 rows for this period, to row 13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lastRow) + (c.withSecond ? " with the second database" : ""));
    if (c.withSecond) {
      SecondDbPath = second;
      dm_.IBDatabase2.LoginPrompt = false;
      dm_.IBDatabase2.SetDatabaseName(second);
      dm_.IBDatabase2.Open();
    }
    SetSheetRowLimit({c.lastRow, ".xls"});
    std::string error = "(none)";
    try {
      Run();
    } catch (const ESheetRowLimit& refused) {
      error = refused.what();
    }
    SetSheetRowLimit({});
    if (!c.refusal) {
      EXPECT_EQ(error, "(none)");
      EXPECT_EQ(RowsWith(Sheet(kExams), 3, "Борисов").size(), 5u);  // three of the fixture, two added
      continue;
    }
    EXPECT_EQ(error.substr(0, std::string(c.refusal).size()), c.refusal);
    for (const char* sheet : {kAdmissions, kExams}) EXPECT_TRUE(office_.Book().Writes(sheet).empty()) << sheet;
  }
}

// Day 0 of the period (the export takes it): 30.12.1899 is a day like any other.
TEST_F(ReportOnDatabase, APeriodOfDayZeroListsThatDay) {
  lpu_test::TempDir dir;
  const std::string path = dir.File("zero.fdb");
  lpu_test::MakeDatabase(path, {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"},
                         "insert into HIST_BOL values (150, 1, '1899-12-30', null, 0, 'Нулевой', 0, 1, 1, 1, 1);\n"
                         "insert into HIST_BOL values (151, 1, '1899-12-31', null, 0, 'Первый', 0, 1, 1, 1, 1);\n");
  Attach(path);
  PeriodFrom = PeriodTo = 0;
  Run();
  const SheetTexts stays = Sheet(kAdmissions);
  EXPECT_EQ(stays.at({3, 2}), "за период с 30.12.1899 по 30.12.1899");
  const auto rows = RowsWith(stays, 4, "Иванов");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][14], "Нулевой");
  EXPECT_EQ(rows[0][kStayCodes], "J45, M10, A01");
}

}  // namespace

// A block's keys cut into lists: each list short enough for the parameter, every key once, in
// order, the longest keys too.
TEST(KeyLists, EveryKeyOnceInOrderInListsThatFitTheParameter) {
  const std::vector<std::vector<long long>> cases = {
      {},
      {7},
      {-9223372036854775807LL - 1, 0, 9223372036854775807LL},
      [] {
        std::vector<long long> keys;
        for (long long k = 0; k < 1500; ++k) keys.push_back(-9000000000000000000LL + k);  // 20 characters each
        return keys;
      }(),
      [] {
        std::vector<long long> keys;
        for (long long k = 1000; k < 2500; ++k) keys.push_back(k);
        return keys;
      }(),
  };
  for (const std::vector<long long>& keys : cases) {
    const std::vector<std::string> lists = report_statements::KeyLists(keys);
    std::string joined;
    for (const std::string& list : lists) {
      EXPECT_FALSE(list.empty());
      EXPECT_LE(list.size(), report_statements::kKeyListBytes);
      joined += (joined.empty() ? "" : ",") + list;
    }
    std::string expected;
    for (const long long key : keys) expected += (expected.empty() ? "" : ",") + std::to_string(key);
    EXPECT_EQ(joined, expected) << keys.size() << " keys";
    EXPECT_LE(lists.size(), keys.size() * 21 / report_statements::kKeyListBytes + 1);
  }
}

// RDB$DB_KEY as the engine lays it out on this platform (the relation's id, a reserved byte,
// the upper byte of a 40-bit record number, its lower 32 bits low byte first): entries past
// 2^32 records order after every one before them; a text of another size is no key.
TEST(RecordNumberOfKey, FortyBitNumbersAsTheEngineLaysThemOut) {
  using namespace std::string_literals;
  const struct {
    std::string key;
    std::optional<std::uint64_t> number;
  } cases[] = {
      {"\x80\x00\x00\x00\x01\x00\x00\x00"s, 1},  // the first record of relation 128
      {"\x86\x00\x00\x00\x58\x02\x00\x00"s, 600},
      {"\x86\x00\x00\x00\xff\xff\xff\xff"s, 0xffffffffULL},
      {"\x86\x00\x00\x01\x00\x00\x00\x00"s, 0x100000000ULL},
      {"\x86\x00\x00\xff\x04\x03\x02\x01"s, 0xff01020304ULL},
      {"\xff\x7f\x00\x00\x02\x00\x00\x00"s, 2},
      {""s, std::nullopt},
      {"\x80\x00\x00\x00\x01\x00\x00"s, std::nullopt},
      {"\x80\x00\x00\x00\x01\x00\x00\x00\x00"s, std::nullopt},
  };
  for (const auto& [key, number] : cases) EXPECT_EQ(report_statements::RecordNumberOfKey(key), number) << key.size();
}
