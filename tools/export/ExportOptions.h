#pragma once
// The command line of lpu-report-export.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DateText.h"

// A command line the program cannot run with; exit status 2.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExportOptions {
  bool help = false;
  char reportBasis = '1';  // '1' admission, '2' discharge
  // Given: day 0 (30.12.1899) is a day like any other here.
  std::optional<TDate> from;
  std::optional<TDate> to;
  std::string outputPath;                    // UTF-8, as given
  std::optional<std::string> settingsPath;   // default: Reg.INI beside the executable
  std::optional<std::string> templatePath;   // default: the template beside the executable
  bool viaOffice = false;                    // .xlsx through the office too
  int serverWaitSeconds = 600;               // how long one call waits for a database's answer
  // Hidden, for scripts/bench only.
  std::optional<std::string> timingsPath;    // phase timings as "name seconds" lines; "-" is stderr
  bool slowWay = false;                      // one call per cell and a statement per look-up
  bool floors = false;                       // measure the floors of the report instead
  // Hidden, for tests: a sheet's last row, lower than the format's, so a test needs few rows.
  std::optional<int> rowLimit;
};

// Throws EUsageError with a text that says what is wrong.
ExportOptions ParseExportOptions(const std::vector<std::string>& arguments);

// The lower-case extension of the output file (".xlsx", ".ods", ".xls").
std::string OutputExtension(const std::string& path);

std::string ExportUsageText();
