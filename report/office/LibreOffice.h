#pragma once
// The spreadsheet application on LibreOffice Calc. The only way in to the UNO code.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Spreadsheet.h"
#include "WorkbookReader.h"  // reading workbooks back, for tests and the export

// A new office instance of the program's own (own process group, own profile), connected.
std::shared_ptr<SpreadsheetApp> MakeLibreOfficeApp();
// The same, made at once and started by its Start() (or the first call that needs it), so
// that the start may run on another thread. An office that is not installed is refused here.
// The program's factory makes these.
std::shared_ptr<SpreadsheetApp> PrepareLibreOfficeApp();

// The program that is started; LibreOffice's soffice by default. Tests point it elsewhere.
void SetOfficeProgram(const std::string& path);
std::string OfficeProgram();

// How long the office may take to answer before it is ended as hung and the call raises
// ESpreadsheetError saying it stopped answering and what it was doing. Tests lower them.
struct OfficeTimeLimits {
  std::chrono::milliseconds start{60000};   // from the start until it takes calls
  std::chrono::milliseconds call{60000};    // each other call: a template load, a block write, a sheet change
  std::chrono::milliseconds store{300000};  // storing a workbook (4 million cells take it about 20 s)
};
void SetOfficeTimeLimits(const OfficeTimeLimits& limits);
OfficeTimeLimits CurrentOfficeTimeLimits();

// Whether a block's columns that hold only texts the office cannot read as a value carry the
// Text format while those texts land (then their own format again). On by default; the tests
// and the benchmark compare with it off.
void SetPlainTextColumnsAsText(bool on);

// Ends every office instance of this program that is not the user's (not shown) at once,
// by SIGKILL to its process group. Async-signal-safe: a signal handler or a watcher thread
// may call it. The calls waiting on those instances then raise ESpreadsheetError, and each
// instance's watcher removes its profile once this program has gone.
void KillAllOfficeInstances() noexcept;

// The process group of an instance from MakeLibreOfficeApp (its id is the first process's
// id), or 0 before it has started and once it has ended. 0 for anything else.
pid_t OfficeProcessGroup(const SpreadsheetApp& app);
// The name (Windows-1251) of the workbook's active sheet, as its window would show it.
std::string ActiveSheetName(SpreadsheetBook& book);

// One instance shared by a whole test binary or tool run: started on first use, started
// again after it has ended, ended at program exit.
std::shared_ptr<SpreadsheetApp> SharedLibreOfficeApp();
