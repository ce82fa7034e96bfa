#include "LibreOffice.h"

std::shared_ptr<SpreadsheetApp> MakeLibreOfficeApp() {
  throw ESpreadsheetError("LibreOffice Calc is not available in this build");
}
