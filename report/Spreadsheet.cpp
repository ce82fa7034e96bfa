/*
 * Passes the report's sheet activations and cell writes to one workbook, which may still be
 * opening on a thread of its own. While it opens, operations are queued in order; Join then takes
 * the result on the caller's thread, sets ExcelApp and ExcelBook and replays the queue. Direct
 * access goes through Book, which joins first, so a queued write cannot be overtaken by a later
 * one. Activations and cells also feed the summary tally when they are called, not when they reach
 * the workbook. The queue, the row limit and the active sheet name are file-level state without a
 * lock, so these calls belong on one thread.
 */
#include "Spreadsheet.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "CellText.h"
#include "Encoding.h"
#include "LibreOffice.h"
#include "ReportTimings.h"
#include "Say.h"
#include "Summary.h"

std::shared_ptr<SpreadsheetApp> ExcelApp;
std::shared_ptr<SpreadsheetBook> ExcelBook;

namespace {
SpreadsheetFactory& Factory() {
  static SpreadsheetFactory factory = [] { return PrepareLibreOfficeApp(); };
  return factory;
}
bool cellByCell = false;
SheetRowLimit rowLimit;
std::string activeSheet;  // Windows-1251, as last activated
CutCellObserver cutCellObserver;

std::string WithThousands(long long number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A space goes in wherever the digits left are a multiple of three: 1048576 has seven, so the
    // breaks fall before the second and the fifth, giving "1 048 576".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
    grouped += digits[i];
  }
  return grouped;
}

[[noreturn]] void RefuseRow(int row) {
  const std::string sheet = Utf8FromCp1251(activeSheet);
  std::string message =
      rowLimit.format.empty()
          ? say::Format(LPU_TEXT("report", "the sheet \"%1\" has reached row %2 for this period, but a sheet of the "
                                           "spreadsheet holds %3 rows"),
                        {sheet, WithThousands(row), WithThousands(rowLimit.lastRow)})
          : say::Format(LPU_TEXT("report", "the sheet \"%1\" has reached row %2 for this period, but a sheet of an %3 "
                                           "file holds %4 rows"),
                        {sheet, WithThousands(row), rowLimit.format, WithThousands(rowLimit.lastRow)});
  // The hint takes its number from a default SheetRowLimit, not from the limit in force, which
  // here is the smaller .xls one.
  if (rowLimit.format == ".xls")
    message += say::Format(LPU_TEXT("report", "; an .xlsx file holds %1"), {WithThousands(SheetRowLimit{}.lastRow)});
  throw ESheetRowLimit(activeSheet, row, rowLimit.lastRow, message);
}

// A workbook begun on a thread of its own (BeginWorkbookFromTemplate): the references are
// set here, on the caller's thread, once it is ready; what the report asks of it before then
// is held in order and replayed.
struct StartedWorkbook {
  std::shared_ptr<SpreadsheetApp> app;
  std::shared_ptr<SpreadsheetBook> book;
  // Measured on the starting thread but recorded by Join, so the timings are added from the
  // caller's thread.
  double seconds = 0;
};
struct HeldOperation {
  std::optional<std::string> sheet;  // an activation, else a cell
  int row = 0;
  int column = 0;
  CellValue value;
};
// About 10,000 report rows: past that the caller waits rather than hold more.
constexpr std::size_t MaxHeldOperations = 200000;
// Valid from BeginWorkbookFromTemplate until the first Join, which uses it up.
std::future<StartedWorkbook> starting;
std::vector<HeldOperation> held;

void Replay(SpreadsheetBook& book) {
  // The queue is emptied before the first call, so an error halfway leaves nothing behind to be
  // replayed a second time.
  std::vector<HeldOperation> operations = std::exchange(held, {});
  for (HeldOperation& operation : operations) {
    if (operation.sheet) {
      book.ActivateSheet(*operation.sheet);
    } else {
      book.WriteCell(operation.row, operation.column, operation.value);
    }
  }
}

