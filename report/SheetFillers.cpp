#include "SheetFillers.h"

#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "DateText.h"
#include "Encoding.h"
#include "Globals.h"
#include "ReportTimings.h"
#include "Spreadsheet.h"

namespace {

// The report's own Russian texts, as Windows-1251 bytes.
struct RussianTexts {
  std::string admissionsSheet = Cp1251FromUtf8("Принятые");
  std::string examsSheet = Cp1251FromUtf8("Доп исследования");
  std::string labSheet = Cp1251FromUtf8("Лаборатория");
  std::string periodFrom = Cp1251FromUtf8("за период с ");
  std::string periodTo = Cp1251FromUtf8(" по ");
  std::string firstTime = Cp1251FromUtf8("впервые");
  std::string repeated = Cp1251FromUtf8("повторно");
  std::string notFinished = Cp1251FromUtf8("не закончен");
  std::string finished = Cp1251FromUtf8("закончен");
};

const RussianTexts& Texts() {
  static const RussianTexts texts;
  return texts;
}

constexpr std::string_view kInstitutionName = "Select name from recv_st";

constexpr std::string_view kStaysLine1 =
    " Select k.nom,h.nom_h,h.date_pos,h.date_vip,k.nom,k.Fam,k.Imja,k.otch,k.vozr,h.pr_end,h.mesto_lech, "
    "lpu.Name as LPU,rai.Name as Raion,k.nas_punkt,k.adres, doc.fam as Fam_vr,doc.Nam as Nam_vr,doc.Otch as "
    "Otch_vr,h.vpervye, reg.Name as REGIM,res.name as result,ish.name as ishod from hist_bol h join karta k on "
    "h.nom=k.nom left join sp_lpu lpu on k.kod_lpu=lpu.kod_lpu left join sp_raion rai on k.cod_raion=rai.cod_raion "
    "left join sp_vr doc on h.cod_vr=doc.cod_vr left join sp_regim reg on h.n_reg=reg.n_reg left join sp_result res "
    "on h.cod_res=res.cod_res left join sp_ishod ish on h.cod_ish=ish.cod_ish";

constexpr std::string_view kExams =
    " Select k.nom,k.Fam,k.Imja,k.otch,k.vozr, lpu.Name as LPU,rai.Name as Raion,k.nas_punkt,k.adres, "
    "o.date_obsled,i.Name as obsl1,i2.name as obsl2,o.vrach from Karta k left join sp_lpu lpu on "
    "k.kod_lpu=lpu.kod_lpu left join sp_raion rai on k.cod_raion=rai.cod_raion join obsled o on o.nom=k.nom join "
    "sp_issled i on o.n_issl=i.n_issl join sp_issled2 i2 on o.n_issl2=i2.n_issl2 Where o.date_obsled between '";
constexpr std::string_view kExamsOrder = " Order By o.date_obsled,k.Fam,k.Imja,k.otch";

constexpr std::string_view kLab =
    " Select isl.n_lissl,isl.name as Issled,lpu.Name as LPU,o.name as OTD,f.name as FIN,count(*) as kol from "
    "ISSLED i left join sp_lpu lpu on i.cod_lpu=lpu.cod_lpu left join sp_otd o on i.cod_otd=o.cod_otd left join "
    "sp_lab_issled isl on i.n_lissl=isl.n_lissl left join sp_ist_fin f on i.n_ifin=f.n_ifin Where i.dat_rezult "
    "between '";
constexpr std::string_view kLabGroupAndOrder =
    " Group by isl.n_lissl,isl.name,lpu.Name,o.name,f.name Order By isl.n_lissl";

// The look-ups: the number goes in as a statement parameter, so nothing read from a database
// can change what the statement does. The benchmark's old way appends it to the text instead.
constexpr std::string_view kDiagnoses =
    "Select d7.kod,d7.Name  from diag_pacien dp  join diag7 d7 on dp.nom7=d7.nom7 Where dp.nom=";
constexpr std::string_view kSigns = "Select s.name  from priz_bol p,sp_priz_bol s  Where p.n_prbol=s.n_prbol    and p.nom_h=";
constexpr std::string_view kDiagnosesByKey =
    "Select d7.kod,d7.Name  from diag_pacien dp  join diag7 d7 on dp.nom7=d7.nom7 Where dp.nom=?";
constexpr std::string_view kSignsByKey =
    "Select s.name  from priz_bol p,sp_priz_bol s  Where p.n_prbol=s.n_prbol    and p.nom_h=?";

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string PeriodHeader() {
  return Concat({Texts().periodFrom, ShortDateText(PeriodFrom), Texts().periodTo, ShortDateText(PeriodTo)});
}

// "<from>' and '<to>'": what follows "between '" in the row statements. The headers show the
// locale's short date; the statements never do.
std::string PeriodBounds() {
  return Concat({StatementDateText(PeriodFrom), "' and '", StatementDateText(PeriodTo), "'"});
}

std::string StaysLine2(char reportBasis) {
  const std::string_view date = reportBasis == '2' ? "h.date_vip" : "h.date_pos";
  return Concat({"Where ", date, " between '", PeriodBounds(), " Order By ", date, ",k.Fam,k.Imja,k.otch"});
}

void EnsureTransaction(TIBTransaction& transaction) {
  if (!transaction.InTransaction()) transaction.StartTransaction();
}

void Run(TIBSQL& cursor, std::string text) {
  cursor.Close();
  cursor.SQL.Clear();
  cursor.SQL.Add(std::move(text));
  cursor.ExecQuery();
}

// Runs a one-parameter statement, prepared on first use and only executed afterwards.
void RunWithKey(TIBSQL& cursor, std::string_view textWithMarker, bool& prepared, const std::string& key) {
  cursor.Close();
  if (!prepared || !cursor.Prepared()) {
    cursor.SQL.Clear();
    cursor.SQL.Add(std::string(textWithMarker));
    cursor.Prepare();
    prepared = true;
  }
  // A key the database left empty finds nothing, rather than breaking the statement.
  if (key.empty()) {
    cursor.Param(0).SetNull();
  } else {
    cursor.Param(0).SetString(key);
  }
  cursor.ExecQuery();
}

std::string Field(const TIBSQL& cursor, std::string_view name) { return cursor.FieldByName(name).AsString(); }

// SourceLpuName := NAME of the first details row; a database without one lists its rows
// under an empty name.
void ReadSourceLpuName(TIBSQL& cursor) {
  Run(cursor, std::string(kInstitutionName));
  SourceLpuName = cursor.Eof() ? std::string() : Field(cursor, "Name");
}

void DropLastSeparator(std::string& list) {
  if (list.size() >= 2) list.resize(list.size() - 2);
}

std::string FirstChar(const std::string& text) { return text.empty() ? std::string() : text.substr(0, 1); }

std::string DoctorWithInitials(const TIBSQL& row) {
  return Concat({Field(row, "Fam_vr"), " ", FirstChar(Field(row, "Nam_vr")), ".", FirstChar(Field(row, "Otch_vr")), "."});
}

// The text for "0" or "1"; nothing for any other value.
const std::string* FlagText(const std::string& flag, const std::string& zero, const std::string& one) {
  if (flag == "0") return &zero;
  if (flag == "1") return &one;
  return nullptr;
}

}  // namespace

