#include "ExportRun.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "CellText.h"
#include "ConnectionAdvice.h"
#include "DMod.h"
#include "Encoding.h"
#include "ExportOptions.h"
#include "Floors.h"
#include "Globals.h"
#include "ReportRun.h"
#include "ReportTimings.h"
#include "Say.h"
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

// A text past what a cell holds is cut and the run goes on: one warning a cell says where.
class CutCellWarnings {
 public:
  CutCellWarnings() {
    SetCutCellObserver([](const CutCell& cut) {
      const std::string text = say::Format(
          LPU_TEXT("export",
                   "warning: sheet \"%1\", row %2, column %3: a text of %4 characters is cut to the %5 a cell holds"),
          {cut.sheet, std::to_string(cut.row), std::to_string(cut.column), std::to_string(cut.length),
           std::to_string(MaxCellCharacters)});
      std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    });
  }
  ~CutCellWarnings() { SetCutCellObserver({}); }
  CutCellWarnings(const CutCellWarnings&) = delete;
  CutCellWarnings& operator=(const CutCellWarnings&) = delete;
};

// The three connections as the settings name them.
struct NamedConnection {
  TIBDatabase& database;
  const std::string& setting;  // Windows-1251
  say::Text named;  // %1 the key, %2 the name
  const char* key;
  std::string Named() const { return say::Format(named, {key, SettingInFileCharacters(setting)}); }
};

std::array<NamedConnection, 3> Connections(TDMv& dm) {
  return {{{dm.IBDatabase1, MainDbPath, LPU_TEXT("export", "the main database (%1 \"%2\")"), "DBPath"},
           {dm.IBDatabase2, SecondDbPath, LPU_TEXT("export", "the second database (%1 \"%2\")"), "DBPath2"},
           {dm.IBDatabase3, LabDbPath, LPU_TEXT("export", "the laboratory database (%1 \"%2\")"), "DBPath_Lab"}}};
}

// The connections of the program's start-up; with no one to ask, a failed one ends the run,
// and the message says which of them it was.
void ConnectDatabases(TDMv& dm) {
  try {
    ConnectConfiguredDatabases(dm);
  } catch (const EDatabaseError& error) {
    for (const NamedConnection& connection : Connections(dm)) {
      const bool attempted = &connection.setting == &MainDbPath || !connection.setting.empty();
      if (!attempted || connection.database.Connected()) continue;
      throw std::runtime_error(
          say::Format(LPU_TEXT("export", "cannot connect %1: %2"), {connection.Named(), ErrorTextUtf8(error.what())}));
    }
    throw;
  }
}

// Fills the sheets; a lost connection or a missing table says which database it was.
void RunSheetsNamingALostConnection(TDMv& dm, ReportFillers& fillers, char reportBasis, const std::string& templatePath) {
  try {
    RunReportSheets(fillers, reportBasis, templatePath);
  } catch (const EIBInterBaseError& error) {
    // A server that stopped answering holds every connection on it: the run is failing and
    // has nothing to commit, so its end waits on none of them.
    if (dynamic_cast<const EIBServerNoAnswer*>(&error)) {
      for (TIBDatabase* database : {&dm.IBDatabase1, &dm.IBDatabase2, &dm.IBDatabase3})
        database->CancelOperation(TIBDatabase::Cancel::Abort);
    }
    const std::string named = DatabaseErrorAdvice(dm, error);
    if (named.empty()) throw;
    throw std::runtime_error(ErrorTextUtf8(named));
  }
}

std::string SettingsPathOf(const ExportOptions& options) {
  const std::string path = options.settingsPath.value_or(DefaultSettingsPath());
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    // A FIFO would hold the reading until someone writes to it.
    if (fs::exists(path, error))
      throw std::runtime_error(
          say::Format(LPU_TEXT("export", "the settings file \"%1\" is not a regular file"), {path}));
    throw std::runtime_error(say::Format(LPU_TEXT("export", "no settings file \"%1\""), {path}));
  }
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
    throw std::runtime_error(
        say::Format(LPU_TEXT("export", "--output: \"%1\" is a folder; name the file to write"), {outputPath}));
  }
}

