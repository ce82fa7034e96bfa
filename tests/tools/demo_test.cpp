// The demo database maker, run as a program on small sizes, and the schema scripts it uses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <tuple>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DMod.h"
#include "DateText.h"
#include "Encoding.h"
#include "Globals.h"
#include "IBX.h"
#include "RecordingSpreadsheet.h"
#include "ReportRun.h"
#include "ReportStatements.h"
#include "Settings.h"
#include "TestDatabase.h"

namespace fs = std::filesystem;

namespace {

// The maker is started as a separate process from the build directory, so it has to be built
// before these tests run; LPU_BINARY_DIR is a macro the build must supply.
const std::string kMaker = std::string(LPU_BINARY_DIR) + "/bin/lpu-demo-maker";
// The expected counts derive from this number by whole-number division: 200 * 3 / 4 = 150 cards
// and 200 / 5 = 40 stays in the second database. Keep it divisible by 4 and 5. The log check
// spells out "HIST_BOL 200" and "ISSLED 2000", so a new value has to be carried over there by
// hand.
constexpr long long kStays = 200;
// Passing a fixed last day keeps the generated dates independent of the day the tests run. From(),
// To() and the date literals in the queries below all rest on it and must move with it.
const char* const kLastDay = "2025-06-30";

using Rows = std::vector<std::vector<std::string>>;

// An exitCode of -1 means that the command did not end by a normal exit, which keeps such an end
// apart from the codes 1 and 2 that the tests expect.
struct MakerRun {
  int exitCode;
  std::string output;  // standard output and standard error
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty text and no
// error, so a missing log shows up as a failed search in the caller.
std::string ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Inside single quotes the shell expands nothing, so spaces and dollar signs in a path reach the
// program unchanged. The text itself must hold no single quote, since that would end the quoting
// early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Builds one shell line, such as '/build/bin/lpu-demo-maker' '--output' '/tmp/d'
// >'/tmp/d/maker.log' 2>&1, waits for it to end and then reads the log back. The log's folder must
// already exist, because the shell opens the log before it starts the program.
MakerRun RunMaker(const std::vector<std::string>& arguments, const fs::path& log) {
  std::string command = Quoted(kMaker);
  // Appended, not "x" + string: GCC 12 at -O3 warns falsely (-Wrestrict) inside the library on that.
  for (const std::string& argument : arguments) command.append(" ").append(Quoted(argument));
  // The order of the two redirections matters: standard error is pointed at wherever standard
  // output goes at that moment, so the file has to be set first.
  command.append(" >").append(Quoted(log.string())).append(" 2>&1");
  const int status = std::system(command.c_str());
  // The value from std::system is a wait status, not an exit code, and WEXITSTATUS may be applied
  // only when WIFEXITED holds.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(log)};
}

// Makes the folder first, because the log goes into it. The settings file is put there too, so a
// run leaves its databases, Reg.INI and maker.log side by side.
MakerRun MakeDemo(const fs::path& folder, long long stays, int seed) {
  fs::create_directories(folder);
  return RunMaker({"--output", folder.string(), "--stays", std::to_string(stays), "--seed", std::to_string(seed),
                   "--last-day", kLastDay, "--ini", (folder / "Reg.INI").string()},
                  folder / "maker.log");
}

// Every row of a statement, each value as text; `markers` go into its parameter markers.
Rows Query(TIBDatabase& database, const std::string& statement, const std::vector<std::string>& markers = {}) {
  // A read-only snapshot: the rows fetched one after another all come from the same state of the
  // database, and a lock conflict is reported at once instead of being waited for.
  const std::vector<std::string> snapshot = {"read", "concurrency", "nowait"};
  // Without markers the shared helper is enough. The rest of the function exists for statements
  // whose markers need values before they run.
  if (markers.empty()) return lpu_test::QueryRows(database, statement, snapshot);
  lpu_test::StartedStatement query(database, statement, snapshot);
  query.sql.ParamCheck = false;  // '?' markers only; the block look-ups hold variables of their own
  // ParamCheck has to be off before this point, and the markers can be counted and given values
  // only after it.
  query.sql.Prepare();
  // An EXPECT and not an ASSERT, because the fatal assertions of GoogleTest return without a value
  // and so cannot be used in a function that returns rows.
  EXPECT_EQ(query.sql.ParamCount(), markers.size()) << statement;
  for (std::size_t i = 0; i < markers.size(); ++i) query.sql.Param(i).SetString(markers[i]);
  Rows rows;
  // ExecQuery already stands on the first row, so the fields are read before the first Next. An
  // empty result meets Eof at once and gives an empty list.
  for (query.sql.ExecQuery(); !query.sql.Eof(); query.sql.Next()) {
    rows.emplace_back();
    for (std::size_t i = 0; i < query.sql.FieldCount(); ++i) rows.back().push_back(query.sql.Field(i).AsString());
  }
  // The cursor is closed before the transaction it belongs to is ended.
  query.sql.Close();
  query.transaction.Commit();
  return rows;
}

// Meant for statements that return a single number, such as count(*). With no row at all, at()
// throws, and stoll throws on a text that does not begin with a number, so a wrong statement fails
// the test instead of counting as 0.
long long Number(TIBDatabase& database, const std::string& statement) {
  return std::stoll(Query(database, statement).at(0).at(0));
}

// Rows of `table` whose `key` names no row of `lookup`: the cases the report's outer joins meet.
long long Orphans(TIBDatabase& database, const std::string& table, const std::string& key, const std::string& lookup,
                  const std::string& lookupKey) {
  // A row whose key is null is counted as well: the comparison with null is never true, so the
  // inner select finds nothing and "not exists" holds. An outer join treats such a row the same
  // way, leaving the looked-up columns null.
  return Number(database, "select count(*) from " + table + " t where not exists (select 1 from " + lookup +
                              " l where l." + lookupKey + " = t." + key + ")");
}

// Both indexes are checked by at(), so a missing row or column throws instead of reading past the
// end.
std::string Field(const Rows& rows, std::size_t row, std::size_t column) { return rows.at(row).at(column); }

// The report's statements, taken from the fillers.
enum StayColumn { sNom, sNomH, sDatePos, sDateVip, sNom2, sFam, sImja, sOtch, sVozr, sPrEnd, sMesto, sLpu, sRaion,
                  // The names are positions in a row of StaysStatement, so their order must match
                  // the columns it selects: sNom is 0, sNomH is 1, and this line begins with
                  // sNasPunkt at 13 and ends with sIshod at 21. A column added in the middle of
                  // the statement needs its name at the same place here.
                  sNasPunkt, sAdres, sFamVr, sNamVr, sOtchVr, sVpervye, sRegim, sResult, sIshod };

// Joins the two parts of the statement with a line break. The tests use the bases '1' and '2', and
// basis, from and to affect the second line alone.
std::string StaysStatement(char basis, TDate from, TDate to) {
  return std::string(report_statements::kStaysFirstLine) + "\n" + report_statements::StaysSecondLine(basis, from, to);
}

// Positions in a row of ExamsStatement, in the order of its columns: eLpu is 5 and eVrach, the
// last, is 12.
enum ExamColumn { eNom, eFam, eImja, eOtch, eVozr, eLpu, eRaion, eNasPunkt, eAdres, eDateObsled, eObsl1, eObsl2,
                  eVrach };

std::string ExamsStatement(TDate from, TDate to) { return report_statements::Exams(from, to); }

// Positions in a row of LabStatement. Such a row stands for a group of laboratory records and not
// for one record; lKol, at 5, is the number of records in the group.
enum LabColumn { lNLissl, lIssled, lLpu, lOtd, lFin, lKol };

std::string LabStatement(TDate from, TDate to) { return report_statements::Lab(from, to); }

// A look-up's rows for one key.
Rows LookUp(TIBDatabase& database, std::string_view statement, const std::string& key) {
  // The key is bound to the statement's marker, and Query expects the statement to have exactly
  // one.
  return Query(database, std::string(statement), {key});
}

// Aggregates that change when any generated value does.
const std::vector<std::string> kClinicalAggregates = {
    "select count(*), sum(mod(hash(coalesce(fam, '') || coalesce(imja, '') || coalesce(otch, '') || "
    "coalesce(nas_punkt, '') || coalesce(adres, '')), 1000000007)), sum(vozr), sum(coalesce(kod_lpu, -1)), "
    "sum(coalesce(cod_raion, -1)) from karta",
    "select count(*), sum(nom), sum(datediff(day from date '2000-01-01' to date_pos)), "
    "sum(coalesce(datediff(day from date '2000-01-01' to date_vip), -1)), sum(coalesce(pr_end, -1)), "
    "sum(coalesce(vpervye, -1)), sum(coalesce(cod_vr, -1)), sum(coalesce(n_reg, -1)), sum(coalesce(cod_res, -1)), "
    "sum(coalesce(cod_ish, -1)), sum(mod(hash(mesto_lech), 1000000007)) from hist_bol",
    "select count(*), sum(nom), sum(nom7) from diag_pacien",
    "select count(*), sum(nom_h), sum(n_prbol) from priz_bol",
    "select count(*), sum(nom), sum(datediff(day from date '2000-01-01' to date_obsled)), sum(coalesce(n_issl, -1)), "
    "sum(coalesce(n_issl2, -1)), sum(mod(hash(coalesce(vrach, '')), 1000000007)) from obsled",
    "select count(*), max(name_full) from recv_st",
};
// The coalesce to -1 makes a missing code differ from a zero one. A plain sum skips nulls, so 5
// and null would give 5, the same as 5 and 0; here the first pair gives 4 and the second 5.
const std::vector<std::string> kLabAggregates = {
    "select count(*), sum(datediff(day from date '2000-01-01' to dat_rezult)), sum(coalesce(n_lissl, -1)), "
    "sum(coalesce(cod_lpu, -1)), sum(coalesce(cod_otd, -1)), sum(coalesce(n_ifin, -1)) from issled",
};

// The order counts. The bulk-read test opens these by index as the main, second and laboratory
// databases, and Aggregates lists its results in this order, which puts the laboratory's last.
const std::vector<std::string> kFiles{"clinic.fdb", "clinic2.fdb", "lab.fdb"};

// Gives 13 results: the six clinical statements for clinic.fdb at 0 to 5, the same six for
// clinic2.fdb at 6 to 11, and the laboratory's at 12. Callers pick results by these positions.
std::vector<Rows> Aggregates(const fs::path& folder) {
  std::vector<Rows> result;
  for (const std::string& file : kFiles) {
    auto database = lpu_test::Connect((folder / file).string());
    for (const std::string& statement : file == "lab.fdb" ? kLabAggregates : kClinicalAggregates)
      result.push_back(Query(*database, statement));
  }
  return result;
}

// The databases are made once for the whole suite and the tests only query them, so the tests can
// share them and run in any order. A test that changes data needs a folder of its own, as the
// DemoMakerRuns tests have.
class DemoMaker : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WorkstationFormats russian;
    // The machine needs the ru_RU.UTF-8 locale. Without it the set-up stops here, before any
    // folder or database is made.
    ASSERT_TRUE(WorkstationFormatsOfLocale("ru_RU.UTF-8", russian));
    SetWorkstationFormats(russian);
    folder_ = new lpu_test::TempDir;
    // Two runs share the seed 42 and one has 43. Comparing "first" with "again" shows that a run
    // can be repeated, and comparing it with "other" shows that the seed matters.
    for (const auto& [name, seed] : {std::pair{"first", 42}, {"again", 42}, {"other", 43}}) {
      const MakerRun run = MakeDemo(folder_->Path() / name, kStays, seed);
      ASSERT_EQ(run.exitCode, 0) << run.output;
    }
  }
  // If the set-up stopped early the pointer is still null, and deleting a null pointer does
  // nothing.
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  static fs::path First() { return folder_->Path() / "first"; }
  static std::unique_ptr<TIBDatabase> Open(const std::string& file) {
    return lpu_test::Connect((First() / file).string());
  }
  static TDate Day(int year, int month, int day) { return EncodeDate(year, month, day); }
  // The whole range of the data.
  static TDate From() { return Day(2023, 7, 1); }
  // Must stay equal to kLastDay. Together with From() it spans 24 whole months, July 2023 to June
  // 2025.
  static TDate To() { return Day(2025, 6, 30); }

  // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite. It is a static
  // pointer because each test gets a new fixture object while the folder has to outlast them all.
  static lpu_test::TempDir* folder_;
};
lpu_test::TempDir* DemoMaker::folder_ = nullptr;

TEST_F(DemoMaker, MakesTheThreeFilesAndSettingsThatPointAtThem) {
  for (const std::string& file : kFiles) EXPECT_TRUE(fs::is_regular_file(First() / file)) << file;
  for (const auto& entry : fs::directory_iterator(First()))
    EXPECT_NE(entry.path().extension(), ".part") << "left over: " << entry.path();

  // Loads the settings the maker wrote into the global variables checked next. The paths are held
  // in the Windows-1251 code page, so they are turned into UTF-8 before they are compared with the
  // file system's.
  ReadSettingsFrom((First() / "Reg.INI").string());
  EXPECT_EQ(Utf8FromCp1251(MainDbPath), (First() / "clinic.fdb").string());
  EXPECT_EQ(Utf8FromCp1251(SecondDbPath), (First() / "clinic2.fdb").string());
  EXPECT_EQ(Utf8FromCp1251(LabDbPath), (First() / "lab.fdb").string());
  EXPECT_EQ(SettingsUser, "sysdba");
  EXPECT_EQ(SettingsRole, "DOK");

  const std::string log = ReadWholeFile(First() / "maker.log");
  for (const std::string& file : kFiles) EXPECT_NE(log.find((First() / file).string()), std::string::npos) << log;
  // The log gives the row counts by table: 200 stays, and ten laboratory records for each of them,
  // 2000.
  EXPECT_NE(log.find("HIST_BOL 200"), std::string::npos) << log;
  EXPECT_NE(log.find("ISSLED 2000"), std::string::npos) << log;
}