// Waits for a workbook being begun and puts it in place; its failure is raised here.
void Join() {
  // get() below leaves the future invalid even when it throws, so a failed start is raised once
  // and later calls return here.
  if (!starting.valid()) return;
  StartedWorkbook started;
  try {
    const report_timings::ScopeTimer wait(report_timings::Phase::OfficeWait);
    started = starting.get();
  } catch (...) {
    // Operations meant for a workbook that never opened must not be replayed into the next one.
    held.clear();
    throw;
  }
  report_timings::Add(report_timings::Phase::OfficeStart, started.seconds);
  ExcelApp = std::move(started.app);
  ExcelBook = std::move(started.book);
  Replay(*ExcelBook);
}

bool StillStarting() {
  // A wait of zero seconds only polls. A start that failed also counts as ready, so the next
  // operation goes through Book and raises the error.
  return starting.valid() && starting.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

SpreadsheetBook& Book() {
  Join();
  if (!ExcelBook) throw ESpreadsheetError(say::Tr(LPU_TEXT("report", "No workbook is open")));
  return *ExcelBook;
}
}  // namespace

SheetRowLimit RowLimitForFormat(const std::string& extension) {
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Gives 65536 for ".xls" and ".XLS" alike; other extensions, and an empty one, get the default
  // limit.
  if (lower == ".xls") return {65536, ".xls"};
  return {SheetRowLimit{}.lastRow, lower};
}
void SetSheetRowLimit(SheetRowLimit limit) { rowLimit = std::move(limit); }
const SheetRowLimit& CurrentSheetRowLimit() { return rowLimit; }

void SetSpreadsheetFactory(SpreadsheetFactory factory) { Factory() = std::move(factory); }
void SetCellByCellWrites(bool value) { cellByCell = value; }
bool CellByCellWrites() { return cellByCell; }

void StartSpreadsheet() {
  // A start still pending has to be taken first, or a later Join would put its old workbook over
  // the references set here.
  AwaitWorkbookQuietly();
  // A new run replaces both references; nothing more is sent to an earlier instance.
  ExcelBook.reset();
  ExcelApp.reset();
  std::shared_ptr<SpreadsheetApp> app = Factory()();
  // Started before it is published: if this throws, ExcelApp stays null.
  app->Start();
  ExcelApp = std::move(app);
}

