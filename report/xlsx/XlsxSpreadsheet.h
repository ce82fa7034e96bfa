#pragma once
// The office-free spreadsheet of the export: it fills the template's .xlsx form and stores
// .xlsx, behind the same interface as the office, so the fillers and the report run are shared.
#include <memory>
#include <string>

#include "Spreadsheet.h"

// NewWorkbookFromTemplate takes an .xlsx or .xltx package (see XlsxTemplateFor); StoreAs
// writes .xlsx only; Show is refused.
std::shared_ptr<SpreadsheetApp> MakeXlsxSpreadsheetApp();

// The .xlsx form of a template: an .xlsx/.xltx template is itself; the default template's
// form shipped beside it is used as it is; any other .xlt is converted once by the office and
// kept in the user's cache folder under its content's hash. Paths in UTF-8.
std::string XlsxTemplateFor(const std::string& templatePathUtf8);
