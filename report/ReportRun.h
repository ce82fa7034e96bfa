#pragma once
// The part of a report run that the window and the export share: start the spreadsheet,
// make the workbook from the template, fill the three sheets, make "Принятые" active again.
#include <string>

#include "SheetFillers.h"

// The template beside the executable: its folder, one separator, "Отчёт ЛПУ.xlt" (UTF-8).
std::string TemplatePath(const std::string& executableDirUtf8);

void RunReportSheets(ReportFillers& fillers, char reportBasis, const std::string& templatePathUtf8);
