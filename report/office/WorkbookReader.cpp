/*
 * Opens a stored workbook hidden and read-only in the office and copies its filled cells into
 * plain structures that outlive the document. ReadStoredWorkbook checks the path, then loads,
 * reads and closes inside one session call; ReadDocumentCells does the reading alone and so also
 * suits a document that is already open. Every sheet of a document shares one cache of number
 * format codes. The lookups at the end work on the copied data and need no office.
 */
#include "WorkbookReader.h"

#include <algorithm>
#include <map>
#include <utility>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include "DocumentReader.h"
#include "OfficeSession.h"
#include "OfficeText.h"
#include "Say.h"


namespace office {

namespace {

// Remembers the format code for each key, since many cells share a few formats and asking the
// office costs a call each time. Keys belong to one document, so an instance must not be used for
// another.
class FormatCodes {
 public:
  explicit FormatCodes(const Reference<css::sheet::XSpreadsheetDocument>& document)
      : formats_(Reference<css::util::XNumberFormatsSupplier>(document, UNO_QUERY_THROW)->getNumberFormats()) {}
  std::string Of(sal_Int32 key) {
    auto known = codes_.find(key);
    if (known == codes_.end()) {
      OUString code;
      formats_->getByKey(key)->getPropertyValue("FormatString") >>= code;
      known = codes_.emplace(key, Utf8(code)).first;
    }
    return known->second;
  }

 private:
  Reference<css::util::XNumberFormats> formats_;
  std::map<sal_Int32, std::string> codes_;
};

// Fetches the values block by block, and goes to single cells just for numbers. Text cells get no
// numberFormat, and number stays 0 for them.
WorkbookSheet ReadSheet(const Reference<css::sheet::XSpreadsheet>& sheet, FormatCodes& formats) {
  WorkbookSheet result;
  result.name = Utf8(Reference<css::container::XNamed>(sheet, UNO_QUERY_THROW)->getName());
  const Reference<css::sheet::XCellRangesQuery> query(sheet, UNO_QUERY_THROW);
  // Cells that carry formatting alone match none of these flags and are left out. A formula cell
  // is included and read by its result.
  const auto filled = query->queryContentCells(css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                                               css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA);
  for (const css::table::CellRangeAddress& a : filled->getRangeAddresses()) {
    const Reference<css::sheet::XCellRangeData> range(
        sheet->getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow), UNO_QUERY_THROW);
    const uno::Sequence<uno::Sequence<uno::Any>> data = range->getDataArray();
    for (sal_Int32 r = 0; r < data.getLength(); ++r) {
      for (sal_Int32 c = 0; c < data[r].getLength(); ++c) {
        WorkbookCell read;
        read.row = a.StartRow + r + 1;
        read.column = a.StartColumn + c + 1;
        OUString text;
        // The data array holds a string or a double for a cell, so a failed string extraction
        // marks a number. A formula that yields text therefore counts as text.
        read.isText = data[r][c] >>= text;
        if (read.isText) {
          read.text = Utf8(text);
        } else {
          // A number: what the cell shows, and its format, need the cell itself.
          data[r][c] >>= read.number;
          const Reference<css::table::XCell> cell = sheet->getCellByPosition(read.column - 1, read.row - 1);
          read.text = Utf8(Reference<css::text::XTextRange>(cell, UNO_QUERY_THROW)->getString());
          sal_Int32 key = 0;
          Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW)->getPropertyValue("NumberFormat") >>= key;
          read.numberFormat = formats.Of(key);
        }
        result.cells.push_back(std::move(read));
      }
    }
  }
  // The office gives rectangles, not rows: A1:A2 followed by B1:B2 arrives as A1, A2, B1, B2 and
  // has to become A1, B1, A2, B2.
  std::sort(result.cells.begin(), result.cells.end(), [](const WorkbookCell& a, const WorkbookCell& b) {
    return std::pair(a.row, a.column) < std::pair(b.row, b.column);
  });
  return result;
}

}  // namespace

WorkbookCells ReadDocumentCells(const Reference<css::sheet::XSpreadsheetDocument>& document) {
  FormatCodes formats(document);
  WorkbookCells cells;
  const Reference<css::container::XIndexAccess> sheets(document->getSheets(), UNO_QUERY_THROW);
  for (sal_Int32 i = 0; i < sheets->getCount(); ++i)
    cells.sheets.push_back(ReadSheet(Reference<css::sheet::XSpreadsheet>(sheets->getByIndex(i), UNO_QUERY_THROW), formats));
  return cells;
}

WorkbookCells ReadStoredWorkbook(OfficeSession& session, const std::string& pathUtf8) {
  // Done before the session is called, so a wrong path is reported without the office being asked
  // to load it.
  CheckReadableFile(pathUtf8, FileKind::Workbook);
  const OUString url = FileUrlOf(pathUtf8);
  return session.Call(say::Format(LPU_TEXT("office", "Reading the workbook \"%1\""), {pathUtf8}), [&] {
    // Hidden keeps a window from appearing; ReadOnly keeps the stored file from being opened for
    // change.
    const Reference<css::lang::XComponent> component = session.Desktop()->loadComponentFromURL(
        url, "_blank", 0, Properties({{"Hidden", uno::Any(true)}, {"ReadOnly", uno::Any(true)}}));
    // UNO_QUERY gives a null reference instead of throwing, so a failed load reaches the clear
    // message below, and the closer has nothing to close.
    const Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
    // Closed whatever the reading does.
    struct Closer {
      // Runs on return and on exceptions alike. Its own errors are swallowed because an exception
      // leaving a destructor would end the process. close(true) hands the closing over to whoever
      // objects to it.
      Reference<css::util::XCloseable> document;
      ~Closer() {
        try {
          if (document.is()) document->close(true);
        } catch (const uno::Exception&) {
        }
      }
    } closer{closeable};
    const Reference<css::sheet::XSpreadsheetDocument> document(component, UNO_QUERY);
    if (!document.is())
      throw ESpreadsheetError(
          say::Format(LPU_TEXT("office", "LibreOffice cannot open \"%1\" as a spreadsheet"), {pathUtf8}));
    return ReadDocumentCells(document);
  });
}

}  // namespace office

// A linear search with row and column from 1. The pointer leads into cells, so it lasts until that
// vector changes or goes; null means the cell was empty.
const WorkbookCell* WorkbookSheet::Find(int row, int column) const {
  for (const WorkbookCell& cell : cells)
    if (cell.row == row && cell.column == column) return &cell;
  return nullptr;
}

const WorkbookSheet* WorkbookCells::Sheet(const std::string& nameUtf8) const {
  for (const WorkbookSheet& sheet : sheets)
    if (sheet.name == nameUtf8) return &sheet;
  return nullptr;
}

WorkbookCells ReadWorkbookCells(SpreadsheetApp& app, const std::string& pathUtf8) {
  return office::ReadStoredWorkbook(office::SessionOf(app), pathUtf8);
}

WorkbookCells ReadWorkbookCells(const std::string& pathUtf8) {
  return ReadWorkbookCells(*SharedLibreOfficeApp(), pathUtf8);
}
