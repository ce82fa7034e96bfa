#pragma once
// The export's whole run, from the command line to the exit status.
#include <string>
#include <vector>

// 0 done, 1 the report failed, 2 a wrong command line; messages on standard error.
int RunExport(const std::vector<std::string>& arguments);

// The text of an error for standard error: database and spreadsheet texts are Windows-1251,
// the program's own are UTF-8.
std::string ErrorTextUtf8(const std::string& text);
