#pragma once
// The spreadsheet application on LibreOffice Calc. The only way in to the UNO code.
#include <memory>

#include "Spreadsheet.h"

std::shared_ptr<SpreadsheetApp> MakeLibreOfficeApp();
