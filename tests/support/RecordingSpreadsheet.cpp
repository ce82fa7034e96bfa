/*
 * Keeps in memory what a report does to its workbook, and fails on request at the start, the
 * template, a write or a flush. The installed factory makes an App, which reports back to its
 * owning RecordingSpreadsheet and leaves the newest book there, so a test can still read it after
 * the report has let go of it.
 */
#include "RecordingSpreadsheet.h"

#include <gtest/gtest.h>

#include "Encoding.h"
#include "LibreOffice.h"

namespace lpu_test {

RecordingBook::RecordingBook(std::set<std::string> sheetNamesUtf8) : sheetNames_(std::move(sheetNamesUtf8)) {
  if (!sheetNames_.empty()) active_ = *sheetNames_.begin();
}

void RecordingBook::ActivateSheet(const std::string& name) {
  const std::string nameUtf8 = Utf8FromCp1251(name);
  // Logged before the check, so a failed activation shows among the operations but leaves the
  // active sheet and the pending count alone.
  operations_.push_back("activate " + nameUtf8);
  if (!sheetNames_.contains(nameUtf8)) throw ESpreadsheetError("The workbook has no sheet \"" + nameUtf8 + "\"");
  pending_ = 0;
  active_ = nameUtf8;
  activations_.push_back(nameUtf8);
}

void RecordingBook::WriteCell(int row, int column, const CellValue& value) {
  if (failAfter_) {
    // After FailAfterWrites(2) two writes pass and the third throws. The counter then stays at 0,
    // so later writes fail too, and none of them is recorded.
    if (*failAfter_ == 0) throw ESpreadsheetError("Writing the cell failed");
    --*failAfter_;
  }
  writes_[active_].push_back({row, column, value});
  ++pending_;
}

void RecordingBook::Flush() {
  operations_.push_back("flush");
  // A failed flush is logged but not counted, and its writes stay pending.
  if (failFlush_) throw ESpreadsheetError("Flushing the cells failed");
  ++flushes_;
  pending_ = 0;
}

void RecordingBook::StoreAs(const std::string& pathUtf8) {
  operations_.push_back("store " + pathUtf8);
  pending_ = 0;
}

const std::vector<RecordedWrite>& RecordingBook::Writes(const std::string& sheetUtf8) const {
  static const std::vector<RecordedWrite> none;
  const auto found = writes_.find(sheetUtf8);
  return found == writes_.end() ? none : found->second;
}

CellMap RecordingBook::Cells(const std::string& sheetUtf8) const {
  CellMap cells;
  // Writes are replayed in order, so a later value replaces an earlier one.
  for (const RecordedWrite& write : Writes(sheetUtf8)) cells[{write.row, write.column}] = write.value;
  return cells;
}

class RecordingSpreadsheet::App : public SpreadsheetApp {
 public:
  explicit App(RecordingSpreadsheet& owner) : owner_(owner) {}
  std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string& pathUtf8) override {
    owner_.templatePaths_.push_back(pathUtf8);
    if (owner_.failTemplate_) throw ESpreadsheetError("The template \"" + pathUtf8 + "\" does not exist");
    owner_.book_ = std::make_shared<RecordingBook>(owner_.sheetNames_);
    if (owner_.OnNewBook) owner_.OnNewBook(*owner_.book_);
    return owner_.book_;
  }
  void Show() override {}
  void Quit() override {}

 private:
  RecordingSpreadsheet& owner_;
};

RecordingSpreadsheet::RecordingSpreadsheet() : sheetNames_{"Принятые", "Доп исследования", "Лаборатория"} {
  SetSpreadsheetFactory([this]() -> std::shared_ptr<SpreadsheetApp> {
    ++starts_;
    if (failStart_) throw ESpreadsheetError("The spreadsheet application cannot be started");
    return std::make_shared<App>(*this);
  });
}

RecordingSpreadsheet::~RecordingSpreadsheet() {
  // The globals are released while this object still exists, because the application refers to it.
  // The factory is replaced for the same reason: the old one captured this.
  ExcelBook.reset();
  ExcelApp.reset();
  SetSpreadsheetFactory([] { return PrepareLibreOfficeApp(); });
}

RecordingBook& RecordingSpreadsheet::Book() const {
  if (!book_) {
    ADD_FAILURE() << "No workbook was made";
    static RecordingBook empty{{}};
    return empty;
  }
  return *book_;
}

}  // namespace lpu_test