// The report replaces the output by a rename at the very end: an output that must not or cannot
// be replaced is refused before the work. A read-only file is kept, whoever runs the export; in
// a sticky folder (/tmp) only the file's owner, the folder's owner or root may replace a file.
void RefuseAnOutputThatCannotBeReplaced(const std::string& outputPath) {
  struct stat file {};
  if (::lstat(outputPath.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return;
  if ((file.st_mode & 0222) == 0) {
    throw std::runtime_error(say::Format(
        LPU_TEXT("export", "--output: \"%1\" exists and is read-only, so it is not replaced; make it writable "
                           "(chmod u+w) or choose another file"),
        {outputPath}));
  }
  const fs::path folder = fs::absolute(outputPath).parent_path();
  struct stat parent {};
  const uid_t user = ::geteuid();
  if (::stat(folder.c_str(), &parent) == 0 && (parent.st_mode & S_ISVTX) != 0 && user != 0 && user != file.st_uid &&
      user != parent.st_uid) {
    throw std::runtime_error(say::Format(
        LPU_TEXT("export", "--output: \"%1\" belongs to another user, and in the folder \"%2\" only a file's "
                           "owner may replace it; choose another file"),
        {outputPath, folder.string()}));
  }
}

std::string Megabytes(unsigned long long bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// After a failed write: the text saying the output's disk is full, when it is (little room
// left, or not even a probe of 1 MB fits beside the staged file).
std::optional<std::string> FullDiskText(const fs::path& folder, const fs::path& staging) {
  constexpr unsigned long long kLittle = 64ull << 20;
  struct statvfs disk {};
  if (::statvfs(folder.c_str(), &disk) != 0) return std::nullopt;
  const unsigned long long available = static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
  bool full = available < kLittle;
  if (!full) {
    const fs::path probe = staging / "space.probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      full = ::posix_fallocate(fd, 0, 1 << 20) == ENOSPC;
      ::close(fd);
      ::unlink(probe.c_str());
    }
  }
  if (!full) return std::nullopt;
  return say::Format(LPU_TEXT("export", "there is no space left on the disk of the folder \"%1\" (%2 MB free): the "
                                        "report was not written; free some space or choose another folder"),
                     {folder.string(), Megabytes(available)});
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
  for (TIBDatabase* database : {&dm.IBDatabase1, &dm.IBDatabase2, &dm.IBDatabase3})
    database->SetServerWait(std::chrono::seconds(options.serverWaitSeconds));
  ConnectDatabases(dm);
  PeriodFrom = options.from.value_or(0);
  PeriodTo = options.to.value_or(0);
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
  const CutCellWarnings cutCells;
  const auto reportStart = std::chrono::steady_clock::now();
  RunSheetsNamingALostConnection(dm, fillers, options.reportBasis, templatePath);
  times.emplace_back("report", SecondsSince(reportStart));
  progress.Finish();

  try {
    const report_timings::ScopeTimer storing(report_timings::Phase::Storing);
    ExcelBook->StoreAs(staged.string());
  } catch (const ESpreadsheetError&) {
    // The writers' own texts name the hidden staging file and not the cause.
    const fs::path folder = staged.parent_path();
    if (const std::optional<std::string> full = FullDiskText(folder.parent_path(), folder)) {
      throw std::runtime_error(*full);
    }
    throw;
  }

  const auto quitStart = std::chrono::steady_clock::now();
  QuitSpreadsheet();
  times.emplace_back("quit", SecondsSince(quitStart));
}

void ExportReport(const ExportOptions& options, PhaseTimes& times) {
  const auto start = std::chrono::steady_clock::now();
  RefuseAFolderAsOutput(options.outputPath);
  RefuseAnOutputThatCannotBeReplaced(options.outputPath);
  ReadSettingsFrom(SettingsPathOf(options));
  RefuseTheSameDatabaseTwice();
  const ExportWriter writer = WriterFor(OutputExtension(options.outputPath), options.viaOffice);
  times.emplace_back(std::string("writer_") + WriterName(writer), 0);
  const std::string templatePath =
      UseWriter(writer, options.templatePath.value_or(TemplatePath(ExecutableDirectory())));

  RemoveAbandonedStagingFolders(fs::absolute(options.outputPath).parent_path());
  const RegisteredStaging staging(options.outputPath);
  const fs::path staged = staging.Folder().FileWithExtension(OutputExtension(options.outputPath));
  ReportInto(options, staged, templatePath, times, start);
  if (options.floors) return;

  stop_signals::BeginCommit();
  std::error_code renameError;
  fs::rename(staged, options.outputPath, renameError);
  if (renameError) {
    throw std::runtime_error(say::Format(LPU_TEXT("export", "cannot put the report in place as \"%1\": %2"),
                                         {options.outputPath, renameError.message()}));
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
    std::fprintf(stderr, "%s\n", say::Format(LPU_TEXT("export", "Try \"%1 --help\"."), {kProgram}).c_str());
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
    PrintError(say::Tr(LPU_TEXT("export", "the report failed with an unknown error")));
    return 1;
  }
  WriteTimings(options, times);
  return 0;
}