TEST_F(DemoMaker, RowCountsFollowTheNumberOfStays) {
  auto main = Open("clinic.fdb");
  EXPECT_EQ(Number(*main, "select count(*) from hist_bol"), kStays);
  EXPECT_EQ(Number(*main, "select count(*) from obsled"), kStays);
  // With 150 cards for 200 stays, some stays must share a card or name none, which are cases the
  // report has to deal with.
  EXPECT_EQ(Number(*main, "select count(*) from karta"), kStays * 3 / 4);
  // Only a lower bound, 100 rows here, because the number of diagnoses and signs varies: some
  // stays have none and others several.
  EXPECT_GT(Number(*main, "select count(*) from diag_pacien"), kStays / 2);
  EXPECT_GT(Number(*main, "select count(*) from priz_bol"), kStays / 2);
  auto second = Open("clinic2.fdb");
  EXPECT_EQ(Number(*second, "select count(*) from hist_bol"), kStays / 5);
  EXPECT_EQ(Number(*second, "select count(*) from obsled"), kStays / 5);
  auto lab = Open("lab.fdb");
  EXPECT_EQ(Number(*lab, "select count(*) from issled"), kStays * 10);

  // One details row in each clinical database, each of its own institution.
  enum DetailsColumn { dCod, dName, dNameFull };
  const Rows mainDetails = Query(*main, "select cod, name, name_full from recv_st");
  const Rows secondDetails = Query(*second, "select cod, name, name_full from recv_st");
  // A fatal check, since the lines below read row 0 of both results.
  ASSERT_EQ(mainDetails.size(), 1u);
  ASSERT_EQ(secondDetails.size(), 1u);
  EXPECT_EQ(Field(mainDetails, 0, dCod), "1");
  EXPECT_FALSE(Field(mainDetails, 0, dNameFull).empty());
  EXPECT_NE(Field(mainDetails, 0, dName), Field(secondDetails, 0, dName));
  // The column's text comes in Windows-1251 while this source is UTF-8, so the Cyrillic word can
  // be found only after the conversion.
  EXPECT_NE(Utf8FromCp1251(Field(mainDetails, 0, dNameFull)).find("больница"), std::string::npos);
}

