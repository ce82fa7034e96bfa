/*
 * Switches only LC_CTYPE, and only when its codeset is not already UTF-8.
 */
#include "FileNameLocale.h"

#include <langinfo.h>

#include <clocale>
#include <string>

namespace {

bool CodesetIsUtf8() { return std::string(nl_langinfo(CODESET)) == "UTF-8"; }

}  // namespace

void UseUtf8FileNames() {
  if (CodesetIsUtf8()) return;
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string name = current ? current : "";
  // Cuts codeset and modifier: "ru_RU.KOI8-R" becomes "ru_RU", then "ru_RU.UTF-8" is tried.
  const std::string language = name.substr(0, name.find_first_of(".@"));
  if (!language.empty() && language != "C" && language != "POSIX" &&
      std::setlocale(LC_CTYPE, (language + ".UTF-8").c_str()) && CodesetIsUtf8())
    return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}
