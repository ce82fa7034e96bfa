#include "SheetFillers.h"

#include <algorithm>
#include <array>
#include <optional>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DMod.h"
#include "DatabaseError.h"
#include "DateText.h"
#include "Encoding.h"
#include "Globals.h"
#include "IBXText.h"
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

// A period's day in the short date form; day 0 (the export takes it) is 30.12.1899.
std::string PeriodDayText(TDate date) {
  int year = 0, month = 0, day = 0;
  return DecodeDate(date, year, month, day) ? ShortDateText(year, month, day) : std::string();
}

std::string PeriodHeader() {
  return Concat({Texts().periodFrom, PeriodDayText(PeriodFrom), Texts().periodTo, PeriodDayText(PeriodTo)});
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
void RunPerRow(TIBSQL& cursor, std::string_view textWithMarker, std::optional<long long> key) {
  cursor.Close();
  cursor.SQL.Clear();
  cursor.SQL.Add(std::string(textWithMarker));
  cursor.Prepare();
  if (key) {
    cursor.Param(0).SetInt64(*key);
  } else {
    cursor.Param(0).SetNull();
  }
  cursor.ExecQuery();
}

// Runs a block's look-up for one list of its keys; the statement is prepared once and run again
// for every list.
void RunForKeys(TIBSQL& cursor, const std::string& text, const std::string& keyList) {
  cursor.Close();
  if (cursor.SQL.Lines().size() != 1 || cursor.SQL.Lines().front() != text) {
    cursor.SQL.Clear();
    cursor.SQL.Add(text);
  }
  cursor.Prepare();
  cursor.Param(0).SetString(keyList);
  cursor.ExecQuery();
}

std::optional<long long> KeyOf(const TIBSQL& row, std::string_view name) {
  const TIBXSQLVAR& key = row.FieldByName(name);
  if (key.IsNull()) return std::nullopt;
  return key.AsInt64();
}

std::string Field(const TIBSQL& cursor, std::string_view name) { return cursor.FieldByName(name).AsString(); }

// NAME of the first details row; a database without one lists its rows under an empty name.
std::string InstitutionName(TIBSQL& cursor) {
  Run(cursor, std::string(report_statements::kInstitutionName));
  return cursor.Eof() ? std::string() : Field(cursor, "Name");
}

void ReadSourceLpuName(TIBSQL& cursor) { SourceLpuName = InstitutionName(cursor); }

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

// One clinical database as a sheet walks it: the rows' cursor, the look-up cursor of the old
// way and, so that each block look-up is prepared once for the sheet, a cursor of its own for
// each, on the same transaction.
struct ReportFillers::Source {
  Source(TIBSQL& rowsCursor, TIBSQL& lookupCursor) : rows(rowsCursor), lookup(lookupCursor) {
    for (TIBSQL* cursor : {&diagnoses, &signs, &diagnosisNames, &signNames}) {
      cursor->SetDatabase(lookup.Database());
      cursor->SetTransaction(lookup.Transaction());
      cursor->ParamCheck = false;  // the block look-ups hold variables of their own
    }
  }
  TIBSQL& rows;
  TIBSQL& lookup;
  TIBSQL diagnoses;
  TIBSQL signs;
  TIBSQL diagnosisNames;
  TIBSQL signNames;
};

// What fills a look-up cell of a held row.
enum class LookupCell : unsigned char { None, DiagnosisCodes, DiagnosisNames, Signs };

// Rows read from the rows' cursor and held, at most a block of them, until the look-ups of
// their keys are read; then written in order from column 2 on, a skipped column still moving on.
class ReportFillers::HeldRows {
 public:
  static constexpr std::size_t BlockRows = report_statements::kKeysPerLookup;

  struct Cell {
    int column = 0;
    CellValue value;
    LookupCell lookup = LookupCell::None;
  };
  struct Row {
    std::optional<long long> patient;
    std::optional<long long> stay;
    std::vector<Cell> cells;
  };

  explicit HeldRows(int firstRow) : nextRow_(firstRow) {}

  void BeginRow(std::optional<long long> patient, std::optional<long long> stay) {
    if (used_ == rows_.size()) rows_.emplace_back();
    Row& row = rows_[used_++];
    row.patient = patient;
    row.stay = stay;
    row.cells.clear();
    column_ = 2;
  }
  void Text(std::string text) { Put(CellValue(std::move(text)), LookupCell::None); }
  void Number(long long number) { Put(CellValue(number), LookupCell::None); }
  // A DATE field goes as its day; any other as its text.
  void Value(const TIBXSQLVAR& field) {
    if (const std::optional<TDate> day = field.AsDay()) {
      Put(CellValue(CellDate{*day}), LookupCell::None);
    } else {
      Text(field.AsString());
    }
  }
  void Lookup(LookupCell which) { Put(CellValue(), which); }
  void Skip() { ++column_; }

  bool Full() const { return used_ >= BlockRows; }
  bool Empty() const { return used_ == 0; }
  std::size_t Size() const { return used_; }
  Row& At(std::size_t i) { return rows_[i]; }
  int TakeRowNumber() { return nextRow_++; }
  // The block is written: its rows' room is kept for the next block.
  void Clear() {
    used_ = 0;
    diagnoses.clear();
    signs.clear();
  }

  // The block's look-ups, by patient and by stay.
  std::unordered_map<long long, Diagnoses> diagnoses;
  std::unordered_map<long long, std::string> signs;

 private:
  void Put(CellValue value, LookupCell lookup) {
    Cell& cell = rows_[used_ - 1].cells.emplace_back();
    cell.column = column_++;
    cell.value = std::move(value);
    cell.lookup = lookup;
  }
  std::vector<Row> rows_;
  std::size_t used_ = 0;
  int column_ = 2;
  int nextRow_;
};

ReportFillers::ReportFillers(TDMv& dm, ProgressIndicator& progress) : dm_(dm), progress_(progress) {}

ReportFillers::~ReportFillers() = default;

namespace {

// Writes one row's cells from column 2 on.
class RowWriter {
 public:
  explicit RowWriter(int firstRow) : row_(firstRow) {}
  void Text(std::string text) { WriteCell(row_, column_++, CellValue(std::move(text))); }
  void Number(long long number) { WriteCell(row_, column_++, CellValue(number)); }
  void NextRow() {
    ++row_;
    column_ = 2;
  }

 private:
  int row_;
  int column_ = 2;
};

}  // namespace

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
      if (!finished_.wait_for(lock, std::chrono::seconds(3), [this] { return done_; }))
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


void ReportFillers::BeginLaboratory() {
  laboratoryAhead_.reset();
  if (LabDbPath.empty()) return;
  // The locale's formats are read once; read them here, not first on the other thread.
  Workstation();
  laboratoryAhead_ = std::make_unique<LaboratoryAhead>(dm_, PeriodFrom, PeriodTo);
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

namespace {

// The distinct keys of the held rows: no more than the rows of a block, so one statement takes them.
template <typename KeyOfRow>
std::vector<long long> DistinctKeys(std::size_t rows, KeyOfRow keyOf) {
  std::vector<long long> keys;
  keys.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i)
    if (const std::optional<long long> key = keyOf(i)) keys.push_back(*key);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// One entry of a block's look-up: its key, its directory key (none when empty) and its record
// number.
struct Entry {
  long long key = 0;
  std::optional<long long> directoryKey;
  std::uint64_t number = 0;
};

// A block look-up's entries (the key, the directory key, the entry's RDB$DB_KEY) for one list of
// keys, added to `into`.
void ReadEntries(TIBSQL& cursor, std::vector<Entry>& into) {
  while (!cursor.Eof()) {
    Entry& entry = into.emplace_back();
    entry.key = cursor.Field(0).AsInt64();
    if (!cursor.Field(1).IsNull()) entry.directoryKey = cursor.Field(1).AsInt64();
    const std::optional<std::uint64_t> number = report_statements::RecordNumberOfKey(cursor.Field(2).AsString());
    if (!number) throw EIBClientError(ibx_text::InvalidConversion);
    entry.number = *number;
    cursor.Next();
  }
  cursor.Close();
}

// Each key's entries in the order of their record numbers, the order they were entered in.
void PutInEntryOrder(std::vector<Entry>& entries) {
  const auto before = [](const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.number < b.number;
  };
  // The engine mostly hands them so already.
  if (!std::is_sorted(entries.begin(), entries.end(), before)) std::sort(entries.begin(), entries.end(), before);
}

std::vector<long long> DirectoryKeys(const std::vector<Entry>& entries) {
  return DistinctKeys(entries.size(), [&](std::size_t i) { return entries[i].directoryKey; });
}

// The rows of a directory for its keys (the key, then `Texts` texts): each key's in the order
// the engine hands them.
template <std::size_t Texts>
using DirectoryRows = std::unordered_map<long long, std::vector<std::array<std::string, Texts>>>;

template <std::size_t Texts>
DirectoryRows<Texts> ReadDirectory(TIBSQL& cursor, const std::string& text, const std::vector<long long>& keys) {
  DirectoryRows<Texts> rows;
  for (const std::string& list : report_statements::KeyLists(keys)) {
    RunForKeys(cursor, text, list);
    while (!cursor.Eof()) {
      std::array<std::string, Texts>& row = rows[cursor.Field(0).AsInt64()].emplace_back();
      for (std::size_t i = 0; i < Texts; ++i) row[i] = cursor.Field(1 + i).AsString();
      cursor.Next();
    }
    cursor.Close();
  }
  return rows;
}

// Each entry's directory rows, in entry order: the inner join the per-row look-ups make; an
// entry without a directory key or with one the directory lacks gives nothing.
template <std::size_t Texts, typename Take>
void JoinEntries(const std::vector<Entry>& entries, const DirectoryRows<Texts>& directory, Take take) {
  for (const Entry& entry : entries) {
    if (!entry.directoryKey) continue;
    const auto found = directory.find(*entry.directoryKey);
    if (found == directory.end()) continue;
    for (const std::array<std::string, Texts>& row : found->second) take(entry.key, row);
  }
}

// The entries of `keys` through `cursor`, in entry order per key.
std::vector<Entry> ReadEntriesOfKeys(TIBSQL& cursor, const std::string& text, const std::vector<long long>& keys) {
  std::vector<Entry> entries;
  // A key is in one list only, so each key's entries come whole from one statement.
  for (const std::string& list : report_statements::KeyLists(keys)) {
    RunForKeys(cursor, text, list);
    ReadEntries(cursor, entries);
  }
  PutInEntryOrder(entries);
  return entries;
}

}  // namespace

// The diagnoses of the held rows' patients and the signs of their stays: read after the rows,
// in the rows' own transaction, a few statements each for the whole block: the entries first,
// then the directory rows they name.
void ReportFillers::ReadHeldLookups(Source& source, HeldRows& held) {
  const std::vector<long long> patients =
      DistinctKeys(held.Size(), [&](std::size_t i) { return held.At(i).patient; });
  if (!patients.empty()) {
    const std::vector<Entry> entries =
        ReadEntriesOfKeys(source.diagnoses, report_statements::DiagnosesOfPatients(), patients);
    const DirectoryRows<2> directory =
        ReadDirectory<2>(source.diagnosisNames, report_statements::DiagnosisNames(), DirectoryKeys(entries));
    JoinEntries(entries, directory, [&](long long key, const std::array<std::string, 2>& row) {
      Diagnoses& patient = held.diagnoses[key];
      patient.kods += row[0];
      patient.kods += ", ";
      patient.names += row[1];
      patient.names += ", ";
    });
    for (auto& [patient, read] : held.diagnoses) {
      DropLastSeparator(read.kods);
      DropLastSeparator(read.names);
    }
  }
  const std::vector<long long> stays = DistinctKeys(held.Size(), [&](std::size_t i) { return held.At(i).stay; });
  if (!stays.empty()) {
    const std::vector<Entry> entries = ReadEntriesOfKeys(source.signs, report_statements::SignsOfStays(), stays);
    const DirectoryRows<1> directory =
        ReadDirectory<1>(source.signNames, report_statements::SignNames(), DirectoryKeys(entries));
    JoinEntries(entries, directory, [&](long long key, const std::array<std::string, 1>& row) {
      std::string& stay = held.signs[key];
      stay += row[0];
      stay += ", ";
    });
    for (auto& [stay, read] : held.signs) DropLastSeparator(read);
  }
}

const ReportFillers::Diagnoses& ReportFillers::PatientDiagnoses(Source& source, HeldRows& held,
                                                                std::optional<long long> patient) {
  if (lookupPerRow_) {
    RunPerRow(source.lookup, report_statements::kDiagnosesByKey, patient);
    ReadDiagnoses(source.lookup, uncached_);
    return uncached_;
  }
  static const Diagnoses none;
  if (!patient) return none;
  const auto found = held.diagnoses.find(*patient);
  return found == held.diagnoses.end() ? none : found->second;
}

std::string ReportFillers::StaySigns(Source& source, HeldRows& held, std::optional<long long> stay) {
  if (!lookupPerRow_) {
    if (!stay) return {};
    const auto found = held.signs.find(*stay);
    return found == held.signs.end() ? std::string() : found->second;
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

// Writes the held rows, each as the row it was read as, with its look-ups; the program-wide
// texts take each row's values as the look-ups would have left them.
void ReportFillers::WriteHeldRows(Source& source, HeldRows& held) {
  if (held.Empty()) return;
  if (!lookupPerRow_) ReadHeldLookups(source, held);
  for (std::size_t i = 0; i < held.Size(); ++i) {
    HeldRows::Row& row = held.At(i);
    progress_.StepIt();
    const int rowNumber = held.TakeRowNumber();
    for (HeldRows::Cell& cell : row.cells) {
      switch (cell.lookup) {
        case LookupCell::None:
          break;
        case LookupCell::DiagnosisCodes: {
          const Diagnoses& diagnoses = PatientDiagnoses(source, held, row.patient);
          DiagKods = diagnoses.kods;
          DiagNames = diagnoses.names;
          cell.value = DiagKods;
          break;
        }
        case LookupCell::DiagnosisNames:
          cell.value = DiagNames;
          break;
        case LookupCell::Signs:
          DiagKods = StaySigns(source, held, row.stay);
          cell.value = DiagKods;
          break;
      }
      WriteCell(rowNumber, cell.column, cell.value);
    }
  }
  held.Clear();
}

namespace {

// The examination rows read ahead, as bytes: each row its cells, each cell its column, its
// kind and its value, the row ended by a column 0; an institution's name goes before its
// database's rows. Rows that wait for their sheet take a fraction of what they would as objects.
namespace ahead_bytes {

constexpr char kName = 'N';
constexpr char kRow = 'R';
enum Kind : unsigned char { Text = 1, Number = 2, Day = 3 };

void PutSize(std::string& out, std::size_t size) {
  while (size >= 0x80) {
    out += static_cast<char>((size & 0x7F) | 0x80);
    size >>= 7;
  }
  out += static_cast<char>(size);
}

void PutText(std::string& out, const std::string& text) {
  PutSize(out, text.size());
  out += text;
}

template <typename Integer>
void PutFixed(std::string& out, Integer value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

void PutCell(std::string& out, int column, const CellValue& value, LookupCell lookup) {
  out += static_cast<char>(column);
  const unsigned char tag = static_cast<unsigned char>(static_cast<unsigned char>(lookup) << 4);
  if (const auto* text = std::get_if<std::string>(&value)) {
    out += static_cast<char>(tag | Text);
    PutText(out, *text);
  } else if (const auto* number = std::get_if<long long>(&value)) {
    out += static_cast<char>(tag | Number);
    PutFixed(out, *number);
  } else {
    out += static_cast<char>(tag | Day);
    PutFixed(out, std::get<CellDate>(value).day);
  }
}

// Reads back what the Put functions wrote, in order.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool AtEnd() const { return at_ >= bytes_.size(); }
  unsigned char Byte() { return static_cast<unsigned char>(bytes_[at_++]); }
  std::string Text() {
    std::size_t size = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char byte = Byte();
      size |= static_cast<std::size_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) break;
    }
    std::string text(bytes_.substr(at_, size));
    at_ += size;
    return text;
  }
  template <typename Integer>
  Integer Fixed() {
    Integer value{};
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  // What PutCell wrote after the column: the cell's value and which look-up filled it.
  std::pair<CellValue, LookupCell> Cell() {
    const unsigned char tag = Byte();
    const auto lookup = static_cast<LookupCell>(tag >> 4);
    switch (tag & 0x0F) {
      case ahead_bytes::Text:
        return {CellValue(Text()), lookup};
      case ahead_bytes::Number:
        return {CellValue(Fixed<long long>()), lookup};
      default:
        return {CellValue(CellDate{Fixed<TDate>()}), lookup};
    }
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace ahead_bytes

}  // namespace

// One clinical database as the examinations sheet reads it ahead: an attachment and a
// transaction of its own, made like the program's connection and its transaction (the same
// database, parameters, dialect and bound), and stopped by whatever stops the program's one.
struct ReportFillers::OwnAttachment {
  OwnAttachment(TDMv& dm, TIBDatabase& like, const TIBTransaction& transactionLike)
      : leader(like), database(dm.Client) {
    database.SetDatabaseName(like.DatabaseName());
    database.Params = like.Params;
    database.LoginPrompt = false;
    database.SQLDialect = like.SQLDialect;
    database.SetServerWait(like.ServerWait());
    database.DefaultTransaction = &transaction;
    transaction.SetDefaultDatabase(&database);
    transaction.Params = transactionLike.Params;
    for (TIBSQL* cursor : {&rows, &lookup}) {
      cursor->SetDatabase(&database);
      cursor->SetTransaction(&transaction);
    }
  }
  ~OwnAttachment() {
    if (following) leader.RemoveStopFollower(database);
  }
  OwnAttachment(const OwnAttachment&) = delete;
  OwnAttachment& operator=(const OwnAttachment&) = delete;

  // False when it cannot be opened: the sheet then reads on the program's connection.
  bool Open() noexcept {
    try {
      database.Open();
    } catch (...) {
      return false;
    }
    leader.AddStopFollower(database);
    following = true;
    return true;
  }

  TIBDatabase& leader;
  bool following = false;
  TIBDatabase database;
  TIBTransaction transaction;
  TIBSQL rows;
  TIBSQL lookup;
};

// The examinations sheet's database work on a thread of its own, from the start of the report:
// the rows, each block's look-ups filled in, wait in a buffer of a bounded size for the sheet's
// turn; when it is full the thread waits for the sheet to take them. The thread is always
// joined: at the sheet's end, or when the report ends however it ends.
class ReportFillers::ExamsAhead {
 public:
  // Which part the sheet reads itself on the program's connections, after what was read here.
  enum class LeftToTheSheet { Nothing, Whole, Second };
  struct Outcome {
    std::exception_ptr error;
    LeftToTheSheet left = LeftToTheSheet::Nothing;
    double seconds = 0;
    StatementCounts counts;
  };

  ExamsAhead(ReportFillers& fillers, TDMv& dm, TDate from, TDate to, std::size_t maxBytes)
      : fillers_(fillers), from_(from), to_(to), maxBytes_(maxBytes), main_(dm, dm.IBDatabase1, dm.IBTransaction1) {
    // A second database that is not open fails at its turn on the program's connection, as it did.
    if (!SecondDbPath.empty()) {
      if (dm.IBDatabase2.Connected()) {
        second_.emplace(dm, dm.IBDatabase2, dm.IBTransaction2);
      } else {
        secondLeft_ = true;
      }
    }
    thread_ = std::thread([this] { Read(); });
  }
  ~ExamsAhead() { Cancel(); }
  ExamsAhead(const ExamsAhead&) = delete;
  ExamsAhead& operator=(const ExamsAhead&) = delete;

  // The next bytes read, in order; false once the thread has ended and everything is taken.
  bool Take(std::string& bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || done_; });
    if (ready_.empty()) return false;
    heldBytes_ -= ready_.front().capacity();
    bytes = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return true;
  }

  // After Take said false.
  Outcome Finish() {
    Join();
    return std::move(outcome_);
  }

  // The report failed or ended before the sheet took everything: the thread is not waited for.
  // Its statement is cancelled; a server that does not answer that has the attachment closed.
  void Cancel() noexcept {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    if (!done_) {
      ForEachAttachment([](TIBDatabase& database) { database.CancelOperation(TIBDatabase::Cancel::Raise); });
      if (!changed_.wait_for(lock, std::chrono::seconds(3), [this] { return done_; }))
        ForEachAttachment([](TIBDatabase& database) { database.CancelOperation(TIBDatabase::Cancel::Abort); });
    }
    lock.unlock();
    Join();
    // Closed next: a server that stopped answering holds the close no longer than this.
    ForEachAttachment([](TIBDatabase& database) {
      database.ResumeCalls();
      database.SetServerWait(std::min<std::chrono::milliseconds>(database.ServerWait(), std::chrono::seconds(3)));
    });
  }

 private:
  struct Stopped {};

  template <typename Action>
  void ForEachAttachment(Action action) {
    action(main_.database);
    if (second_) action(second_->database);
  }

  void Join() noexcept {
    if (thread_.joinable()) thread_.join();
  }

  void Read() noexcept {
    const auto start = std::chrono::steady_clock::now();
    const StatementCounts before = ThisThreadStatementCounts();
    Outcome outcome;
    try {
      if (!main_.Open()) {
        outcome.left = LeftToTheSheet::Whole;
      } else {
        // Both opened at the report's start: an attach has no bound of ours (the client's
        // attach waits as long as a frozen server is silent), so none comes in the middle of the
        // fill, where the bound on the statements is what a frozen server must meet.
        const bool secondOpen = second_ && second_->Open();
        ReadDatabase(main_);
        if (secondOpen) {
          ReadDatabase(*second_);
        } else if (second_ || secondLeft_) {
          outcome.left = LeftToTheSheet::Second;
        }
      }
    } catch (...) {
      outcome.error = std::current_exception();
    }
    outcome.counts = ThisThreadStatementCounts() - before;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    done_ = true;
    changed_.notify_all();
  }

  // As Otchet_RUK2 reads one database: its institution's name, then its rows block by block,
  // each block's look-ups read after its rows in the same transaction.
  void ReadDatabase(OwnAttachment& attachment) {
    EnsureTransaction(attachment.transaction);
    std::string name;
    name += ahead_bytes::kName;
    const std::string lpuName = InstitutionName(attachment.rows);
    ahead_bytes::PutText(name, lpuName);
    Put(std::move(name));
    Source source{attachment.rows, attachment.lookup};
    HeldRows held(6);
    std::string encoded;  // its room kept from block to block; each block waits in a copy of its size
    fillers_.ListExams(source, held, lpuName, from_, to_, [&](HeldRows& block) {
      if (block.Empty()) return;
      encoded.clear();
      Encode(source, block, encoded);
      Put(std::string(encoded));
    });
    attachment.rows.Close();
    attachment.lookup.Close();
    attachment.transaction.Commit();
  }

  void Encode(Source& source, HeldRows& held, std::string& out) {
    fillers_.ReadHeldLookups(source, held);
    for (std::size_t i = 0; i < held.Size(); ++i) {
      const HeldRows::Row& row = held.At(i);
      out += ahead_bytes::kRow;
      for (const HeldRows::Cell& cell : row.cells) {
        switch (cell.lookup) {
          case LookupCell::None:
            ahead_bytes::PutCell(out, cell.column, cell.value, cell.lookup);
            break;
          case LookupCell::DiagnosisCodes:
            ahead_bytes::PutCell(out, cell.column,
                                 CellValue(fillers_.PatientDiagnoses(source, held, row.patient).kods), cell.lookup);
            break;
          case LookupCell::DiagnosisNames:
            ahead_bytes::PutCell(out, cell.column,
                                 CellValue(fillers_.PatientDiagnoses(source, held, row.patient).names), cell.lookup);
            break;
          case LookupCell::Signs:
            ahead_bytes::PutCell(out, cell.column, CellValue(fillers_.StaySigns(source, held, row.stay)), cell.lookup);
            break;
        }
      }
      out += '\0';
    }
    held.Clear();
  }

  // Waits while the buffer is full; one piece always goes, however large.
  void Put(std::string bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || heldBytes_ == 0 || heldBytes_ + bytes.capacity() <= maxBytes_; });
    if (stopping_) throw Stopped{};
    ready_.push_back(std::move(bytes));
    heldBytes_ += ready_.back().capacity();
    changed_.notify_all();
  }

  ReportFillers& fillers_;
  const TDate from_;
  const TDate to_;
  const std::size_t maxBytes_;
  OwnAttachment main_;
  std::optional<OwnAttachment> second_;
  bool secondLeft_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> ready_;
  std::size_t heldBytes_ = 0;
  bool stopping_ = false;
  bool done_ = false;
  Outcome outcome_;
  std::thread thread_;  // last, so that it starts when everything it uses exists
};

void ReportFillers::BeginReport() {
  examsAhead_.reset();
  laboratoryAhead_.reset();
}

void ReportFillers::EndReport(bool failed) noexcept {
  if (failed && examsAhead_) examsAhead_->Cancel();
  if (failed && laboratoryAhead_) laboratoryAhead_->Cancel();
  examsAhead_.reset();
  laboratoryAhead_.reset();
}

void ReportFillers::BeginExamsAhead() {
  examsAhead_.reset();
  // The benchmark's old way stays as it was; a main database not open fails the first sheet.
  if (lookupPerRow_ || !dm_.IBDatabase1.Connected()) return;
  Workstation();
  examsAhead_ = std::make_unique<ExamsAhead>(*this, dm_, PeriodFrom, PeriodTo, readAheadBytes_);
}

// Otchet_RUK2 with its rows read ahead: what was read is written in order, the program-wide
// texts taking each row's values as the sheet's own reading would have left them; a failure
// of the reading ends the sheet after the rows read before it, as it would have here.
void ReportFillers::WriteExamsReadAhead() {
  ShowProgress();
  int nextRow = 6;
  bool begun = false;
  std::string bytes;
  for (;;) {
    {
      const report_timings::ScopeTimer wait(report_timings::Phase::ExamsWait);
      if (!examsAhead_->Take(bytes)) break;
    }
    ahead_bytes::Reader read(bytes);
    while (!read.AtEnd()) {
      if (read.Byte() == static_cast<unsigned char>(ahead_bytes::kName)) {
        SourceLpuName = read.Text();
        if (!begun) {
          ActivateSheet(Texts().examsSheet);
          WriteCell(3, 2, CellValue(PeriodHeader()));
          begun = true;
        }
        continue;
      }
      progress_.StepIt();
      const int row = nextRow++;
      while (const int column = read.Byte()) {
        const auto [value, lookup] = read.Cell();
        if (lookup == LookupCell::DiagnosisCodes || lookup == LookupCell::Signs) DiagKods = std::get<std::string>(value);
        if (lookup == LookupCell::DiagnosisNames) DiagNames = std::get<std::string>(value);
        WriteCell(row, column, value);
      }
    }
  }
  ExamsAhead::Outcome outcome = examsAhead_->Finish();
  examsAhead_.reset();
  report_timings::Add(report_timings::Phase::ExamsSheet, outcome.seconds);
  report_timings::AddCounts(report_timings::Phase::ExamsSheet, outcome.counts);
  if (outcome.error) std::rethrow_exception(outcome.error);
  if (outcome.left != ExamsAhead::LeftToTheSheet::Nothing) {
    const report_timings::SheetTimer timer(report_timings::Phase::ExamsSheet);
    HeldRows held(nextRow);
    if (outcome.left == ExamsAhead::LeftToTheSheet::Whole) ListMainExams(held);
    ListSecondExams(held);
  }
  EndExams();
}

void ReportFillers::HoldStay(const TIBSQL& row, HeldRows& held, long long runningNumber, bool byDischarge) {
  held.BeginRow(KeyOf(row, "nom"), KeyOf(row, "nom_h"));
  held.Value(row.FieldByName(byDischarge ? "date_vip" : "date_pos"));
  held.Number(runningNumber);
  for (const std::string_view name : {"Fam", "Imja", "Otch", "Vozr", "LPU", "Raion"}) held.Text(Field(row, name));
  held.Text(Concat({Field(row, "Nas_punkt"), " ", Field(row, "Adres")}));
  held.Lookup(LookupCell::DiagnosisCodes);
  held.Lookup(LookupCell::DiagnosisNames);

  const RussianTexts& texts = Texts();
  if (const std::string* flag = FlagText(Field(row, "vpervye"), texts.firstTime, texts.repeated)) {
    held.Text(*flag);
  } else {
    held.Skip();
  }
  held.Text(Field(row, "Regim"));
  held.Text(SourceLpuName);
  held.Text(Field(row, "Mesto_lech"));
  held.Text(DoctorWithInitials(row));
  if (const std::string* flag = FlagText(Field(row, "pr_end"), texts.notFinished, texts.finished)) {
    held.Text(*flag);
  } else {
    held.Skip();
  }
  held.Text(Field(row, "Result"));
  held.Text(Field(row, "Ishod"));
  held.Lookup(LookupCell::Signs);
}

void ReportFillers::RunRows(Source& source, const std::vector<std::string>& lines, ClinicalSheet sheet) {
  if (beforeRows_) {
    const std::lock_guard lock(beforeRowsMutex_);
    beforeRows_(sheet);
  }
  TIBSQL& rows = source.rows;
  rows.Close();
  rows.SQL.Clear();
  for (const std::string& line : lines) rows.SQL.Add(line);
  rows.ExecQuery();
}

void ReportFillers::ListStays(Source& source, HeldRows& held, long long& runningNumber, char reportBasis) {
  RunRows(source, {std::string(report_statements::kStaysFirstLine),
                   report_statements::StaysSecondLine(reportBasis, PeriodFrom, PeriodTo)},
          ClinicalSheet::Admissions);
  TIBSQL& rows = source.rows;
  while (!rows.Eof()) {
    HoldStay(rows, held, ++runningNumber, reportBasis == '2');
    rows.Next();
    if (held.Full()) WriteHeldRows(source, held);
  }
  WriteHeldRows(source, held);
}

void ReportFillers::Otchet_RUK1(char reportBasis) {
  const report_timings::SheetTimer timer(report_timings::Phase::AdmissionsSheet);
  HeldRows held(6);
  long long runningNumber = 0;
  ShowProgress();
  EnsureTransaction(dm_.IBTransaction1);
  ReadSourceLpuName(dm_.IBSQL1);
  ActivateSheet(Texts().admissionsSheet);
  WriteCell(3, 2, CellValue(PeriodHeader()));

  Source main{dm_.IBSQL1, dm_.IBSQL2};
  ListStays(main, held, runningNumber, reportBasis);

  if (!SecondDbPath.empty()) {
    EnsureTransaction(dm_.IBTransaction2);
    ReadSourceLpuName(dm_.IBSQL3);
    Source second{dm_.IBSQL3, dm_.IBSQL4};
    ListStays(second, held, runningNumber, reportBasis);
  }

  CloseClinicalCursors();
  dm_.IBTransaction1.Commit();
  if (dm_.IBTransaction2.InTransaction()) dm_.IBTransaction2.Commit();
}

void ReportFillers::HoldExam(const TIBSQL& row, HeldRows& held, const std::string& lpuName) {
  held.BeginRow(KeyOf(row, "nom"), std::nullopt);
  for (const std::string_view name : {"date_obsled", "Fam", "Imja", "Otch", "Vozr", "LPU", "Raion"})
    held.Value(row.FieldByName(name));
  held.Text(Concat({Field(row, "Nas_punkt"), " ", Field(row, "Adres")}));
  held.Lookup(LookupCell::DiagnosisCodes);
  held.Lookup(LookupCell::DiagnosisNames);
  held.Text(lpuName);
  for (const std::string_view name : {"obsl1", "obsl2", "vrach"}) held.Text(Field(row, name));
}

// Lists one database's examinations of the period; each full block, and the last, goes to
// takeBlock, which reads its look-ups and writes or keeps it.
void ReportFillers::ListExams(Source& source, HeldRows& held, const std::string& lpuName, TDate from, TDate to,
                              const std::function<void(HeldRows&)>& takeBlock) {
  RunRows(source, {report_statements::Exams(from, to)}, ClinicalSheet::Exams);
  TIBSQL& rows = source.rows;
  while (!rows.Eof()) {
    HoldExam(rows, held, lpuName);
    rows.Next();
    if (held.Full()) takeBlock(held);
  }
  takeBlock(held);
}

void ReportFillers::ListMainExams(HeldRows& held) {
  EnsureTransaction(dm_.IBTransaction1);
  ReadSourceLpuName(dm_.IBSQL1);
  ActivateSheet(Texts().examsSheet);
  WriteCell(3, 2, CellValue(PeriodHeader()));
  Source main{dm_.IBSQL1, dm_.IBSQL2};
  ListExams(main, held, SourceLpuName, PeriodFrom, PeriodTo, [&](HeldRows& block) { WriteHeldRows(main, block); });
}

void ReportFillers::ListSecondExams(HeldRows& held) {
  if (SecondDbPath.empty()) return;
  EnsureTransaction(dm_.IBTransaction2);
  ReadSourceLpuName(dm_.IBSQL3);
  Source second{dm_.IBSQL3, dm_.IBSQL4};
  ListExams(second, held, SourceLpuName, PeriodFrom, PeriodTo, [&](HeldRows& block) { WriteHeldRows(second, block); });
}

void ReportFillers::EndExams() {
  CloseClinicalCursors();
  if (dm_.IBTransaction1.InTransaction()) dm_.IBTransaction1.Commit();
  if (dm_.IBTransaction2.InTransaction()) dm_.IBTransaction2.Commit();
}

void ReportFillers::Otchet_RUK2() {
  if (examsAhead_) {
    WriteExamsReadAhead();
    return;
  }
  const report_timings::SheetTimer timer(report_timings::Phase::ExamsSheet);
  HeldRows held(6);
  ShowProgress();
  ListMainExams(held);
  ListSecondExams(held);
  EndExams();
}

namespace {

long long CountOf(TIBSQL& cursor, std::string text) {
  Run(cursor, std::move(text));
  const long long count = cursor.Eof() ? 0 : cursor.Field(0).AsInt64();
  cursor.Close();
  return count;
}

}  // namespace

void ReportFillers::RefuseSheetsPastTheLimit(char reportBasis) {
  const report_timings::SheetTimer timer(report_timings::Phase::RowCounts);
  struct Counted {
    TIBTransaction& transaction;
    TIBSQL& cursor;
  };
  std::vector<Counted> databases{{dm_.IBTransaction1, dm_.IBSQL1}};
  // A second database that is not open fails at its sheet's turn, after the main rows, as it did.
  if (!SecondDbPath.empty() && dm_.IBDatabase2.Connected()) databases.push_back({dm_.IBTransaction2, dm_.IBSQL3});
  for (const Counted& database : databases) EnsureTransaction(database.transaction);
  const long long capacity = static_cast<long long>(CurrentSheetRowLimit().lastRow) - 5;  // both lists start in row 6
  // The cheap bound first; the exact count only when the bound does not fit.
  const auto count = [&](const auto& bound, const auto& exact) {
    long long rows = 0;
    for (const Counted& database : databases) rows += CountOf(database.cursor, bound());
    if (rows <= capacity) return rows;
    rows = 0;
    for (const Counted& database : databases) rows += CountOf(database.cursor, exact());
    return rows;
  };
  const long long stays =
      count([&] { return report_statements::StaysBound(reportBasis, PeriodFrom, PeriodTo); },
            [&] { return report_statements::StaysCount(reportBasis, PeriodFrom, PeriodTo); });
  RefuseRowsPastTheLimit(Texts().admissionsSheet, stays, 6);
  const long long exams = count([&] { return report_statements::ExamsBound(PeriodFrom, PeriodTo); },
                                [&] { return report_statements::ExamsCount(PeriodFrom, PeriodTo); });
  RefuseRowsPastTheLimit(Texts().examsSheet, exams, 6);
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