// Compares sums and hashes instead of whole tables. A difference in any one of the 13 results is
// enough to tell two data sets apart, while equal seeds must agree in all of them.
TEST_F(DemoMaker, TheSameSeedGivesTheSameDataAndAnotherSeedOtherData) {
  const std::vector<Rows> first = Aggregates(First());
  EXPECT_EQ(Aggregates(folder_->Path() / "again"), first);
  const std::vector<Rows> other = Aggregates(folder_->Path() / "other");
  ASSERT_EQ(other.size(), first.size());
  // Counts of stays are fixed by the size; what is in them is not.
  // The first aggregates are those of karta and hist_bol (kClinicalAggregates).
  EXPECT_NE(other[1], first[1]);
  EXPECT_NE(other[0], first[0]);
  // The last result is the one for issled, so the seed is shown to reach the laboratory database
  // as well.
  EXPECT_NE(other.back(), first.back());
}

// The last check turns each admission day into a month number, for example March 2024 into 2024 *
// 100 + 3 = 202403, and counts the distinct ones: 6 in 2023, 12 in 2024 and 6 in 2025 make 24.
TEST_F(DemoMaker, DaysLieInTheTwoYearsUpToTheLastDay) {
  auto main = Open("clinic.fdb");
  auto lab = Open("lab.fdb");
  // The list holds plain pointers. The databases belong to `main` and `lab`, which therefore have
  // to outlive it.
  const std::vector<std::tuple<TIBDatabase*, std::string, std::string>> columns = {
      {main.get(), "hist_bol", "date_pos"},
      {main.get(), "hist_bol", "date_vip"},
      {main.get(), "obsled", "date_obsled"},
      {lab.get(), "issled", "dat_rezult"}};
  for (const auto& [database, table, column] : columns) {
    SCOPED_TRACE(column);
    const std::string from = "select count(*) from " + table + " where ";
    // A stay without date_vip is not counted as out of range: both comparisons with null are
    // unknown, so the where clause drops the row.
    EXPECT_EQ(Number(*database, from + column + " < date '2023-07-01' or " + column + " > date '2025-06-30'"), 0);
    // Spread over the whole range, not bunched at one end.
    EXPECT_GT(Number(*database, from + column + " < date '2023-10-01'"), 0);
    EXPECT_GT(Number(*database, from + column + " > date '2025-04-01'"), 0);
  }
  // Admissions come in every month of the two years.
  EXPECT_EQ(Number(*main, "select count(distinct extract(year from date_pos) * 100 + extract(month from date_pos)) "
                          "from hist_bol"),
            24);
}

