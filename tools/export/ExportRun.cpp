#include "ExportRun.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "DMod.h"
#include "Encoding.h"
#include "ExportOptions.h"
#include "Floors.h"
#include "Globals.h"
#include "ReportRun.h"
#include "ReportTimings.h"
#include "Settings.h"
#include "SheetFillers.h"
#include "StartUpConnections.h"
#include "Spreadsheet.h"
#include "StagingFolder.h"
#include "StderrProgress.h"
#include "StopSignals.h"
#include "Writers.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "lpu-report-export";

void PrintError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, ErrorTextUtf8(text).c_str());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program-wide data module for the time of the run; its destructor ends every
// transaction and detaches before the program exits.
class DataModuleScope {
 public:
  DataModuleScope() { DMv = &dm_; }
  ~DataModuleScope() { DMv = nullptr; }
  DataModuleScope(const DataModuleScope&) = delete;
  DataModuleScope& operator=(const DataModuleScope&) = delete;
  TDMv& Module() { return dm_; }

 private:
  TDMv dm_;
};

// Ends the office instance whatever way the run leaves.
class OfficeScope {
 public:
  OfficeScope() = default;
  ~OfficeScope() {
    try {
      QuitSpreadsheet();
    } catch (...) {
      // The instance's own destructor ends it; the run's error is the one to report.
    }
  }
  OfficeScope(const OfficeScope&) = delete;
  OfficeScope& operator=(const OfficeScope&) = delete;
};

// The connections of the program's start-up; with no one to ask, a failed one ends the run,
// and the message says which of them it was.
void ConnectDatabases(TDMv& dm) {
  try {
    ConnectConfiguredDatabases(dm);
  } catch (const EDatabaseError& error) {
    const struct {
      const TIBDatabase& database;
      const std::string& setting;
      const char* which;
      const char* key;
    } connections[] = {{dm.IBDatabase1, MainDbPath, "main", "DBPath"},
                       {dm.IBDatabase2, SecondDbPath, "second", "DBPath2"},
                       {dm.IBDatabase3, LabDbPath, "laboratory", "DBPath_Lab"}};
    for (const auto& connection : connections) {
      const bool attempted = &connection.setting == &MainDbPath || !connection.setting.empty();
      if (!attempted || connection.database.Connected()) continue;
      throw std::runtime_error(std::string("cannot connect the ") + connection.which + " database (" + connection.key +
                               " \"" + Utf8FromCp1251(connection.setting) + "\"): " + ErrorTextUtf8(error.what()));
    }
    throw;
  }
}

std::string SettingsPathOf(const ExportOptions& options) {
  const std::string path = options.settingsPath.value_or(DefaultSettingsPath());
  std::error_code error;
  if (!fs::is_regular_file(path, error)) throw std::runtime_error("no settings file \"" + path + "\"");
  return path;
}

long PeakResidentKilobytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void WriteTimings(const ExportOptions& options, const PhaseTimes& times) {
  if (!options.timingsPath) return;
  const bool toStderr = *options.timingsPath == "-";
  std::ofstream file;
  if (!toStderr) file.open(*options.timingsPath, std::ios::trunc);
  std::ostream& out = toStderr ? std::cerr : static_cast<std::ostream&>(file);
  for (int phase = 0; phase < report_timings::PhaseCount; ++phase) {
    const auto which = static_cast<report_timings::Phase>(phase);
    out << report_timings::PhaseName(which) << ' ' << report_timings::Seconds(which) << '\n';
    out << report_timings::CountLines(which);
  }
  for (const auto& [name, seconds] : times) out << name << ' ' << seconds << '\n';
  out << "peak_rss_kb " << PeakResidentKilobytes() << '\n';
}

// A folder as the output would only be refused at the final rename, after all the work.
void RefuseAFolderAsOutput(const std::string& outputPath) {
  std::error_code error;
  if (fs::is_directory(outputPath, error)) {
    throw std::runtime_error("--output: \"" + outputPath + "\" is a folder; name the file to write");
  }
}

