#pragma once
// Program-wide accumulators for the benchmark: where a report's seconds go, and the statement
// calls of each sheet's database part. Kept by the report's own thread only (a statement run
// alongside hands its figures over when its sheet's turn comes); reading the clock is the only cost.
#include <chrono>
#include <string>

#include "StatementCounters.h"

namespace report_timings {

enum class Phase {
  OfficeStart,     // starting the spreadsheet application and making the workbook
  AdmissionsSheet, // database work of "Принятые" (cell writing not included)
  ExamsSheet,      // database work of "Доп исследования"
  LabSheet,        // database work of "Лаборатория" (alongside the other sheets)
  CellWriting,     // time inside the spreadsheet's cell writes and flushes
  Storing,         // storing the workbook
  LabWait,         // how long the laboratory sheet's turn waited for its statement
  RowCounts,       // counting the clinical sheets' rows before the work
  ExamsWait,       // how long the examinations sheet's turn waited for the rows read ahead
  OfficeWait,      // how long the report's thread waited for the office's start (part of OfficeStart)
};
inline constexpr int PhaseCount = 10;

double Seconds(Phase phase);
void Add(Phase phase, double seconds);
StatementCounts Counts(Phase phase);
void AddCounts(Phase phase, const StatementCounts& counts);
void ResetAll();
const char* PhaseName(Phase phase);  // "office_start", "admissions_db", ...
// "<phase>_prepares N", "<phase>_executions N", "<phase>_fetches N", a line each, for the phases
// that run statements; empty for the others.
std::string CountLines(Phase phase);

// Adds the seconds of its own lifetime to one phase.
class ScopeTimer {
 public:
  explicit ScopeTimer(Phase phase) : phase_(phase), start_(std::chrono::steady_clock::now()) {}
  ~ScopeTimer() { Add(phase_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count()); }
  ScopeTimer(const ScopeTimer&) = delete;
  ScopeTimer& operator=(const ScopeTimer&) = delete;

 private:
  Phase phase_;
  std::chrono::steady_clock::time_point start_;
};

// A sheet's database part: its whole time less the cell writing that happened meanwhile, and
// the statement calls this thread made meanwhile.
class SheetTimer {
 public:
  explicit SheetTimer(Phase phase)
      : phase_(phase),
        cellsAtStart_(Seconds(Phase::CellWriting)),
        countsAtStart_(ThisThreadStatementCounts()),
        start_(std::chrono::steady_clock::now()) {}
  ~SheetTimer() {
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    Add(phase_, whole - (Seconds(Phase::CellWriting) - cellsAtStart_));
    AddCounts(phase_, ThisThreadStatementCounts() - countsAtStart_);
  }
  SheetTimer(const SheetTimer&) = delete;
  SheetTimer& operator=(const SheetTimer&) = delete;

 private:
  Phase phase_;
  double cellsAtStart_;
  StatementCounts countsAtStart_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace report_timings