// One clinical database as the sheets walk it.
struct ReportFillers::Source {
  TIBSQL& rows;
  TIBSQL& lookup;
  TIBTransaction& transaction;
  std::size_t index;  // 0 main, 1 second
};

// What one report keeps per clinical database: the prepared look-ups and the diagnoses read.
struct ReportFillers::Lookups {
  struct PerDatabase {
    bool diagnosesPrepared = false;
    bool signsPrepared = false;
    // Alternating two texts on one cursor would prepare again every row, so the signs have
    // a cursor of their own on the same database and transaction.
    TIBSQL signs;
    std::unordered_map<std::string, Diagnoses> diagnoses;
  };
  std::array<PerDatabase, 2> databases;
};

// Writes one row's cells from column 2 on; a skipped column still moves on.
class ReportFillers::RowWriter {
 public:
  explicit RowWriter(int firstRow) : row_(firstRow) {}
  void Text(std::string text) { WriteCell(row_, column_++, CellValue(std::move(text))); }
  void Number(long long number) { WriteCell(row_, column_++, CellValue(number)); }
  void Skip() { ++column_; }
  void NextRow() {
    ++row_;
    column_ = 2;
  }

 private:
  int row_;
  int column_ = 2;
};

// A filler called outside BeginReport/EndReport runs as a report of its own.
class ReportFillers::OwnReport {
 public:
  explicit OwnReport(ReportFillers& fillers) : fillers_(fillers), began_(!fillers.lookups_) {
    if (began_) fillers_.BeginReport();
  }
  ~OwnReport() {
    if (began_) fillers_.EndReport();
  }
  OwnReport(const OwnReport&) = delete;
  OwnReport& operator=(const OwnReport&) = delete;

 private:
  ReportFillers& fillers_;
  bool began_;
};

ReportFillers::ReportFillers(TDMv& dm, ProgressIndicator& progress) : dm_(dm), progress_(progress) {}

ReportFillers::~ReportFillers() = default;

