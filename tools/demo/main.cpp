// lpu-demo-maker: the demo databases and their Reg.INI. See DemoUsage() for the options.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "DemoMaker.h"
#include "IBX.h"
#include "RowInserter.h"
#include "Settings.h"

namespace fs = std::filesystem;

namespace {

void Print(const MadeDemo& made, const DemoOptions& options) {
  std::printf("Demo databases made in %.1f s (seed %llu, %lld stays, data up to %s):\n", made.seconds,
              static_cast<unsigned long long>(options.seed), options.stays, IsoDateText(made.lastDay).c_str());
  for (const MadeDatabase& database : made.databases) {
    std::printf("  %s  (%.1f s)\n   ", database.file.c_str(), database.seconds);
    for (const demo::TableCount& count : database.counts) std::printf(" %s %lld", count.table.c_str(), count.rows);
    std::printf("\n");
  }
  std::printf("Settings: %s\n", made.iniFile.c_str());
  if (!made.iniBackup.empty()) std::printf("The former settings were kept in %s\n", made.iniBackup.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The engine takes file names in the locale's character set: non-ASCII folder names need a
  // UTF-8 one, so a plain "C" setting is widened to C.UTF-8.
  std::setlocale(LC_ALL, "");
  if (std::string(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
  DemoOptions options;
  try {
    options = ParseDemoOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EDemoUsage& error) {
    std::cerr << "lpu-demo-maker: " << error.what() << "\n" << DemoUsage();
    return 2;
  }
  if (options.help) {
    std::cout << DemoUsage();
    return 0;
  }
  try {
    const fs::path folder = ExecutableDirectory();
    const MadeDemo made = MakeDemo(options, folder / "schema", folder / "Reg.INI");
    Print(made, options);
  } catch (const std::exception& error) {
    std::cerr << "lpu-demo-maker: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
