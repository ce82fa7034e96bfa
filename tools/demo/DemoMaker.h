#pragma once
// Makes the three demo databases and their Reg.INI.
#include <filesystem>
#include <string>
#include <vector>

#include "DemoData.h"
#include "DemoOptions.h"

struct MadeDatabase {
  std::filesystem::path file;
  demo::TableCounts counts;
  double seconds = 0;
};

struct MadeDemo {
  std::vector<MadeDatabase> databases;  // main, second, laboratory
  std::filesystem::path iniFile;
  std::filesystem::path iniBackup;  // the former Reg.INI, when it differed; empty otherwise
  TDate lastDay = 0;
  double seconds = 0;
};

// The databases are made under temporary names and put in place only when all three are
// complete, so a failure leaves the files that were there. Throws EDatabaseError or
// std::runtime_error with a text that says what failed.
MadeDemo MakeDemo(const DemoOptions& options, const std::filesystem::path& schemaFolder,
                  const std::filesystem::path& defaultIniFile);

// The part of a schema script before its keys and indexes, and the rest.
std::pair<std::string, std::string> SplitSchema(const std::string& script);
