#pragma once
// What the summary sheet needs of an open document: a sheet's texts, and its charts pointed
// at the rows written. For the office layer's own files only; remote calls, made by the
// caller through its session.
#include <optional>
#include <vector>

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/uno/Reference.hxx>

#include "OfficeText.h"
#include "Spreadsheet.h"

namespace office {

// Nothing when the document has no sheet of that name.
std::optional<std::vector<SheetText>> ReadSheetTexts(const Reference<css::sheet::XSpreadsheetDocument>& document,
                                                     const OUString& sheetName);

void PointSheetCharts(const Reference<css::sheet::XSpreadsheetDocument>& document, const ChartRows& rows);

}  // namespace office
