#pragma once
// Program-wide time accumulators for the benchmark: where a report's seconds go.
// Single-threaded like the rest of the report; reading the clock is the only cost.
#include <chrono>

namespace report_timings {

enum class Phase {
  OfficeStart,     // starting the spreadsheet application and making the workbook
  AdmissionsSheet, // database work of "Принятые" (cell writing not included)
  ExamsSheet,      // database work of "Доп исследования"
  LabSheet,        // database work of "Лаборатория"
  CellWriting,     // time inside the spreadsheet's cell writes and flushes
  Storing,         // storing the workbook
};
inline constexpr int PhaseCount = 6;

double Seconds(Phase phase);
void Add(Phase phase, double seconds);
void ResetAll();
const char* PhaseName(Phase phase);  // "office_start", "admissions_db", ...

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

// A sheet's database part: its whole time less the cell writing that happened meanwhile.
class SheetTimer {
 public:
  explicit SheetTimer(Phase phase)
      : phase_(phase), cellsAtStart_(Seconds(Phase::CellWriting)), start_(std::chrono::steady_clock::now()) {}
  ~SheetTimer() {
    const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    Add(phase_, whole - (Seconds(Phase::CellWriting) - cellsAtStart_));
  }
  SheetTimer(const SheetTimer&) = delete;
  SheetTimer& operator=(const SheetTimer&) = delete;

 private:
  Phase phase_;
  double cellsAtStart_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace report_timings
