#pragma once
// One workbook of an instance: cells collected and written in blocks, on a thread of its
// own, while the caller goes on. For the office layer's own files only.
#include <memory>

#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/uno/Reference.hxx>

#include "OfficeSession.h"
#include "Spreadsheet.h"

namespace office {

std::shared_ptr<SpreadsheetBook> OpenBook(std::shared_ptr<OfficeSession> session,
                                          css::uno::Reference<css::sheet::XSpreadsheetDocument> document);
// Puts everything written on the sheet and shows the window; from then on writes go straight
// to the sheet the user sees.
void ShowBookWindow(SpreadsheetBook& book);

}  // namespace office
