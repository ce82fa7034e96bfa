#include "SheetFillers.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DMod.h"
#include "DateText.h"
#include "Encoding.h"
#include "Globals.h"
#include "ReportStatements.h"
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

using report_statements::Concat;

std::string PeriodHeader() {
  return Concat({Texts().periodFrom, ShortDateText(PeriodFrom), Texts().periodTo, ShortDateText(PeriodTo)});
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

// The old way: the look-up prepared again, then run for one key; a key the database left empty
// finds nothing.
void RunPerRow(TIBSQL& cursor, std::string_view textWithMarker, const TIBXSQLVAR& key) {
  cursor.Close();
  cursor.SQL.Clear();
  cursor.SQL.Add(std::string(textWithMarker));
  cursor.Prepare();
  if (key.IsNull()) {
    cursor.Param(0).SetNull();
  } else {
    cursor.Param(0).SetString(key.AsString());
  }
  cursor.ExecQuery();
}

// Runs a bulk read with the period's first and last day as its two parameters.
void RunForPeriod(TIBSQL& cursor, std::string text) {
  cursor.Close();
  cursor.SQL.Clear();
  cursor.SQL.Add(std::move(text));
  cursor.Prepare();
  cursor.Param(0).SetString(StatementDateText(PeriodFrom));
  cursor.Param(1).SetString(StatementDateText(PeriodTo));
  cursor.ExecQuery();
}

std::string Field(const TIBSQL& cursor, std::string_view name) { return cursor.FieldByName(name).AsString(); }

// SourceLpuName := NAME of the first details row; a database without one lists its rows
// under an empty name.
void ReadSourceLpuName(TIBSQL& cursor) {
  Run(cursor, std::string(report_statements::kInstitutionName));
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

// What the bulk reads give one database's part of a sheet: each patient's diagnoses and each
// stay's disease signs, as the per-row look-ups would list them.
struct ReportFillers::BulkLookups {
  std::unordered_map<long long, Diagnoses> diagnoses;  // by patient
  std::unordered_map<long long, std::string> signs;    // by stay
};

// One clinical database as the sheets walk it.
struct ReportFillers::Source {
  TIBSQL& rows;
  TIBSQL& lookup;
  BulkLookups bulk{};  // empty in the old way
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

ReportFillers::ReportFillers(TDMv& dm, ProgressIndicator& progress) : dm_(dm), progress_(progress) {}

ReportFillers::~ReportFillers() = default;

// The laboratory statement's result: the rows read (before an error, if one ended the read),
// the error, and what the read cost.
struct ReportFillers::LaboratoryRows {
  std::vector<std::array<std::string, 5>> rows;  // Issled, kol, LPU, OTD, FIN
  std::exception_ptr error;
  double seconds = 0;
  StatementCounts counts;
};

// Runs the laboratory statement to its end as Otchet_RUK3 would, on the calling thread.
// Whatever fails is kept for the sheet's turn; the cursor and the transaction stay as the
// failure left them, as they would had the sheet read its rows itself.
ReportFillers::LaboratoryRows ReportFillers::ReadLaboratory(TDMv& dm, TDate from, TDate to) noexcept {
  const auto start = std::chrono::steady_clock::now();
  const StatementCounts before = ThisThreadStatementCounts();
  LaboratoryRows lab;
  try {
    EnsureTransaction(dm.IBTransaction3);
    TIBSQL& rows = dm.IBSQL5;
    Run(rows, report_statements::Lab(from, to));
    while (!rows.Eof()) {
      lab.rows.push_back({Field(rows, "Issled"), Field(rows, "kol"), Field(rows, "LPU"), Field(rows, "OTD"),
                          Field(rows, "FIN")});
      rows.Next();
    }
    rows.Close();
    if (dm.IBTransaction3.InTransaction()) dm.IBTransaction3.Commit();
  } catch (...) {
    lab.error = std::current_exception();
  }
  lab.counts = ThisThreadStatementCounts() - before;
  lab.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return lab;
}

// The laboratory statement on a thread of its own, from the start of the report to its sheet's
// turn. The thread is always joined: at the turn, or when the report ends however it ends.
class ReportFillers::LaboratoryAhead {
 public:
  LaboratoryAhead(TDMv& dm, TDate from, TDate to)
      : database_(dm.IBDatabase3), thread_([this, &dm, from, to] {
          read_ = ReadLaboratory(dm, from, to);
          const std::lock_guard lock(mutex_);
          done_ = true;
          finished_.notify_all();
        }) {}
  ~LaboratoryAhead() { Wait(); }
  LaboratoryAhead(const LaboratoryAhead&) = delete;
  LaboratoryAhead& operator=(const LaboratoryAhead&) = delete;

  LaboratoryRows Take() {
    Wait();
    return std::move(read_);
  }

  // The report failed before the laboratory sheet: its statement is not waited for. The
  // server is asked to cancel it; one that does not answer that has its connection closed.
  void Cancel() noexcept {
    std::unique_lock lock(mutex_);
    if (!done_) {
      database_.CancelOperation(TIBDatabase::Cancel::Raise);
      if (!finished_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; }))
        database_.CancelOperation(TIBDatabase::Cancel::Abort);
    }
    lock.unlock();
    Wait();
    database_.ResumeCalls();
  }

 private:
  void Wait() noexcept {
    if (thread_.joinable()) thread_.join();
  }
  TIBDatabase& database_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  LaboratoryRows read_;  // written by the thread only until it is joined
  std::thread thread_;   // last, so that it starts when everything it uses exists
};

void ReportFillers::BeginReport() {
  laboratoryAhead_.reset();
  if (LabDbPath.empty()) return;
  // The locale's formats are read once; read them here, not first on the other thread.
  Workstation();
  laboratoryAhead_ = std::make_unique<LaboratoryAhead>(dm_, PeriodFrom, PeriodTo);
}

void ReportFillers::EndReport(bool failed) noexcept {
  if (failed && laboratoryAhead_) laboratoryAhead_->Cancel();
  laboratoryAhead_.reset();
}

ReportFillers::LaboratoryRows ReportFillers::TakeLaboratoryRows() {
  LaboratoryRows lab;
  if (laboratoryAhead_) {
    {
      const report_timings::ScopeTimer wait(report_timings::Phase::LabWait);
      lab = laboratoryAhead_->Take();
    }
    laboratoryAhead_.reset();
  } else {
    lab = ReadLaboratory(dm_, PeriodFrom, PeriodTo);
  }
  report_timings::Add(report_timings::Phase::LabSheet, lab.seconds);
  report_timings::AddCounts(report_timings::Phase::LabSheet, lab.counts);
  return lab;
}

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

// Reads the statement run on the look-up cursor for every key at once, before the rows: the
// sheet's own transaction, so the same database the rows come from.
void ReportFillers::ReadBulkDiagnoses(Source& source, std::string text) {
  TIBSQL& cursor = source.lookup;
  RunForPeriod(cursor, std::move(text));
  auto& diagnoses = source.bulk.diagnoses;
  while (!cursor.Eof()) {
    Diagnoses& patient = diagnoses[cursor.Field(0).AsInt64()];
    patient.kods += cursor.Field(1).AsString();
    patient.kods += ", ";
    patient.names += cursor.Field(2).AsString();
    patient.names += ", ";
    cursor.Next();
  }
  cursor.Close();
  for (auto& [patient, read] : diagnoses) {
    DropLastSeparator(read.kods);
    DropLastSeparator(read.names);
  }
}

void ReportFillers::ReadBulkSigns(Source& source, char reportBasis) {
  TIBSQL& cursor = source.lookup;
  RunForPeriod(cursor, report_statements::StaySignsInBulk(reportBasis));
  auto& signs = source.bulk.signs;
  while (!cursor.Eof()) {
    std::string& stay = signs[cursor.Field(0).AsInt64()];
    stay += cursor.Field(1).AsString();
    stay += ", ";
    cursor.Next();
  }
  cursor.Close();
  for (auto& [stay, read] : signs) DropLastSeparator(read);
}

const ReportFillers::Diagnoses& ReportFillers::PatientDiagnoses(Source& source) {
  const TIBXSQLVAR& patient = source.rows.FieldByName("nom");
  if (lookupPerRow_) {
    RunPerRow(source.lookup, report_statements::kDiagnosesByKey, patient);
    ReadDiagnoses(source.lookup, uncached_);
    return uncached_;
  }
  static const Diagnoses none;
  if (patient.IsNull()) return none;
  const auto found = source.bulk.diagnoses.find(patient.AsInt64());
  return found == source.bulk.diagnoses.end() ? none : found->second;
}

std::string ReportFillers::StaySigns(Source& source) {
  const TIBXSQLVAR& stay = source.rows.FieldByName("nom_h");
  if (!lookupPerRow_) {
    if (stay.IsNull()) return {};
    const auto found = source.bulk.signs.find(stay.AsInt64());
    return found == source.bulk.signs.end() ? std::string() : found->second;
  }
  TIBSQL& cursor = source.lookup;
  RunPerRow(cursor, report_statements::kSignsByKey, stay);
  std::string signs;
  while (!cursor.Eof()) {
    signs += Field(cursor, "name");
    signs += ", ";
    cursor.Next();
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

  const Diagnoses& diagnoses = PatientDiagnoses(source);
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

  DiagKods = StaySigns(source);
  out.Text(DiagKods);
}

void ReportFillers::ListStays(Source& source, RowWriter& out, long long& runningNumber, char reportBasis) {
  if (!lookupPerRow_) {
    ReadBulkDiagnoses(source, report_statements::StayDiagnosesInBulk(reportBasis));
    ReadBulkSigns(source, reportBasis);
  }
  TIBSQL& rows = source.rows;
  rows.Close();
  rows.SQL.Clear();
  rows.SQL.Add(std::string(report_statements::kStaysFirstLine));
  rows.SQL.Add(report_statements::StaysSecondLine(reportBasis, PeriodFrom, PeriodTo));
  rows.ExecQuery();
  while (!rows.Eof()) {
    WriteStay(source, out, ++runningNumber, reportBasis == '2');
    out.NextRow();
    rows.Next();
  }
  source.bulk = {};  // one database's look-ups at a time
}

void ReportFillers::Otchet_RUK1(char reportBasis) {
  const report_timings::SheetTimer timer(report_timings::Phase::AdmissionsSheet);
  RowWriter out(6);
  long long runningNumber = 0;
  ShowProgress();
  EnsureTransaction(dm_.IBTransaction1);
  ReadSourceLpuName(dm_.IBSQL1);
  ActivateSheet(Texts().admissionsSheet);
  WriteCell(3, 2, CellValue(PeriodHeader()));

  Source main{dm_.IBSQL1, dm_.IBSQL2};
  ListStays(main, out, runningNumber, reportBasis);

  if (!SecondDbPath.empty()) {
    EnsureTransaction(dm_.IBTransaction2);
    ReadSourceLpuName(dm_.IBSQL3);
    Source second{dm_.IBSQL3, dm_.IBSQL4};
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

  const Diagnoses& diagnoses = PatientDiagnoses(source);
  DiagKods = diagnoses.kods;
  DiagNames = diagnoses.names;
  out.Text(DiagKods);
  out.Text(DiagNames);
  out.Text(SourceLpuName);
  for (const std::string_view name : {"obsl1", "obsl2", "vrach"}) out.Text(Field(row, name));
}

void ReportFillers::ListExams(Source& source, RowWriter& out) {
  if (!lookupPerRow_) ReadBulkDiagnoses(source, report_statements::ExamDiagnosesInBulk());
  Run(source.rows, report_statements::Exams(PeriodFrom, PeriodTo));
  while (!source.rows.Eof()) {
    WriteExam(source, out);
    out.NextRow();
    source.rows.Next();
  }
  source.bulk = {};  // one database's look-ups at a time
}

void ReportFillers::Otchet_RUK2() {
  const report_timings::SheetTimer timer(report_timings::Phase::ExamsSheet);
  RowWriter out(6);
  ShowProgress();
  EnsureTransaction(dm_.IBTransaction1);
  ReadSourceLpuName(dm_.IBSQL1);
  ActivateSheet(Texts().examsSheet);
  WriteCell(3, 2, CellValue(PeriodHeader()));

  Source main{dm_.IBSQL1, dm_.IBSQL2};
  ListExams(main, out);

  if (!SecondDbPath.empty()) {
    EnsureTransaction(dm_.IBTransaction2);
    ReadSourceLpuName(dm_.IBSQL3);
    Source second{dm_.IBSQL3, dm_.IBSQL4};
    ListExams(second, out);
  }

  CloseClinicalCursors();
  dm_.IBTransaction1.Commit();
  if (dm_.IBTransaction2.InTransaction()) dm_.IBTransaction2.Commit();
}

void ReportFillers::Otchet_RUK3() {
  if (LabDbPath.empty()) return;
  RowWriter out(5);
  ShowProgress();
  ActivateSheet(Texts().labSheet);
  WriteCell(2, 2, CellValue(PeriodHeader()));
  const LaboratoryRows lab = TakeLaboratoryRows();
  long long runningNumber = 0;
  for (const auto& row : lab.rows) {
    ++runningNumber;
    progress_.StepIt();
    out.Number(runningNumber);
    for (const std::string& text : row) out.Text(text);
    out.NextRow();
  }
  // The rows read before a failure are on the sheet, as they would be had it read them itself.
  if (lab.error) std::rethrow_exception(lab.error);
}