// The staging folder known to the stop on signals for as long as it exists.
class RegisteredStaging {
 public:
  explicit RegisteredStaging(const fs::path& outputPath) : folder_(outputPath) {
    stop_signals::SetStagingFolder(folder_.Path());
  }
  ~RegisteredStaging() { stop_signals::ClearStagingFolder(); }
  RegisteredStaging(const RegisteredStaging&) = delete;
  RegisteredStaging& operator=(const RegisteredStaging&) = delete;
  const StagingFolder& Folder() const { return folder_; }

 private:
  StagingFolder folder_;
};

// Connects, fills the sheets and stores the workbook as `staged`; the office is ended and the
// databases detached when it returns.
void ReportInto(const ExportOptions& options, const fs::path& staged, const std::string& templatePath,
                PhaseTimes& times, std::chrono::steady_clock::time_point start) {
  DataModuleScope dataModule;
  TDMv& dm = dataModule.Module();
  dm.SetPassword(ReadPasswordFile(PasswordFilePath));
  ConnectDatabases(dm);
  PeriodFrom = options.from;
  PeriodTo = options.to;
  times.emplace_back("connect", SecondsSince(start));

  // A sheet the stored format cannot hold ends the run before its rows are lost.
  SheetRowLimit limit = RowLimitForFormat(OutputExtension(options.outputPath));
  if (options.rowLimit) limit.lastRow = *options.rowLimit;
  SetSheetRowLimit(limit);
  if (options.floors) {
    MeasureFloors(dm, options.reportBasis, templatePath, staged.string(), times);
    return;
  }

  StderrProgress progress(stderr, ::isatty(STDERR_FILENO) == 1);
  ReportFillers fillers(dm, progress);
  if (options.slowWay) {
    SetCellByCellWrites(true);
    fillers.SetLookupPerRow(true);
  }
  OfficeScope office;
  const auto reportStart = std::chrono::steady_clock::now();
  RunReportSheets(fillers, options.reportBasis, templatePath);
  times.emplace_back("report", SecondsSince(reportStart));
  progress.Finish();

  {
    const report_timings::ScopeTimer storing(report_timings::Phase::Storing);
    ExcelBook->StoreAs(staged.string());
  }

  const auto quitStart = std::chrono::steady_clock::now();
  QuitSpreadsheet();
  times.emplace_back("quit", SecondsSince(quitStart));
}

void ExportReport(const ExportOptions& options, PhaseTimes& times) {
  const auto start = std::chrono::steady_clock::now();
  RefuseAFolderAsOutput(options.outputPath);
  ReadSettingsFrom(SettingsPathOf(options));
  const ExportWriter writer = WriterFor(OutputExtension(options.outputPath), options.viaOffice);
  times.emplace_back(std::string("writer_") + WriterName(writer), 0);
  const std::string templatePath =
      UseWriter(writer, options.templatePath.value_or(TemplatePath(ExecutableDirectory())));

  RemoveAbandonedStagingFolders(fs::absolute(options.outputPath).parent_path());
  const RegisteredStaging staging(options.outputPath);
  const fs::path staged = staging.Folder().FileWithExtension(OutputExtension(options.outputPath));
  ReportInto(options, staged, templatePath, times, start);
  if (options.floors) return;

  if (!stop_signals::BeginCommit()) throw std::runtime_error("stopped");  // the stop's own exit follows
  std::error_code renameError;
  fs::rename(staged, options.outputPath, renameError);
  if (renameError) {
    throw std::runtime_error("cannot put the report in place as \"" + options.outputPath + "\": " +
                             renameError.message());
  }
  times.emplace_back("total", SecondsSince(start));
}

}  // namespace

std::string ErrorTextUtf8(const std::string& text) {
  return IsValidUtf8(text) ? text : Utf8FromCp1251(text);
}

int RunExport(const std::vector<std::string>& arguments) {
  ExportOptions options;
  try {
    options = ParseExportOptions(arguments);
  } catch (const EUsageError& error) {
    PrintError(error.what());
    std::fprintf(stderr, "Try \"%s --help\".\n", kProgram);
    return 2;
  }
  if (options.help) {
    std::fputs(ExportUsageText().c_str(), stdout);
    return 0;
  }
  PhaseTimes times;
  try {
    ExportReport(options, times);
  } catch (const std::exception& error) {
    PrintError(error.what());
    return 1;
  } catch (...) {
    PrintError("the report failed with an unknown error");
    return 1;
  }
  WriteTimings(options, times);
  return 0;
}
