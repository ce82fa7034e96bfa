/*
 * Reads the texts of one sheet of an open document and points its charts at freshly written rows.
 * Both functions find the sheet by name and treat a missing one as a normal case: no value from
 * the reader, no action for the charts. Rows and columns count from 1 on the caller's side and
 * from 0 in the office's calls, so they are shifted on the way in and out.
 */
#include "SheetCharts.h"

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XTableChart.hpp>
#include <com/sun/star/table/XTableCharts.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>

#include "Encoding.h"

namespace office {

namespace {

Reference<css::sheet::XSpreadsheet> SheetNamed(const Reference<css::sheet::XSpreadsheetDocument>& document,
                                               const OUString& name) {
  const Reference<css::sheet::XSpreadsheets> sheets = document->getSheets();
  Reference<css::sheet::XSpreadsheet> sheet;
  if (sheets->hasByName(name)) sheet.set(sheets->getByName(name), UNO_QUERY_THROW);
  return sheet;
}

}  // namespace

std::optional<std::vector<SheetText>> ReadSheetTexts(const Reference<css::sheet::XSpreadsheetDocument>& document,
                                                     const OUString& sheetName) {
  const Reference<css::sheet::XSpreadsheet> sheet = SheetNamed(document, sheetName);
  if (!sheet.is()) return std::nullopt;
  // From A1 to the end of what the sheet uses, in one call.
  const Reference<css::sheet::XSheetCellCursor> cursor = sheet->createCursor();
  // With false the cursor shrinks to the last used cell instead of growing to it; its end column
  // and row then bound the block read from A1.
  Reference<css::sheet::XUsedAreaCursor>(cursor, UNO_QUERY_THROW)->gotoEndOfUsedArea(false);
  const css::table::CellRangeAddress end =
      Reference<css::sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
  const Reference<css::sheet::XCellRangeData> data(sheet->getCellRangeByPosition(0, 0, end.EndColumn, end.EndRow),
                                                   UNO_QUERY_THROW);
  const uno::Sequence<uno::Sequence<uno::Any>> rows = data->getDataArray();
  std::vector<SheetText> texts;
  for (sal_Int32 r = 0; r < rows.getLength(); ++r) {
    for (sal_Int32 c = 0; c < rows[r].getLength(); ++c) {
      OUString text;
      // The extraction succeeds for strings alone, so cells holding numbers are passed over, as
      // are empty ones.
      if ((rows[r][c] >>= text) && !text.isEmpty()) texts.push_back({r + 1, c + 1, Cp1251FromUtf8(Utf8(text))});
    }
  }
  return texts;
}

// A chart over the two columns, whatever rows it showed, is given the rows written; its first
// column stays its categories.
void PointSheetCharts(const Reference<css::sheet::XSpreadsheetDocument>& document, const ChartRows& rows) {
  const Reference<css::sheet::XSpreadsheet> sheet = SheetNamed(document, FromCp1251(rows.sheet));
  if (!sheet.is()) return;
  const sal_Int16 index = Reference<css::sheet::XCellRangeAddressable>(sheet, UNO_QUERY_THROW)->getRangeAddress().Sheet;
  const Reference<css::table::XTableCharts> charts =
      Reference<css::table::XTableChartsSupplier>(sheet, UNO_QUERY_THROW)->getCharts();
  const Reference<css::container::XIndexAccess> all(charts, UNO_QUERY_THROW);
  const sal_Int32 nameColumn = rows.nameColumn - 1, countColumn = rows.countColumn - 1;
  for (sal_Int32 i = 0; i < all->getCount(); ++i) {
    const Reference<css::table::XTableChart> chart(all->getByIndex(i), UNO_QUERY_THROW);
    bool ours = false;
    // One overlapping range is enough. With names in column 2 and counts in column 3 (1 and 2 from
    // zero), a range over zero-based columns 2 to 5 matches, and one that starts at 3 does not.
    for (const css::table::CellRangeAddress& range : chart->getRanges())
      ours = ours || (range.Sheet == index && range.StartColumn <= countColumn && range.EndColumn >= nameColumn);
    if (!ours) continue;
    // With no rows written, lastRow lies before firstRow; the chart then gets the single first
    // row, since a range cannot be empty. Otherwise rows 5 to 9 become 4 to 8.
    const sal_Int32 lastRow = rows.lastRow >= rows.firstRow ? rows.lastRow : rows.firstRow;
    const css::table::CellRangeAddress shown(index, nameColumn, rows.firstRow - 1, countColumn, lastRow - 1);
    // The range starts at the first data row, so no row of it may be taken as headings, while its
    // first column holds the category names.
    chart->setHasColumnHeaders(false);
    chart->setHasRowHeaders(true);
    chart->setRanges(uno::Sequence<css::table::CellRangeAddress>(&shown, 1));
  }
}

}  // namespace office
