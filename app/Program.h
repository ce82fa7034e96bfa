#pragma once
// The program entry's work, callable from tests: make Form1, DMv, Form4 and Form20, run the
// message loop, destroy them and release the spreadsheet references. A QApplication must exist.
// SIGINT, SIGTERM and SIGHUP close the program as its close button does (StopSignalClose.h),
// provided they were blocked before any thread was made (BlockStopSignals, StopSignalMask.h).
#include <string>

// What tests may choose; the program itself runs with the defaults.
struct ProgramSetup {
  std::string settingsPathUtf8;   // empty: Reg.INI beside the executable
  std::string clientLibraryName;  // empty: the default client library
};

// The exit code: that of the message loop, or 1 when the objects could not be made.
int RunProgram(const ProgramSetup& setup = {});
