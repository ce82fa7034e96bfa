#include "Spreadsheet.h"

#include <algorithm>
#include <cctype>

#include "Encoding.h"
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
SheetRowLimit rowLimit;
std::string activeSheet;  // Windows-1251, as last activated

std::string WithThousands(int number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
    grouped += digits[i];
  }
  return grouped;
}

[[noreturn]] void RefuseRow(int row) {
  const std::string sheet = Utf8FromCp1251(activeSheet);
  std::string message = "the sheet \"" + sheet + "\" has reached row " + WithThousands(row) +
                        " for this period, but a sheet " +
                        (rowLimit.format.empty() ? std::string("of the spreadsheet")
                                                 : "of an " + rowLimit.format + " file") +
                        " holds " + WithThousands(rowLimit.lastRow) + " rows";
  if (rowLimit.format == ".xls") message += "; an .xlsx file holds " + WithThousands(SheetRowLimit{}.lastRow);
  throw ESheetRowLimit(activeSheet, row, rowLimit.lastRow, message);
}

SpreadsheetBook& Book() {
  if (!ExcelBook) throw ESpreadsheetError("No workbook is open");
  return *ExcelBook;
}
}  // namespace

SheetRowLimit RowLimitForFormat(const std::string& extension) {
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == ".xls") return {65536, ".xls"};
  return {SheetRowLimit{}.lastRow, lower};
}
void SetSheetRowLimit(SheetRowLimit limit) { rowLimit = std::move(limit); }
const SheetRowLimit& CurrentSheetRowLimit() { return rowLimit; }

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
  activeSheet.clear();
}

// Activating puts the collected cells on the sheet, so its time is cell writing too.
void ActivateSheet(const std::string& name) {
  const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
  Book().ActivateSheet(name);
  activeSheet = name;
}

void WriteCell(int row, int column, const CellValue& value) {
  const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
  if (row > rowLimit.lastRow) RefuseRow(row);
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