// The period is the calendar year 2024, with data on both sides of it, so the statements have to
// select and cannot simply return everything.
TEST_F(DemoMaker, TheReportStatementsListRowsOfAPeriodInsideTheData) {
  const TDate from = Day(2024, 1, 1), to = Day(2024, 12, 31);
  for (const char* file : {"clinic.fdb", "clinic2.fdb"}) {
    SCOPED_TRACE(file);
    auto database = Open(file);
    const Rows stays = Query(*database, StaysStatement('1', from, to));
    EXPECT_GT(stays.size(), 0u);
    EXPECT_GT(Query(*database, StaysStatement('2', from, to)).size(), 0u);
    EXPECT_GT(Query(*database, ExamsStatement(from, to)).size(), 0u);
    EXPECT_EQ(Query(*database, "Select name from recv_st").size(), 1u);
    std::size_t withDiagnoses = 0, withSigns = 0;
    for (const auto& row : stays) {
      // The two look-ups go by different keys of the same row: diagnoses by the patient's nom,
      // signs by the stay's nom_h.
      withDiagnoses += LookUp(*database, report_statements::kDiagnosesByKey, row[sNom]).empty() ? 0 : 1;
      withSigns += LookUp(*database, report_statements::kSignsByKey, row[sNomH]).empty() ? 0 : 1;
    }
    EXPECT_GT(withDiagnoses, 0u);
    EXPECT_GT(withSigns, 0u);
  }
  auto lab = Open("lab.fdb");
  const Rows groups = Query(*lab, LabStatement(from, to));
  EXPECT_GT(groups.size(), 10u);
}

// Each line asks for at least one stay of a kind that the sheet has to handle. If a change to the
// maker drops a rare case, the line that looks for it fails and its message names the case.
TEST_F(DemoMaker, EveryCaseOfTheAdmissionsSheetOccurs) {
  auto main = Open("clinic.fdb");
  EXPECT_GT(Orphans(*main, "hist_bol", "nom", "karta", "nom"), 0);
  const Rows stays = Query(*main, StaysStatement('1', From(), To()));
  ASSERT_GT(stays.size(), 0u);
  const auto some = [&](auto predicate) { return std::any_of(stays.begin(), stays.end(), predicate); };
  EXPECT_TRUE(some([](const auto& r) { return r[sFamVr].empty() && r[sNamVr].empty(); })) << "no doctor";
  // The surname must be there, otherwise a stay with no doctor at all would satisfy this check
  // too.
  EXPECT_TRUE(some([](const auto& r) { return !r[sFamVr].empty() && r[sOtchVr].empty(); })) << "no patronymic";
  EXPECT_TRUE(some([](const auto& r) { return r[sRegim].empty(); })) << "no regime";
  // Asked only of stays that have date_vip, so that a stay merely lacking that date does not pass
  // for one with a missing result. The outcome is checked in the same way.
  EXPECT_TRUE(some([](const auto& r) { return !r[sDateVip].empty() && r[sResult].empty(); })) << "no result";
  EXPECT_TRUE(some([](const auto& r) { return !r[sDateVip].empty() && r[sIshod].empty(); })) << "no outcome";
  EXPECT_TRUE(some([](const auto& r) { return r[sLpu].empty(); })) << "institution missing";
  EXPECT_TRUE(some([](const auto& r) { return r[sRaion].empty(); })) << "district missing";
  EXPECT_TRUE(some([](const auto& r) { return r[sNasPunkt].empty() && r[sAdres].empty(); })) << "no place";
  EXPECT_TRUE(some([](const auto& r) { return r[sNasPunkt].empty() && !r[sAdres].empty(); })) << "no locality";
  EXPECT_TRUE(some([](const auto& r) { return !r[sNasPunkt].empty() && r[sAdres].empty(); })) << "no address";
  std::set<std::string> firstFlags, endFlags;
  for (const auto& row : stays) {
    firstFlags.insert(row[sVpervye]);
    endFlags.insert(row[sPrEnd]);
  }
  // The empty text stands for a flag that is not filled in. Comparing whole sets works both ways:
  // each of the four values must occur, and no other may.
  const std::set<std::string> allFlags{"", "0", "1", "2"};
  EXPECT_EQ(firstFlags, allFlags);
  EXPECT_EQ(endFlags, allFlags);

  std::set<std::size_t> diagnosisCounts, signCounts;
  for (const auto& row : stays) {
    // Counts above 2 are folded into 2, so 0, 1, 2 and 5 rows give the set {0, 1, 2}: none, one,
    // several. Without the folding the expected set would depend on the largest count the seed
    // happens to give.
    diagnosisCounts.insert(std::min<std::size_t>(2, LookUp(*main, report_statements::kDiagnosesByKey, row[sNom]).size()));
    signCounts.insert(std::min<std::size_t>(2, LookUp(*main, report_statements::kSignsByKey, row[sNomH]).size()));
  }
  EXPECT_EQ(diagnosisCounts, (std::set<std::size_t>{0, 1, 2}));
  EXPECT_EQ(signCounts, (std::set<std::size_t>{0, 1, 2}));
  EXPECT_GT(Orphans(*main, "diag_pacien", "nom7", "diag7", "nom7"), 0);
  EXPECT_GT(Orphans(*main, "priz_bol", "n_prbol", "sp_priz_bol", "n_prbol"), 0);
}

