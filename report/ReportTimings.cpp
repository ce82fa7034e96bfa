#include "ReportTimings.h"

#include <array>

namespace report_timings {
namespace {
std::array<double, PhaseCount>& Totals() {
  static std::array<double, PhaseCount> totals{};
  return totals;
}
}  // namespace

double Seconds(Phase phase) { return Totals()[static_cast<int>(phase)]; }

void Add(Phase phase, double seconds) { Totals()[static_cast<int>(phase)] += seconds; }

void ResetAll() { Totals().fill(0.0); }

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::OfficeStart: return "office_start";
    case Phase::AdmissionsSheet: return "admissions_db";
    case Phase::ExamsSheet: return "exams_db";
    case Phase::LabSheet: return "lab_db";
    case Phase::CellWriting: return "cell_writing";
    case Phase::Storing: return "storing";
  }
  return "unknown";
}

}  // namespace report_timings
