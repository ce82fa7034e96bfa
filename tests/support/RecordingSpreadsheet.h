#pragma once
// A stand-in for the spreadsheet application that records what the report does to it.
//
//   lpu_test::RecordingSpreadsheet office;        // installed as the factory while it lives
//   RunReportSheets(fillers, '1', "any.xlt");
//   office.Book().Cells("Принятые")               // (row, column) -> value, UTF-8 sheet names
//
// Sheet names are given and kept in UTF-8; cell texts are the Windows-1251 bytes written.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Progress.h"
#include "Spreadsheet.h"

namespace lpu_test {

struct RecordedWrite {
  int row = 0;
  int column = 0;
  CellValue value;
};

using CellMap = std::map<std::pair<int, int>, CellValue>;

class RecordingBook : public SpreadsheetBook {
 public:
  explicit RecordingBook(std::set<std::string> sheetNamesUtf8);

  void ActivateSheet(const std::string& name) override;
  void WriteCell(int row, int column, const CellValue& value) override;
  void Flush() override;
  void StoreAs(const std::string& pathUtf8) override;

  // Every write to the sheet in order (a sheet never written gives an empty list).
  const std::vector<RecordedWrite>& Writes(const std::string& sheetUtf8) const;
  // The last value written to each cell of the sheet.
  CellMap Cells(const std::string& sheetUtf8) const;
  // Sheets activated, in order (UTF-8).
  const std::vector<std::string>& Activations() const { return activations_; }
  // Every operation in order: "activate <sheet>", "flush", "store <path>" (cell writes left out).
  const std::vector<std::string>& Operations() const { return operations_; }
  int Flushes() const { return flushes_; }
  // Writes made since the last flush (or activation, which flushes too).
  std::size_t Pending() const { return pending_; }

  // The next write after this many more fails with ESpreadsheetError.
  void FailAfterWrites(std::size_t writes) { failAfter_ = writes; }
  void FailFlush(bool fail) { failFlush_ = fail; }

 private:
  std::set<std::string> sheetNames_;
  std::string active_;
  std::map<std::string, std::vector<RecordedWrite>> writes_;
  std::vector<std::string> activations_;
  std::vector<std::string> operations_;
  int flushes_ = 0;
  std::size_t pending_ = 0;
  std::optional<std::size_t> failAfter_;
  bool failFlush_ = false;
};

// Installs itself with SetSpreadsheetFactory for its lifetime (the LibreOffice one afterwards,
// which is the default); every StartSpreadsheet gets a fresh application and workbook.
class RecordingSpreadsheet {
 public:
  RecordingSpreadsheet();
  ~RecordingSpreadsheet();
  RecordingSpreadsheet(const RecordingSpreadsheet&) = delete;
  RecordingSpreadsheet& operator=(const RecordingSpreadsheet&) = delete;

  // The sheets the next workbooks have; by default the template's three.
  void SetSheets(std::set<std::string> sheetNamesUtf8) { sheetNames_ = std::move(sheetNamesUtf8); }
  // The next StartSpreadsheet / NewWorkbookFromTemplate fails.
  void FailStart(bool fail) { failStart_ = fail; }
  void FailTemplate(bool fail) { failTemplate_ = fail; }
  // Applied to each new workbook before it is handed out.
  std::function<void(RecordingBook&)> OnNewBook;

  int Starts() const { return starts_; }
  const std::vector<std::string>& TemplatePaths() const { return templatePaths_; }
  // The last workbook made; fails the test when none was.
  RecordingBook& Book() const;
  bool HasBook() const { return static_cast<bool>(book_); }

 private:
  class App;
  std::set<std::string> sheetNames_;
  bool failStart_ = false;
  bool failTemplate_ = false;
  int starts_ = 0;
  std::vector<std::string> templatePaths_;
  std::shared_ptr<RecordingBook> book_;
};

// Records the calls a filler makes on the progress control.
class RecordingProgress : public ProgressIndicator {
 public:
  void SetVisible(bool visible) override { calls.push_back(visible ? "visible" : "hidden"); }
  void SetPosition(int position) override { calls.push_back("position " + std::to_string(position)); }
  void SetMax(int max) override { calls.push_back("max " + std::to_string(max)); }
  void SetMin(int min) override { calls.push_back("min " + std::to_string(min)); }
  void StepIt() override { calls.push_back("step"); }
  std::vector<std::string> calls;
};

}  // namespace lpu_test