TEST_F(DemoMaker, EveryCaseOfTheExaminationsSheetOccurs) {
  auto main = Open("clinic.fdb");
  EXPECT_GT(Orphans(*main, "obsled", "nom", "karta", "nom"), 0);
  EXPECT_GT(Orphans(*main, "obsled", "n_issl", "sp_issled", "n_issl"), 0);
  EXPECT_GT(Orphans(*main, "obsled", "n_issl2", "sp_issled2", "n_issl2"), 0);
  // A patient with two examinations on one day, and one whose institution is missing.
  EXPECT_GT(Number(*main, "select count(*) from (select nom, date_obsled from obsled group by nom, date_obsled "
                          "having count(*) > 1)"),
            0);
  const Rows exams = Query(*main, ExamsStatement(From(), To()));
  EXPECT_TRUE(std::any_of(exams.begin(), exams.end(), [](const auto& r) { return r[eLpu].empty(); }));
  EXPECT_TRUE(std::any_of(exams.begin(), exams.end(), [](const auto& r) { return r[eVrach].empty(); })) << "no doctor";
}

// The last query groups by the department's name, the institution and two more codes, named by
// their positions 1 to 4, and keeps groups with more than one distinct cod_otd. Such a group
// exists only if departments with different codes share a name.
TEST_F(DemoMaker, EveryCaseOfTheLaboratorySheetOccurs) {
  auto lab = Open("lab.fdb");
  const Rows groups = Query(*lab, LabStatement(From(), To()));
  ASSERT_GT(groups.size(), 0u);
  long long counted = 0;
  for (const LabColumn column : {lIssled, lLpu, lOtd, lFin}) {
    SCOPED_TRACE(column);
    EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [&](const auto& r) { return r[column].empty(); }));
  }
  for (const auto& row : groups) counted += std::stoll(row[lKol]);
  // The groups' counts must add up to all 2000 records. A join that lost records or repeated them
  // would change the sum even if each group looked plausible.
  EXPECT_EQ(counted, kStays * 10);
  // Two departments of one name in one institution make one group.
  EXPECT_GT(Number(*lab, "select count(*) from (select o.name, i.cod_lpu, i.n_lissl, i.n_ifin from issled i "
                         "join sp_otd o on o.cod_otd = i.cod_otd group by 1, 2, 3, 4 "
                         "having count(distinct i.cod_otd) > 1)"),
            0);
}

