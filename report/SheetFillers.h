#pragma once
// The three sheet fillers of the manager's report. The main window's Otchet_RUK1..3 and the
// export tool both run these, so there is one copy of the logic.
#include <exception>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DateText.h"
#include "Progress.h"

class TDMv;
class TIBSQL;

class ReportFillers {
 public:
  ReportFillers(TDMv& dm, ProgressIndicator& progress);
  ~ReportFillers();
  ReportFillers(const ReportFillers&) = delete;
  ReportFillers& operator=(const ReportFillers&) = delete;

  void Otchet_RUK1(char reportBasis);  // "Принятые": '1' by admission, '2' by discharge
  void Otchet_RUK2();                  // "Доп исследования"
  void Otchet_RUK3();                  // "Лаборатория", only when LabDbPath is set

  // Before the work: counts the rows "Принятые" and "Доп исследования" will list, one cheap
  // statement per sheet and database in the sheets' transactions (left active for them; the
  // exact count with the joins only when the cheap bound does not fit), and refuses with
  // ESheetRowLimit a destination that cannot hold them. The laboratory's groups are not counted
  // (only its whole grouping could); the refusal at the row stays the guarantee.
  void RefuseSheetsPastTheLimit(char reportBasis);

  // Starts the laboratory statement on a thread of its own when LabDbPath is set (see
  // ReportScope); without it Otchet_RUK3 runs the statement itself.
  void BeginLaboratory();
  // Starts the database work of "Доп исследования" (its rows and their look-ups, the main
  // database then the second) on a thread of its own, on attachments and transactions of its
  // own, while "Принятые" is filled; Otchet_RUK2 then writes what it read, in order. Without
  // it, or when an attachment cannot be opened, Otchet_RUK2 reads on the program's connections.
  void BeginExamsAhead();

  // Only for the benchmark: the old way, each look-up prepared again and run for every row,
  // nothing kept between rows. Otherwise a sheet reads its rows in blocks and then the
  // diagnoses and disease signs of a block's keys with one statement each, in the sheet's own
  // transaction: a row's look-ups always come after the row, so a row never misses what was
  // committed with it, and memory holds one block whatever the period.
  void SetLookupPerRow(bool perRow) { lookupPerRow_ = perRow; }
  // Only for tests: runs just before each rows' statement of the clinical sheets, as another
  // workstation might commit then; one call at a time, whichever thread reads the sheet.
  enum class ClinicalSheet { Admissions, Exams };
  void SetBeforeRows(std::function<void(ClinicalSheet)> beforeRows) { beforeRows_ = std::move(beforeRows); }
  // How many bytes of examination rows may wait read ahead for their sheet; tests lower it.
  static constexpr std::size_t DefaultReadAheadBytes = std::size_t{48} << 20;
  void SetReadAheadBytes(std::size_t bytes) { readAheadBytes_ = bytes; }

  // One report, from the guard's making to its end, however the run ends. Within it,
  // BeginLaboratory starts the laboratory statement on a thread of its own when LabDbPath is
  // set: it reads its own database in its own transaction, and its rows wait for Otchet_RUK3.
  // Until then that thread alone uses IBDatabase3, IBTransaction3 and IBSQL5; the progress
  // control and the spreadsheet stay with the caller's thread. BeginExamsAhead's thread is
  // kept the same way, on attachments of its own. Its end waits for the threads and drops
  // what they read; left by an error, it cancels their statements first, so that the error
  // shows at once.
  class ReportScope {
   public:
    explicit ReportScope(ReportFillers& fillers) : fillers_(fillers), exceptions_(std::uncaught_exceptions()) {
      fillers_.BeginReport();
    }
    ~ReportScope() { fillers_.EndReport(std::uncaught_exceptions() > exceptions_); }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;

   private:
    ReportFillers& fillers_;
    int exceptions_;
  };

 private:
  void BeginReport();
  void EndReport(bool failed) noexcept;
  struct Source;
  struct LaboratoryRows;
  class LaboratoryAhead;
  struct OwnAttachment;
  class ExamsAhead;
  class HeldRows;
  struct Diagnoses {
    std::string kods;
    std::string names;
  };

  void ListStays(Source& source, HeldRows& held, long long& runningNumber, char reportBasis);
  void HoldStay(const TIBSQL& row, HeldRows& held, long long runningNumber, bool byDischarge);
  void ListExams(Source& source, HeldRows& held, const std::string& lpuName, TDate from, TDate to,
                 const std::function<void(HeldRows&)>& takeBlock);
  void HoldExam(const TIBSQL& row, HeldRows& held, const std::string& lpuName);
  void ListMainExams(HeldRows& held);
  void ListSecondExams(HeldRows& held);
  void EndExams();
  void WriteExamsReadAhead();
  void RunRows(Source& source, const std::vector<std::string>& lines, ClinicalSheet sheet);
  void WriteHeldRows(Source& source, HeldRows& held);
  void ReadHeldLookups(Source& source, HeldRows& held);
  const Diagnoses& PatientDiagnoses(Source& source, HeldRows& held, std::optional<long long> patient);
  std::string StaySigns(Source& source, HeldRows& held, std::optional<long long> stay);
  static void ReadDiagnoses(TIBSQL& cursor, Diagnoses& into);
  static LaboratoryRows ReadLaboratory(TDMv& dm, TDate from, TDate to) noexcept;
  LaboratoryRows TakeLaboratoryRows();
  void ShowProgress();
  void CloseClinicalCursors();

  TDMv& dm_;
  ProgressIndicator& progress_;
  bool lookupPerRow_ = false;
  std::function<void(ClinicalSheet)> beforeRows_;
  std::mutex beforeRowsMutex_;
  std::size_t readAheadBytes_ = DefaultReadAheadBytes;
  Diagnoses uncached_;  // the look-up's result in the old way
  std::unique_ptr<LaboratoryAhead> laboratoryAhead_;
  std::unique_ptr<ExamsAhead> examsAhead_;
};