void ReportFillers::BeginReport() {
  lookups_ = std::make_unique<Lookups>();
  TIBDatabase* databases[] = {&dm_.IBDatabase1, &dm_.IBDatabase2};
  TIBTransaction* transactions[] = {&dm_.IBTransaction1, &dm_.IBTransaction2};
  for (std::size_t i = 0; i < lookups_->databases.size(); ++i) {
    TIBSQL& signs = lookups_->databases[i].signs;
    signs.SetDatabase(databases[i]);
    signs.SetTransaction(transactions[i]);
  }
}

void ReportFillers::EndReport() { lookups_.reset(); }

void ReportFillers::ShowProgress() {
  progress_.SetVisible(true);
  progress_.SetPosition(0);
  progress_.SetMax(1000);
  progress_.SetMin(0);
}

void ReportFillers::CloseClinicalCursors() {
  dm_.IBSQL1.Close();
  dm_.IBSQL2.Close();
  dm_.IBSQL3.Close();
  dm_.IBSQL4.Close();
  for (auto& database : lookups_->databases) database.signs.Close();
}

// A sheet commits its transaction at its end; what it read is not the next sheet's to reuse.
void ReportFillers::ForgetDiagnoses() {
  for (auto& database : lookups_->databases) database.diagnoses.clear();
}

void ReportFillers::ReadDiagnoses(TIBSQL& cursor, Diagnoses& into) {
  into.kods.clear();
  into.names.clear();
  while (!cursor.Eof()) {
    into.kods += Field(cursor, "Kod");
    into.kods += ", ";
    into.names += Field(cursor, "Name");
    into.names += ", ";
    cursor.Next();
  }
  DropLastSeparator(into.kods);
  DropLastSeparator(into.names);
}

const ReportFillers::Diagnoses& ReportFillers::PatientDiagnoses(Source& source, const std::string& patient) {
  if (lookupPerRow_) {
    Run(source.lookup, Concat({kDiagnoses, patient}));
    ReadDiagnoses(source.lookup, uncached_);
    return uncached_;
  }
  Lookups::PerDatabase& database = lookups_->databases[source.index];
  if (const auto found = database.diagnoses.find(patient); found != database.diagnoses.end()) return found->second;
  RunWithKey(source.lookup, kDiagnosesByKey, database.diagnosesPrepared, patient);
  Diagnoses read;
  ReadDiagnoses(source.lookup, read);
  return database.diagnoses.emplace(patient, std::move(read)).first->second;
}

std::string ReportFillers::StaySigns(Source& source, const std::string& stay) {
  TIBSQL* cursor = &source.lookup;
  if (lookupPerRow_) {
    Run(source.lookup, Concat({kSigns, stay}));
  } else {
    Lookups::PerDatabase& database = lookups_->databases[source.index];
    cursor = &database.signs;
    RunWithKey(database.signs, kSignsByKey, database.signsPrepared, stay);
  }
  std::string signs;
  while (!cursor->Eof()) {
    signs += Field(*cursor, "name");
    signs += ", ";
    cursor->Next();
  }
  DropLastSeparator(signs);
  return signs;
}

void ReportFillers::WriteStay(Source& source, RowWriter& out, long long runningNumber, bool byDischarge) {
  progress_.StepIt();
  const TIBSQL& row = source.rows;
  out.Text(Field(row, byDischarge ? "date_vip" : "date_pos"));
  out.Number(runningNumber);
  for (const std::string_view name : {"Fam", "Imja", "Otch", "Vozr", "LPU", "Raion"}) out.Text(Field(row, name));
  out.Text(Concat({Field(row, "Nas_punkt"), " ", Field(row, "Adres")}));

  const Diagnoses& diagnoses = PatientDiagnoses(source, Field(row, "nom"));
  DiagKods = diagnoses.kods;
  DiagNames = diagnoses.names;
  out.Text(DiagKods);
  out.Text(DiagNames);

  const RussianTexts& texts = Texts();
  if (const std::string* flag = FlagText(Field(row, "vpervye"), texts.firstTime, texts.repeated)) {
    out.Text(*flag);
  } else {
    out.Skip();
  }
  out.Text(Field(row, "Regim"));
  out.Text(SourceLpuName);
  out.Text(Field(row, "Mesto_lech"));
  out.Text(DoctorWithInitials(row));
  if (const std::string* flag = FlagText(Field(row, "pr_end"), texts.notFinished, texts.finished)) {
    out.Text(*flag);
  } else {
    out.Skip();
  }
  out.Text(Field(row, "Result"));
  out.Text(Field(row, "Ishod"));

  DiagKods = StaySigns(source, Field(row, "nom_h"));
  out.Text(DiagKods);
}

