#include <clocale>
#include <string>
#include <vector>

#include "ExportRun.h"
#include "FileNameLocale.h"
#include "StopSignals.h"
#include "Translations.h"

int main(int argc, char** argv) {
  stop_signals::TakeOver();
  // Non-ASCII database and file paths need the user's UTF-8 locale.
  std::setlocale(LC_ALL, "");
  UseUtf8FileNames();
  InstallTranslations();
  return RunExport(std::vector<std::string>(argv + 1, argv + argc));
}
