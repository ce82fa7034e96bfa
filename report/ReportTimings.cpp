/*
 * Sums seconds and statement calls per phase in two arrays indexed by the Phase value. Timers add
 * to them as their scopes end, and readers get the running totals. Additions take no lock, so one
 * thread must make them all.
 */
#include "ReportTimings.h"

#include <array>

namespace report_timings {
namespace {
std::array<double, PhaseCount>& Totals() {
  static std::array<double, PhaseCount> totals{};
  return totals;
}
std::array<StatementCounts, PhaseCount>& CountTotals() {
  static std::array<StatementCounts, PhaseCount> totals{};
  return totals;
}
}  // namespace

// The index is not range-checked: a new phase needs PhaseCount raised with it.
double Seconds(Phase phase) { return Totals()[static_cast<int>(phase)]; }

void Add(Phase phase, double seconds) { Totals()[static_cast<int>(phase)] += seconds; }

StatementCounts Counts(Phase phase) { return CountTotals()[static_cast<int>(phase)]; }

void AddCounts(Phase phase, const StatementCounts& counts) { CountTotals()[static_cast<int>(phase)] += counts; }

// Call this with no SheetTimer alive: it holds the cell-writing total from its start, and after a
// reset would overstate its sheet's seconds.
void ResetAll() {
  Totals().fill(0.0);
  CountTotals().fill(StatementCounts{});
}

std::string CountLines(Phase phase) {
  if (phase != Phase::AdmissionsSheet && phase != Phase::ExamsSheet && phase != Phase::LabSheet &&
      phase != Phase::RowCounts)
    return {};
  const std::string name = PhaseName(phase);
  const StatementCounts counts = Counts(phase);
  // Two prepares in ExamsSheet give "exams_db_prepares 2" as the first line.
  return name + "_prepares " + std::to_string(counts.prepares) + '\n' + name + "_executions " +
         std::to_string(counts.executions) + '\n' + name + "_fetches " + std::to_string(counts.fetches) + '\n';
}

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::OfficeStart: return "office_start";
    case Phase::AdmissionsSheet: return "admissions_db";
    case Phase::ExamsSheet: return "exams_db";
    case Phase::LabSheet: return "lab_db";
    case Phase::CellWriting: return "cell_writing";
    case Phase::Storing: return "storing";
    case Phase::LabWait: return "lab_wait";
    case Phase::RowCounts: return "row_counts";
    case Phase::ExamsWait: return "exams_wait";
    case Phase::OfficeWait: return "office_wait";
  }
  // Reached only by a value without a case above.
  return "unknown";
}

}  // namespace report_timings
