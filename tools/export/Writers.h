#pragma once
// Which spreadsheet writes the export's file: .xlsx by the program's own writer, which fills
// the template's .xlsx form without an office; .ods, .xls, and .xlsx with --via-office, by
// LibreOffice. Every office started is known to the stop on signals.
#include <string>

enum class ExportWriter { Office, OfficeFreeXlsx };

ExportWriter WriterFor(const std::string& extension, bool viaOffice);
const char* WriterName(ExportWriter writer);  // "office", "xlsx"

// Sets the spreadsheet factory for the run; returns the template path the run loads (the
// .xlsx form of the template for the office-free writer).
std::string UseWriter(ExportWriter writer, const std::string& templatePathUtf8);
