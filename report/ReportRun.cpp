#include "ReportRun.h"

#include <exception>

#include "Encoding.h"
#include "ReportTimings.h"
#include "Spreadsheet.h"
#include "Summary.h"

namespace {

// The cells collected before a failure belong on the sheet; a failure here must not hide
// the error that ended the run.
void FlushPendingCells() noexcept {
  AwaitWorkbookQuietly();
  try {
    if (ExcelBook) {
      const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
      ExcelBook->Flush();
    }
  } catch (...) {
  }
}

}  // namespace

std::string TemplatePath(const std::string& executableDirUtf8) { return executableDirUtf8 + "/" + "Отчёт ЛПУ.xlt"; }

void RunReportSheets(ReportFillers& fillers, char reportBasis, const std::string& templatePathUtf8) {
  const ReportFillers::ReportScope report(fillers);
  try {
    // The office starts while the rows are counted and the first sheet's statements run.
    BeginWorkbookFromTemplate(templatePathUtf8);
    // A destination too small for the period is refused before any sheet is filled, and
    // before the laboratory statement starts: a refusal need not wait for it.
    fillers.RefuseSheetsPastTheLimit(reportBasis);
    fillers.BeginLaboratory();
    fillers.BeginExamsAhead();
    fillers.Otchet_RUK1(reportBasis);
    fillers.Otchet_RUK2();
    fillers.Otchet_RUK3();
    summary::WriteSummarySheet();
    static const std::string admissionsSheet = Cp1251FromUtf8("Принятые");
    ActivateSheet(admissionsSheet);
    AwaitWorkbook();
  } catch (...) {
    // The workbook is an earlier step than the sheets: a template that cannot be opened is
    // the error to show, not what a sheet met after it (a database not attached, say).
    std::exception_ptr workbookFailure;
    try {
      AwaitWorkbook();
    } catch (...) {
      workbookFailure = std::current_exception();
    }
    if (workbookFailure) std::rethrow_exception(workbookFailure);
    FlushPendingCells();
    throw;
  }
}