// The sheets filled with the bulk reads against the per-row look-ups, every cell, on a demo set
// large enough that a patient's diagnoses and a stay's signs lie on records far apart.
TEST(DemoReport, BulkReadsGiveTheCellsOfThePerRowLookUps) {
  lpu_test::TempDir folder;
  const MakerRun run = MakeDemo(folder.Path(), 3000, 7);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  WorkstationFormats russian;
  ASSERT_TRUE(WorkstationFormatsOfLocale("ru_RU.UTF-8", russian));
  // This test is outside the DemoMaker fixture, so it has to set the formats itself to work when
  // it is run alone.
  SetWorkstationFormats(russian);

  TDMv dm;
  // In the same order as kFiles, so that one index picks both the connection and its file.
  TIBDatabase* databases[] = {&dm.IBDatabase1, &dm.IBDatabase2, &dm.IBDatabase3};
  for (int i = 0; i < 3; ++i) {
    // Turns off the login dialog, which nobody could answer in a test run.
    databases[i]->LoginPrompt = false;
    databases[i]->SetDatabaseName((folder.Path() / kFiles[i]).string());
    databases[i]->Open();
  }
  SecondDbPath = databases[1]->DatabaseName();
  LabDbPath = databases[2]->DatabaseName();
  lpu_test::RecordingProgress progress;
  ReportFillers fillers(dm, progress);
  PeriodFrom = EncodeDate(2023, 7, 1);
  PeriodTo = EncodeDate(2025, 6, 30);
  for (const char basis : {'1', '2'}) {
    SCOPED_TRACE(std::string("basis ") + basis);
    // Indexed by perRow: 0 holds the sheets of the bulk reads and 1 those of the per-row look-ups.
    std::map<std::string, lpu_test::CellMap> sheets[2];
    for (const bool perRow : {false, true}) {
      // A new recorder for each pass, so cells of the pass before cannot hide a missing one. Its
      // cells are copied into `sheets` before it is destroyed.
      const lpu_test::RecordingSpreadsheet office;
      fillers.SetLookupPerRow(perRow);
      RunReportSheets(fillers, basis, "t.xlt");
      for (const char* sheet : {"Принятые", "Доп исследования", "Лаборатория"})
        sheets[perRow][sheet] = office.Book().Cells(sheet);
    }
    for (const char* sheet : {"Принятые", "Доп исследования", "Лаборатория"}) {
      // Two empty sheets would also be equal, so the comparison below proves something only once
      // the sheet is known to hold cells.
      EXPECT_GT(sheets[0][sheet].size(), 100u) << sheet;
      // Written with == inside EXPECT_TRUE, so a failure names the sheet and does not print both
      // maps cell by cell.
      EXPECT_TRUE(sheets[0][sheet] == sheets[1][sheet]) << sheet;
    }
  }
  // The paths and the period are global variables, so they are put back to empty and 0 for the
  // tests that follow in this process.
  SecondDbPath.clear();
  LabDbPath.clear();
  PeriodFrom = PeriodTo = 0;
}

TEST(DemoMakerRuns, AnotherRunReplacesTheFilesAndKeepsFormerSettings) {
  lpu_test::TempDir folder;
  const fs::path ini = folder.Path() / "Reg.INI";
  {
    // The stream is a temporary that is closed at the end of the statement, so the text is on disk
    // before the maker looks for former settings.
    std::ofstream(ini) << "[options]\nDBPath=/srv/real/clinic.fdb\n";
  }
  ASSERT_EQ(MakeDemo(folder.Path(), 50, 1).exitCode, 0);
  EXPECT_EQ(ReadWholeFile(folder.Path() / "Reg.INI.bak"), "[options]\nDBPath=/srv/real/clinic.fdb\n");
  const MakerRun again = MakeDemo(folder.Path(), 30, 2);
  ASSERT_EQ(again.exitCode, 0) << again.output;
  // The same settings again: nothing to keep.
  EXPECT_EQ(again.output.find("former settings"), std::string::npos) << again.output;
  auto main = lpu_test::Connect((folder.Path() / "clinic.fdb").string());
  // The count is 30 and not 80, which shows that the second run replaced the 50 stays of the first
  // and did not add to them.
  EXPECT_EQ(Number(*main, "select count(*) from hist_bol"), 30);
  EXPECT_EQ(Number(*main, "select count(*) from recv_st"), 1);
}

// Calls RunMaker directly, because MakeDemo would create the folder and supply a full set of valid
// arguments. Wrong arguments give exit code 2 and the usage text, while a failure during the work
// gives 1.
TEST(DemoMakerRuns, RefusesBadArgumentsWithAClearMessage) {
  lpu_test::TempDir folder;
  const fs::path log = folder.Path() / "log";
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "--output is missing"},
      {{"--output", folder.File("x"), "--stays", "0"}, "--stays: \"0\" is not a whole number"},
      {{"--output", folder.File("x"), "--stays", "12a"}, "--stays: \"12a\" is not a whole number"},
      {{"--output", folder.File("x"), "--seed", "-1"}, "--seed: \"-1\""},
      {{"--output", folder.File("x"), "--last-day", "2025-02-30"}, "is not a date of the form YYYY-MM-DD"},
      {{"--output", folder.File("x"), "--colour"}, "unknown option \"--colour\""},
      {{"--output"}, "--output needs a value"},
  };
  for (const Case& c : cases) {
    const MakerRun run = RunMaker(c.arguments, log);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Usage:"), std::string::npos);
  }
  // No refused run may have created its output folder: the arguments are checked before anything
  // is written.
  EXPECT_FALSE(fs::exists(folder.Path() / "x"));
}