void BeginWorkbookFromTemplate(const std::string& pathUtf8) {
  AwaitWorkbookQuietly();
  ExcelBook.reset();
  ExcelApp.reset();
  activeSheet.clear();
  summary::CurrentTally().Clear();
  // Made here, so that one that cannot be had stops the run before any of its work; its
  // start and the template's load run beside the report's statements.
  const auto start = std::chrono::steady_clock::now();
  std::shared_ptr<SpreadsheetApp> app = Factory()();
  report_timings::Add(report_timings::Phase::OfficeWait,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  // ExcelApp and ExcelBook stay null until Join. The async policy matters: a deferred task would
  // never report ready to StillStarting, so cells would queue up to the bound.
  starting = std::async(std::launch::async, [app = std::move(app), pathUtf8, start] {
    StartedWorkbook started;
    app->Start();
    started.book = app->NewWorkbookFromTemplate(pathUtf8);
    started.app = app;
    started.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return started;
  });
}

void AwaitWorkbook() { Join(); }

void AwaitWorkbookQuietly() noexcept {
  try {
    // The error is used up here and will not be raised again by a later operation.
    Join();
  } catch (...) {
  }
}

void NewWorkbookFromTemplate(const std::string& pathUtf8) {
  Join();
  if (!ExcelApp) throw ESpreadsheetError(say::Tr(LPU_TEXT("report", "The spreadsheet application is not started")));
  ExcelBook = ExcelApp->NewWorkbookFromTemplate(pathUtf8);
  activeSheet.clear();
  summary::CurrentTally().Clear();
}

// Activating puts the collected cells on the sheet, so its time is cell writing too.
void ActivateSheet(const std::string& name) {
  const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
  // Activations are queued whatever the queue's length; only cells are held to MaxHeldOperations.
  if (StillStarting()) {
    held.push_back({name, 0, 0, {}});
  } else {
    Book().ActivateSheet(name);
  }
  activeSheet = name;
  summary::CurrentTally().Sheet(name);
}

void SetCutCellObserver(CutCellObserver observer) { cutCellObserver = std::move(observer); }

namespace {
// Cut here, once, so that every writer and the window hold the same text.
void WriteWithinLimit(int row, int column, const CellValue& value) {
  summary::CurrentTally().Cell(row, column, value);
  // Once the queue is full the cell falls through to Book, which waits and replays everything held
  // before this cell is written, so the order stands.
  if (StillStarting() && held.size() < MaxHeldOperations) {
    held.push_back({std::nullopt, row, column, value});
    return;
  }
  Book().WriteCell(row, column, value);
}
}  // namespace

void RefuseRowsPastTheLimit(const std::string& sheetCp1251, long long rows, int firstRow) {
  // With firstRow 6, 65531 rows end at row 65536 and fit an .xls sheet; one more ends at 65537 and
  // is refused. Zero rows give row 5 and pass.
  const long long lastRow = firstRow - 1 + rows;
  if (lastRow <= rowLimit.lastRow) return;
  const std::string sheet = Utf8FromCp1251(sheetCp1251);
  std::string message =
      rowLimit.format.empty()
          ? say::Format(LPU_TEXT("report", "the sheet \"%1\" would hold %2 rows for this period, to row %3, but a "
                                           "sheet of the spreadsheet holds %4 rows"),
                        {sheet, WithThousands(rows), WithThousands(lastRow), WithThousands(rowLimit.lastRow)})
          : say::Format(LPU_TEXT("report", "the sheet \"%1\" would hold %2 rows for this period, to row %3, but a "
                                           "sheet of an %4 file holds %5 rows"),
                        {sheet, WithThousands(rows), WithThousands(lastRow), rowLimit.format,
                         WithThousands(rowLimit.lastRow)});
  if (rowLimit.format == ".xls")
    message += say::Format(LPU_TEXT("report", "; an .xlsx file holds %1"), {WithThousands(SheetRowLimit{}.lastRow)});
  // The computed row is a long long and is capped at 2^30 to fit the int the exception carries.
  throw ESheetRowLimit(sheetCp1251, static_cast<int>(std::min<long long>(lastRow, 1 << 30)), rowLimit.lastRow, message);
}

void WriteCell(int row, int column, const CellValue& value) {
  const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
  // Checked before the tally and the queue, so a refused row is neither counted nor held, and the
  // error comes at once even while the workbook is opening.
  if (row > rowLimit.lastRow) RefuseRow(row);
  const std::string* text = std::get_if<std::string>(&value);
  if (!text || !ExceedsCellLimit(*text)) {
    WriteWithinLimit(row, column, value);
    return;
  }
  WriteWithinLimit(row, column, CellValue(CutToCellLimit(*text)));
  // Told only after the write was accepted or queued. In Windows-1251 a byte is a character, so
  // size() is the length before the cut.
  if (cutCellObserver) cutCellObserver({activeSheet, row, column, text->size()});
}

std::optional<std::vector<SheetText>> SheetTexts(const std::string& name) {
  const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
  return Book().SheetTexts(name);
}

void PointCharts(const ChartRows& rows) {
  const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
  Book().PointCharts(rows);
}

void ShowSpreadsheet() {
  // Cells still queued or collected must reach the sheet before the window appears, hence the join
  // and the flush ahead of Show.
  Join();
  if (ExcelBook) {
    const report_timings::ScopeTimer timer(report_timings::Phase::CellWriting);
    ExcelBook->Flush();
  }
  if (!ExcelApp) throw ESpreadsheetError(say::Tr(LPU_TEXT("report", "The spreadsheet application is not started")));
  ExcelApp->Show();
}

void QuitSpreadsheet() {
  // An instance still starting is known only to its thread, so it must be joined before ExcelApp
  // can be told to quit. A failed start is ignored, so that quitting goes on.
  AwaitWorkbookQuietly();
  if (ExcelApp) ExcelApp->Quit();
  ExcelBook.reset();
  ExcelApp.reset();
}

// Does not go through ExcelApp or the pending start, so it neither waits for nor touches this
// file's state.
void EndUnshownSpreadsheets() noexcept { KillAllOfficeInstances(); }
