/*
 * Measures the report's cost in two separate halves: the fillers run against a recorder that keeps
 * their cells in memory, then the same cells are replayed into a real workbook. RecordCells swaps
 * the spreadsheet factory for the recorder and restores it on leaving, so the office starts only
 * after the recording is over. Both halves go through the same factory and the ExcelApp and
 * ExcelBook globals, so they must not overlap.
 */
#include "Floors.h"

#include <chrono>
#include <memory>

#include "LibreOffice.h"
#include "Progress.h"
#include "ReportRun.h"
#include "SheetFillers.h"
#include "Spreadsheet.h"

namespace {

struct RecordedCell {
  int row;
  int column;
  CellValue value;
};

struct RecordedSheet {
  std::string name;
  std::vector<RecordedCell> cells;
};

// Keeps every cell the fillers write, per sheet, in the order the sheets were first activated.
class CellRecorderBook : public SpreadsheetBook {
 public:
  // A name seen before goes back to its entry: activating A, B, A leaves two sheets, with A's
  // later cells after its earlier ones.
  void ActivateSheet(const std::string& name) override {
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
      if (sheets_[i].name == name) {
        active_ = i;
        return;
      }
    }
    sheets_.push_back({name, {}});
    active_ = sheets_.size() - 1;
  }
  void WriteCell(int row, int column, const CellValue& value) override {
    // active_ is 0 even before the first sheet exists, so without this check the index would run
    // past an empty vector.
    if (sheets_.empty()) throw ESpreadsheetError("No sheet is active");
    sheets_[active_].cells.push_back({row, column, value});
  }
  void Flush() override {}
  void StoreAs(const std::string&) override { throw ESpreadsheetError("The recorder stores nothing"); }

  std::vector<RecordedSheet>& Sheets() { return sheets_; }

 private:
  std::vector<RecordedSheet> sheets_;
  std::size_t active_ = 0;
};

class CellRecorderApp : public SpreadsheetApp {
 public:
  std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string&) override { return book_; }
  void Show() override {}
  void Quit() override {}
  CellRecorderBook& Book() { return *book_; }

 private:
  std::shared_ptr<CellRecorderBook> book_ = std::make_shared<CellRecorderBook>();
};

// Puts the office back in the factory however the measurement ends.
class RecorderFactoryScope {
 public:
  // The lambda holds its own reference, and each call hands out the same app, hence the same book.
  explicit RecorderFactoryScope(std::shared_ptr<CellRecorderApp> app) {
    SetSpreadsheetFactory([app] { return app; });
  }
  ~RecorderFactoryScope() {
    // The globals may still hold the recorder; they are dropped so the replay does not begin with
    // it.
    ExcelBook.reset();
    ExcelApp.reset();
    SetSpreadsheetFactory([] { return PrepareLibreOfficeApp(); });
  }
  RecorderFactoryScope(const RecorderFactoryScope&) = delete;
  RecorderFactoryScope& operator=(const RecorderFactoryScope&) = delete;
};

class OfficeQuitScope {
 public:
  OfficeQuitScope() = default;
  ~OfficeQuitScope() {
    try {
      QuitSpreadsheet();
    } catch (...) {
      // Reported by the measurement's own error, if any.
    }
  }
  OfficeQuitScope(const OfficeQuitScope&) = delete;
  OfficeQuitScope& operator=(const OfficeQuitScope&) = delete;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<RecordedSheet> RecordCells(TDMv& dm, char reportBasis, PhaseTimes& times) {
  const auto recorder = std::make_shared<CellRecorderApp>();
  const RecorderFactoryScope factory(recorder);
  SilentProgress progress;
  ReportFillers fillers(dm, progress);
  const auto start = std::chrono::steady_clock::now();
  RunReportSheets(fillers, reportBasis, "");
  times.emplace_back("floor_database", SecondsSince(start));
  // Sheets() returns a reference, so without the move every recorded cell would be copied.
  return std::move(recorder->Book().Sheets());
}

}  // namespace

void MeasureFloors(TDMv& dm, char reportBasis, const std::string& templatePathUtf8, const std::string& storePathUtf8,
                   PhaseTimes& times) {
  std::vector<RecordedSheet> sheets = RecordCells(dm, reportBasis, times);

  // Declared after the recording, so a failure there does not reach QuitSpreadsheet; on a normal
  // end the quit falls outside the timed phases.
  const OfficeQuitScope office;
  auto start = std::chrono::steady_clock::now();
  StartSpreadsheet();
  NewWorkbookFromTemplate(templatePathUtf8);
  times.emplace_back("floor_office", SecondsSince(start));

  start = std::chrono::steady_clock::now();
  for (const RecordedSheet& sheet : sheets) {
    ActivateSheet(sheet.name);
    for (const RecordedCell& cell : sheet.cells) WriteCell(cell.row, cell.column, cell.value);
    // Flushed inside the timed span, so cells a book holds back count as writing and not as
    // storing.
    ExcelBook->Flush();
  }
  times.emplace_back("floor_write", SecondsSince(start));
  sheets.clear();
  // clear() alone keeps the capacity; this asks for the memory back before storing is timed.
  sheets.shrink_to_fit();

  start = std::chrono::steady_clock::now();
  ExcelBook->StoreAs(storePathUtf8);
  times.emplace_back("floor_store", SecondsSince(start));
}
