#pragma once
// One worksheet part of the template, and the writer that streams a sheet's rows into it:
// the template's own rows stay as they are, written cells go in among them in row order
// (a written cell replaces the template's cell at its place and takes over its format), and
// everything around the rows (columns, merged cells, print settings) is copied through.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DeflateWorker.h"
#include "Spreadsheet.h"
#include "ZipPackage.h"

namespace xlsx {

class StylesPart;

struct CellBounds {
  int top = 0, left = 0, bottom = 0, right = 0;  // 0: nothing yet
  void Add(int row, int column);
  std::string Reference() const;  // "B1:U105"; "A1" for an empty sheet
};

class SheetTemplate {
 public:
  // ESpreadsheetError naming the sheet (UTF-8) and the row where the part is not a worksheet
  // the writer can merge into: its rows and cells ascending, each once, within the limits.
  // The part is read as a stream: only what comes before the rows is kept, with where each row
  // and cell lies; the writer copies them from a reader of its own. Without a sheet name: a
  // worksheet part no sheet names, checked the same way since it is copied as it is.
  SheetTemplate(TemplatePackage& package, const TemplatePackage::Entry& part, std::optional<std::string> sheetName);

  struct Cell {
    int column = 0;
    int style = 0;
    std::size_t offset = 0, length = 0;  // the <c> element in the text
  };
  struct Row {
    int row = 0;
    int style = -1;  // the row's own format, -1 for none
    std::size_t offset = 0, length = 0;  // the whole <row> element
    std::size_t startTagLength = 0;
    bool selfClosed = false;
    std::string prefix;       // of the row's own name: "" or "x:"
    std::vector<Cell> cells;  // by column
    // The column ranges its spans attribute names ("2:5 8:9"); empty without one.
    std::vector<std::pair<int, int>> spans;
    bool Spans(int column) const;
  };

  const std::string& PartName() const { return partName_; }
  std::unique_ptr<PartReader> Reader() const { return std::make_unique<PartReader>(package_, part_); }
  const std::vector<Row>& Rows() const { return rows_; }
  int ColumnStyle(int column) const;  // 0 when the column has no format
  const CellBounds& Bounds() const { return bounds_; }
  // Whether a cell of the sheet holds a formula.
  bool HasFormulas() const { return hasFormulas_; }

  // The text before the rows and after them; the opening may get a new dimension and tab
  // selection.
  std::string Opening(const CellBounds& bounds, std::optional<bool> selected) const;
  std::size_t ClosingOffset() const { return dataEnd_; }  // what follows the rows starts there
  std::string ClosingPrefix() const { return selfClosedData_ ? "</" + mainPrefix_ + "sheetData>" : std::string(); }
  // What the main namespace is called in the cell data: "" or "x:".
  const std::string& MainPrefix() const { return mainPrefix_; }

 private:
  friend class SheetTemplateScan;
  // Names the sheet, or the part when no sheet names it.
  ESpreadsheetError Refusal(const std::string& what) const;
  const TemplatePackage& package_;
  TemplatePackage::Entry part_;
  std::string head_;  // the part up to the end of the <sheetData> tag
  std::string partName_;
  std::optional<std::string> sheetName_;
  std::string mainPrefix_;
  std::vector<Row> rows_;
  struct ColumnRange {
    int first = 0, last = 0, style = 0;
  };
  std::vector<ColumnRange> columns_;
  std::vector<int> columnStyles_;  // by column number
  CellBounds bounds_;
  bool hasFormulas_ = false;
  std::size_t dataStart_ = std::string::npos;  // the <sheetData> tag
  std::size_t dataStartLength_ = 0;
  std::size_t dataEnd_ = 0;                    // the </sheetData> tag, or the end of <sheetData/>
  bool selfClosedData_ = false;
  std::size_t dimension_ = std::string::npos, dimensionLength_ = 0;
  std::size_t sheetView_ = std::string::npos, sheetViewLength_ = 0;
};

// Writes one sheet. Cells may come in any order within the last rows written (a window of
// OpenRows rows); rows above that have gone out, compressed on the sheet's own thread.
class SheetWriter {
 public:
  static constexpr int OpenRows = 64;

  SheetWriter(const SheetTemplate& sheet, StylesPart& styles);
  SheetWriter(const SheetWriter&) = delete;
  SheetWriter& operator=(const SheetWriter&) = delete;

  // ESpreadsheetError for a row that has gone out already, or once finished.
  void Write(int row, int column, const CellValue& value);
  // Writes the rest of the template; idempotent.
  void Finish();
  // After Finish: the part, ready for the package.
  DeflatedPart Part(std::optional<bool> selected) const;

 private:
  struct Entry {
    int column;
    std::uint32_t offset, length;  // in the row's xml; length 0: the cell is emptied
  };
  struct OpenRow {
    std::string xml;  // its written cells, in the order written
    std::vector<Entry> entries;
  };
  using OpenRowMap = std::map<int, OpenRow>;

  OpenRow& RowFor(int row);
  const SheetTemplate::Row* TemplateRowAt(int row) const;
  int StyleAt(const SheetTemplate::Row* templateRow, int column) const;
  void WriteOutBefore(int row);
  void WriteOut(int row, OpenRow& cells);
  void CopyTemplateRowsBefore(int row);
  void Send();
  void CopyTemplate(std::size_t offset, std::size_t length);

  const SheetTemplate& sheet_;
  StylesPart& styles_;
  std::unique_ptr<PartReader> reader_;  // of the template's part, forward as the rows go out
  DeflateWorker worker_;
  std::string chunk_;
  OpenRowMap open_;
  std::vector<OpenRowMap::node_type> spareRows_;  // map nodes kept for reuse: no allocation a row
  int lastRowOut_ = 0;               // rows up to this one have gone out
  int highestRow_ = 0;
  int currentRow_ = 0;               // the row last written to, with its parts at hand
  OpenRow* current_ = nullptr;
  const SheetTemplate::Row* currentTemplate_ = nullptr;
  std::size_t nextTemplateRow_ = 0;  // the first template row not yet written out
  CellBounds bounds_;
  bool finished_ = false;
};

}  // namespace xlsx
