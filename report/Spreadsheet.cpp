#include "Spreadsheet.h"

#include "LibreOffice.h"
#include "ReportTimings.h"

std::shared_ptr<SpreadsheetApp> ExcelApp;
std::shared_ptr<SpreadsheetBook> ExcelBook;

namespace {
SpreadsheetFactory& Factory() {
  static SpreadsheetFactory factory = [] { return MakeLibreOfficeApp(); };
  return factory;
}
bool cellByCell = false;

SpreadsheetBook& Book() {
  if (!ExcelBook) throw ESpreadsheetError("No workbook is open");
  return *ExcelBook;
}
}  // namespace

void SetSpreadsheetFactory(SpreadsheetFactory factory) { Factory() = std::move(factory); }
void SetCellByCellWrites(bool value) { cellByCell = value; }
bool CellByCellWrites() { return cellByCell; }

void StartSpreadsheet() {
  // A new run replaces both references; nothing more is sent to an earlier instance.
  ExcelBook.reset();
  ExcelApp.reset();
  ExcelApp = Factory()();
}

void NewWorkbookFromTemplate(const std::string& pathUtf8) {
  if (!ExcelApp) throw ESpreadsheetError("The spreadsheet application is not started");
  ExcelBook = ExcelApp->NewWorkbookFromTemplate(pathUtf8);
}

// Activating puts the collected cells on the sheet, so its time is cell writing too.
void ActivateSheet(const std::string& name) {
  const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
  Book().ActivateSheet(name);
}

void WriteCell(int row, int column, const CellValue& value) {
  const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
  Book().WriteCell(row, column, value);
}

void ShowSpreadsheet() {
  if (ExcelBook) {
    const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
    ExcelBook->Flush();
  }
  if (!ExcelApp) throw ESpreadsheetError("The spreadsheet application is not started");
  ExcelApp->Show();
}

void QuitSpreadsheet() {
  if (ExcelApp) ExcelApp->Quit();
  ExcelBook.reset();
  ExcelApp.reset();
}
