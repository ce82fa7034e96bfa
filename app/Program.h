#pragma once
// The program entry's work, callable from tests: make Form1, DMv, Form4 and Form20, run the
// message loop, destroy them and release the spreadsheet references. A QApplication must exist.
#include <string>

// Test-only: the name of the client library to load instead of the default one (used to show
// the fatal error of a missing client library). The program reads no other variable.
inline constexpr const char* ClientLibraryOverrideVariable = "LPU_TEST_CLIENT_LIBRARY";

struct ProgramSetup {
  std::string settingsPathUtf8;  // empty: Reg.INI beside the executable
};

// The exit code: that of the message loop, or 1 when the objects could not be made.
int RunProgram(const ProgramSetup& setup = {});
