#pragma once
// The office-free spreadsheet of the export: it fills the template's .xlsx form and stores
// .xlsx, behind the same interface as the office, so the fillers and the report run are shared.
#include <memory>
#include <string>

#include "Spreadsheet.h"

// NewWorkbookFromTemplate takes any template XlsxTemplateFor takes, and fills its .xlsx form.
// The sheets' rows go out as they come (a cell may come back to the last 64 rows of its
// sheet), so memory stays flat. StoreAs writes .xlsx only; Show is refused; Quit does nothing.
std::shared_ptr<SpreadsheetApp> MakeXlsxSpreadsheetApp();

// Reads an .xlsx template with every check NewWorkbookFromTemplate makes; ESpreadsheetError
// saying what is wrong with it.
void CheckXlsxTemplate(const std::string& xlsxPathUtf8);

// The .xlsx form of a template: an .xlsx/.xltx template is itself; an .xlt with the shipped
// template's content (SHA-256) is the .xlsx beside it when that is the shipped form; any other
// .xlt (or .xls) is converted once by the office, within two minutes, and kept as
// $XDG_CACHE_HOME (or ~/.cache)/lpu-report/templates/<SHA-256 of its content>.xlsx, checked
// each time it is taken (a damaged one is made again). Paths in UTF-8.
std::string XlsxTemplateFor(const std::string& templatePathUtf8);
