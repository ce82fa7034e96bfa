#pragma once
// What the sheets of an open document hold. For the office layer's own files only.
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/uno/Reference.hxx>

#include "WorkbookReader.h"

namespace office {

// Remote calls: the caller makes them through its session.
WorkbookCells ReadDocumentCells(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& document);

}  // namespace office