TEST(DemoMakerRuns, AnOutputFolderThatCannotBeMadeFailsAndWritesNoSettings) {
  lpu_test::TempDir folder;
  { std::ofstream(folder.Path() / "plain-file") << "x"; }
  // The parent of the output folder is an ordinary file, so no folder can be made below it, not
  // even by root, whom a folder's permissions would not stop.
  const MakerRun run = RunMaker({"--output", (folder.Path() / "plain-file" / "demo").string(), "--stays", "10",
                                 "--ini", folder.File("Reg.INI")},
                                folder.Path() / "log");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("lpu-demo-maker: "), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(folder.Path() / "Reg.INI"));
}

// The scripts alone, as fixtures use them: the report statements run on the empty tables.
TEST(SchemaScripts, TheReportStatementsRunOnEmptyDatabases) {
  lpu_test::TempDir folder;
  const std::string clinic = folder.File("clinic.fdb"), lab = folder.File("lab.fdb");
  lpu_test::MakeDatabase(clinic, {"data/schema/clinical.sql"});
  lpu_test::MakeDatabase(lab, {"data/schema/laboratory.sql"});
  // One day serves as both ends of the period. The tables are empty, so what is tested is that the
  // statements match the tables and columns the scripts create.
  const TDate day = EncodeDate(2025, 1, 1);
  auto clinical = lpu_test::Connect(clinic);
  EXPECT_TRUE(Query(*clinical, StaysStatement('1', day, day)).empty());
  EXPECT_TRUE(Query(*clinical, StaysStatement('2', day, day)).empty());
  EXPECT_TRUE(Query(*clinical, ExamsStatement(day, day)).empty());
  EXPECT_TRUE(LookUp(*clinical, report_statements::kDiagnosesByKey, "1").empty());
  EXPECT_TRUE(LookUp(*clinical, report_statements::kSignsByKey, "1").empty());
  // The block look-ups take their keys as one text, here "1,2,3", bound to a single marker, unlike
  // the look-ups above, which take one key.
  for (const std::string& block : {report_statements::DiagnosesOfPatients(), report_statements::SignsOfStays()})
    EXPECT_TRUE(Query(*clinical, block, {"1,2,3"}).empty()) << block;
  EXPECT_TRUE(Query(*clinical, "Select name from recv_st").empty());
  auto laboratory = lpu_test::Connect(lab);
  EXPECT_TRUE(Query(*laboratory, LabStatement(day, day)).empty());
}

TEST(SchemaScripts, InstitutionDetailsTakeTheirFullLengthsAndAllowTwoRowsOfOneCode) {
  lpu_test::TempDir folder;
  const std::string clinic = folder.File("clinic.fdb");
  // Appended, not "x" + string: GCC 12 at -O3 warns falsely (-Wrestrict) inside the library on that.
  const auto text = [](std::size_t length) { return std::string("'").append(length, 'x').append("'"); };
  std::string values = "1";
  // The insert names no columns, so the values must match the table's columns in number and order:
  // COD is 1, NAME takes 40 characters, NAME_FULL 254, and so on for the rest. A column added to
  // RECV_ST needs a length here.
  for (const std::size_t length : {40, 254, 25, 80, 40, 40, 40, 14, 15, 15, 20, 15, 40}) values += ", " + text(length);
  lpu_test::MakeDatabase(clinic, {"data/schema/clinical.sql"},
                         "insert into RECV_ST values (" + values + ");\ninsert into RECV_ST (COD, NAME) values (1, 'Ы');\n");
  auto database = lpu_test::Connect(clinic);
  EXPECT_EQ(Number(*database, "select count(*) from recv_st where cod = 1"), 2);
  // The second row has no name_full, and max skips nulls, so this is the length of the first row's
  // text, stored uncut.
  EXPECT_EQ(Number(*database, "select max(char_length(name_full)) from recv_st"), 254);
  // A text longer than its column is refused, not cut.
  lpu_test::StartedStatement insert(*database, "insert into RECV_ST (COD, NAME) values (2, " + text(41) + ")");
  // NAME holds 40 characters and the text has 41, one too many.
  EXPECT_THROW(insert.sql.ExecQuery(), EIBInterBaseError);
  insert.transaction.Rollback();
  // COD is required.
  EXPECT_THROW(lpu_test::MakeDatabase(folder.File("b.fdb"), {"data/schema/clinical.sql"},
                                      "insert into RECV_ST (NAME) values ('x');"),
               EDatabaseError);
}

}  // namespace