void ReportFillers::ListStays(Source& source, RowWriter& out, long long& runningNumber, char reportBasis) {
  TIBSQL& rows = source.rows;
  rows.Close();
  rows.SQL.Clear();
  rows.SQL.Add(std::string(kStaysLine1));
  rows.SQL.Add(StaysLine2(reportBasis));
  rows.ExecQuery();
  while (!rows.Eof()) {
    WriteStay(source, out, ++runningNumber, reportBasis == '2');
    out.NextRow();
    rows.Next();
  }
}

void ReportFillers::Otchet_RUK1(char reportBasis) {
  const OwnReport report(*this);
  const report_timings::SheetTimer timer(report_timings::Phase::AdmissionsSheet);
  RowWriter out(6);
  long long runningNumber = 0;
  ForgetDiagnoses();
  ShowProgress();
  EnsureTransaction(dm_.IBTransaction1);
  ReadSourceLpuName(dm_.IBSQL1);
  ActivateSheet(Texts().admissionsSheet);
  WriteCell(3, 2, CellValue(PeriodHeader()));

  Source main{dm_.IBSQL1, dm_.IBSQL2, dm_.IBTransaction1, 0};
  ListStays(main, out, runningNumber, reportBasis);

  if (!SecondDbPath.empty()) {
    EnsureTransaction(dm_.IBTransaction2);
    ReadSourceLpuName(dm_.IBSQL3);
    Source second{dm_.IBSQL3, dm_.IBSQL4, dm_.IBTransaction2, 1};
    ListStays(second, out, runningNumber, reportBasis);
  }

  CloseClinicalCursors();
  dm_.IBTransaction1.Commit();
  if (dm_.IBTransaction2.InTransaction()) dm_.IBTransaction2.Commit();
}

void ReportFillers::WriteExam(Source& source, RowWriter& out) {
  progress_.StepIt();
  const TIBSQL& row = source.rows;
  for (const std::string_view name : {"date_obsled", "Fam", "Imja", "Otch", "Vozr", "LPU", "Raion"})
    out.Text(Field(row, name));
  out.Text(Concat({Field(row, "Nas_punkt"), " ", Field(row, "Adres")}));

  const Diagnoses& diagnoses = PatientDiagnoses(source, Field(row, "nom"));
  DiagKods = diagnoses.kods;
  DiagNames = diagnoses.names;
  out.Text(DiagKods);
  out.Text(DiagNames);
  out.Text(SourceLpuName);
  for (const std::string_view name : {"obsl1", "obsl2", "vrach"}) out.Text(Field(row, name));
}

void ReportFillers::ListExams(Source& source, RowWriter& out) {
  Run(source.rows, Concat({kExams, PeriodBounds(), kExamsOrder}));
  while (!source.rows.Eof()) {
    WriteExam(source, out);
    out.NextRow();
    source.rows.Next();
  }
}

void ReportFillers::Otchet_RUK2() {
  const OwnReport report(*this);
  const report_timings::SheetTimer timer(report_timings::Phase::ExamsSheet);
  RowWriter out(6);
  ForgetDiagnoses();
  ShowProgress();
  EnsureTransaction(dm_.IBTransaction1);
  ReadSourceLpuName(dm_.IBSQL1);
  ActivateSheet(Texts().examsSheet);
  WriteCell(3, 2, CellValue(PeriodHeader()));

  Source main{dm_.IBSQL1, dm_.IBSQL2, dm_.IBTransaction1, 0};
  ListExams(main, out);

  if (!SecondDbPath.empty()) {
    EnsureTransaction(dm_.IBTransaction2);
    ReadSourceLpuName(dm_.IBSQL3);
    Source second{dm_.IBSQL3, dm_.IBSQL4, dm_.IBTransaction2, 1};
    ListExams(second, out);
  }

  CloseClinicalCursors();
  dm_.IBTransaction1.Commit();
  if (dm_.IBTransaction2.InTransaction()) dm_.IBTransaction2.Commit();
}

void ReportFillers::Otchet_RUK3() {
  if (LabDbPath.empty()) return;
  const report_timings::SheetTimer timer(report_timings::Phase::LabSheet);
  RowWriter out(5);
  long long runningNumber = 0;
  ShowProgress();
  ActivateSheet(Texts().labSheet);
  WriteCell(2, 2, CellValue(PeriodHeader()));
  EnsureTransaction(dm_.IBTransaction3);
  TIBSQL& rows = dm_.IBSQL5;
  Run(rows, Concat({kLab, PeriodBounds(), kLabGroupAndOrder}));
  while (!rows.Eof()) {
    ++runningNumber;
    progress_.StepIt();
    out.Number(runningNumber);
    for (const std::string_view name : {"Issled", "kol", "LPU", "OTD", "FIN"}) out.Text(Field(rows, name));
    out.NextRow();
    rows.Next();
  }
  rows.Close();
  if (dm_.IBTransaction3.InTransaction()) dm_.IBTransaction3.Commit();
}
