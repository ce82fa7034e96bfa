#pragma once
// The six spreadsheet operations the report uses, on the program-wide ExcelApp and ExcelBook.
// Text is Windows-1251. Nothing outside report/ knows which office stands behind it.
#include <functional>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "DateText.h"

// An error of the automation layer, with a text that names what failed.
class ESpreadsheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A write past the last row a sheet of the destination holds. Raised before anything of that
// row is written; the rows before it stay on the sheet.
class ESheetRowLimit : public ESpreadsheetError {
 public:
  ESheetRowLimit(const std::string& sheetCp1251, int row, int lastRow, const std::string& message)
      : ESpreadsheetError(message), sheet_(sheetCp1251), row_(row), lastRow_(lastRow) {}
  const std::string& Sheet() const { return sheet_; }  // Windows-1251
  int Row() const { return row_; }
  int LastRow() const { return lastRow_; }

 private:
  std::string sheet_;
  int row_;
  int lastRow_;
};

// How many rows a sheet of the destination holds: the office's own sheet, .xlsx and .ods hold
// 1,048,576; .xls 65,536. It is a property of where the workbook goes, so a test can lower it.
struct SheetRowLimit {
  int lastRow = 1048576;
  std::string format;  // "" for the office's own sheet, else the stored format's extension (".xls")
};
SheetRowLimit RowLimitForFormat(const std::string& extension);  // extension with its dot, any case
void SetSheetRowLimit(SheetRowLimit limit);
const SheetRowLimit& CurrentSheetRowLimit();

// A day as the database holds it, on the OLE Automation scale (day 1 is 31.12.1899).
struct CellDate {
  TDate day = 0;
  friend bool operator==(const CellDate&, const CellDate&) = default;
};

// What a WriteCell call hands over: a text (Windows-1251), an integer (running numbers) or a
// day (a DATE field), which goes to the sheet as a date and is never read back from text.
using CellValue = std::variant<std::string, long long, CellDate>;

// A cell holds at most this many characters; a longer text is cut (CellText.h).
struct CutCell {
  std::string sheet;  // Windows-1251
  int row = 0;
  int column = 0;
  std::size_t length = 0;  // characters before the cut
};
using CutCellObserver = std::function<void(const CutCell&)>;
// Told of every text WriteCell cuts; none by default.
void SetCutCellObserver(CutCellObserver observer);

// A text cell of a sheet as it stands (Windows-1251).
struct SheetText {
  int row = 0, column = 0;  // from 1
  std::string text;
};

// The rows a sheet's chart is to show: its categories from the name column, its values from
// the count column, rows firstRow to lastRow (none when lastRow < firstRow), and what those
// cells hold, for a file that keeps a copy of a chart's values.
struct ChartRows {
  std::string sheet;  // Windows-1251
  int nameColumn = 0, countColumn = 0;
  int firstRow = 0, lastRow = 0;
  std::vector<std::string> names;  // Windows-1251, as the cells show them
  std::vector<long long> counts;
};

// One workbook made from a template.
class SpreadsheetBook {
 public:
  virtual ~SpreadsheetBook() = default;
  // Later writes land on that sheet; ESpreadsheetError when the workbook lacks it.
  virtual void ActivateSheet(const std::string& name) = 0;
  // row and column count from 1. Cells may be collected and written in blocks; Flush
  // (and every other operation) puts everything written so far on the sheet.
  virtual void WriteCell(int row, int column, const CellValue& value) = 0;
  virtual void Flush() = 0;
  // Stores the workbook; the format follows the extension (.xlsx, .ods, .xls). Path in UTF-8.
  virtual void StoreAs(const std::string& pathUtf8) = 0;
  // The text cells of a sheet; nothing when the workbook has no sheet of that name. A
  // workbook that cannot tell has none.
  virtual std::optional<std::vector<SheetText>> SheetTexts(const std::string& name) {
    (void)name;
    return std::nullopt;
  }
  // Every chart of the sheet whose data lies in those two columns shows those rows.
  virtual void PointCharts(const ChartRows& rows) { (void)rows; }
};

// One office instance of the program's own.
class SpreadsheetApp {
 public:
  virtual ~SpreadsheetApp() = default;  // ends an instance that was never shown
  // What its making left to do before it takes calls (an office's process and connection),
  // bounded; on any one thread. Making it does only the quick checks that refuse early what
  // cannot start. Nothing once started; the other operations start it when they need it.
  virtual void Start() {}
  // The template is loaded as a template (a new untitled document). Path in UTF-8.
  virtual std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string& pathUtf8) = 0;
  virtual void Show() = 0;
  // Closes the workbooks without asking and ends the instance, bounded.
  virtual void Quit() = 0;
};

// Program-wide references.
extern std::shared_ptr<SpreadsheetApp> ExcelApp;
extern std::shared_ptr<SpreadsheetBook> ExcelBook;

// Makes the application object, not yet started (SpreadsheetApp::Start); by default the
// LibreOffice one. Tests put a stand-in here.
using SpreadsheetFactory = std::function<std::shared_ptr<SpreadsheetApp>()>;
void SetSpreadsheetFactory(SpreadsheetFactory factory);
// Ways the benchmark compares against: one remote call per cell instead of block writes.
void SetCellByCellWrites(bool cellByCell);
bool CellByCellWrites();

void StartSpreadsheet();
void NewWorkbookFromTemplate(const std::string& pathUtf8);
// StartSpreadsheet and NewWorkbookFromTemplate with the start and the load on a thread of
// their own, so that the report's statements run while the office starts. The application
// object is made here, so that one that cannot be had (no office installed) is refused before
// any of the report's work. The operations below wait for it when they need the workbook;
// until then ActivateSheet and WriteCell are kept in order (up to a bound) and handed over
// once it is ready. Its failure is raised by the first operation that waits.
void BeginWorkbookFromTemplate(const std::string& pathUtf8);
// Waits for a workbook being begun, raising its failure; nothing when none is.
void AwaitWorkbook();
void AwaitWorkbookQuietly() noexcept;
void ActivateSheet(const std::string& name);
// Refuses, with ESheetRowLimit, a sheet whose `rows` counted rows from `firstRow` on would pass
// the destination's last row; the message names the sheet, the count and the limit.
void RefuseRowsPastTheLimit(const std::string& sheetCp1251, long long rows, int firstRow);
// Refuses a row past the destination's last row with ESheetRowLimit. A text longer than a
// cell holds is cut to the limit, and the observer told.
void WriteCell(int row, int column, const CellValue& value);
// The book's SheetTexts and PointCharts, once the workbook is ready.
std::optional<std::vector<SheetText>> SheetTexts(const std::string& name);
void PointCharts(const ChartRows& rows);
void ShowSpreadsheet();
void QuitSpreadsheet();
// For a stop, from any thread: every office instance of the program not yet shown is ended at
// once; the calls waiting on them raise.
void EndUnshownSpreadsheets() noexcept;
