/*
 * Turns the report exporter's command line into an ExportOptions and holds its usage text.
 * ParseExportOptions sorts each argument into a flag, an option with a value or a mistake, and
 * passes the first two to ApplyFlag or Apply, which call the small parsers above them. What the
 * line as a whole must contain is checked after the last argument. Mistakes are thrown as
 * EUsageError with a text that has gone through the say functions.
 */
#include "ExportOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "Say.h"

namespace {

// Empty text does not count as digits, so the callers can go on to std::stoi without meeting its
// exception for text that holds no number. The unsigned char parameter keeps bytes above 127
// within the range std::isdigit accepts.
bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The shape is checked before any conversion: "2026-1-05" has nine characters and is refused. Text
// of the wrong shape goes on as year, month and day 0, so it ends in the same error as a day that
// does not exist, such as 2026-02-30.
TDate ParseIsoDate(const std::string& option, const std::string& text) {
  const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' && IsDigits(text.substr(0, 4)) &&
                      IsDigits(text.substr(5, 2)) && IsDigits(text.substr(8, 2));
  const int year = shaped ? std::stoi(text.substr(0, 4)) : 0;
  const int month = shaped ? std::stoi(text.substr(5, 2)) : 0;
  const int day = shaped ? std::stoi(text.substr(8, 2)) : 0;
  const TDate date = EncodeDate(year, month, day);
  // EncodeDate gives 0 for a day that does not exist, and for 30.12.1899, which does.
  const bool dayZero = year == 1899 && month == 12 && day == 30;
  if (date == 0 && !dayZero)
    throw EUsageError(
        say::Format(LPU_TEXT("export", "%1: \"%2\" is not a date of the form YYYY-MM-DD"), {option, text}));
  return date;
}

// The words must match exactly, capitals included.
char ParseBasis(const std::string& text) {
  if (text == "admission") return '1';
  if (text == "discharge") return '2';
  throw EUsageError(say::Format(LPU_TEXT("export", "--basis: \"%1\" is neither admission nor discharge"), {text}));
}

int ParseRowLimit(const std::string& text) {
  // At most seven digits keep std::stoi within an int: 9999999 fits, while a much longer number
  // would make it throw std::out_of_range. Anything refused here becomes 0 and fails the next
  // check, just as a typed 0 does.
  const int limit = IsDigits(text) && text.size() <= 7 ? std::stoi(text) : 0;
  if (limit < 1) throw EUsageError(say::Format(LPU_TEXT("export", "--row-limit: \"%1\" is not a row number"), {text}));
  return limit;
}

// A day at most: a bound of years is no bound.
int ParseServerWait(const std::string& text) {
  // Five digits are enough for 86400 and cannot overflow; 99999 still gets through here and is
  // stopped by the upper bound below.
  const int seconds = IsDigits(text) && text.size() <= 5 ? std::stoi(text) : 0;
  if (seconds < 1 || seconds > 86400)
    throw EUsageError(
        say::Format(LPU_TEXT("export", "--server-wait: \"%1\" is not a number of seconds from 1 to 86400"), {text}));
  return seconds;
}

// Each name here needs its branch in Apply, which ignores names it does not know.
constexpr std::array kValueOptions{"--basis",    "--from",     "--to",        "--output",   "--settings",
                                   "--template", "--timings", "--row-limit", "--server-wait"};
// These stand alone, without a value, and are handled in ApplyFlag.
constexpr std::array kFlagOptions{"--help", "-h", "--slow-way", "--floors", "--via-office"};

// Takes arrays of different lengths. Because name is a string_view, the comparison goes by
// characters and not by the addresses of the literals.
bool Among(const auto& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A repeated option is parsed each time and the last value stays, but an earlier wrong value still
// ends the run.
void Apply(ExportOptions& options, const std::string& name, const std::string& value) {
  if (name == "--basis") options.reportBasis = ParseBasis(value);
  else if (name == "--from") options.from = ParseIsoDate(name, value);
  else if (name == "--to") options.to = ParseIsoDate(name, value);
  else if (name == "--output") options.outputPath = value;
  else if (name == "--settings") options.settingsPath = value;
  else if (name == "--template") options.templatePath = value;
  else if (name == "--timings") options.timingsPath = value;
  else if (name == "--row-limit") options.rowLimit = ParseRowLimit(value);
  else if (name == "--server-wait") options.serverWaitSeconds = ParseServerWait(value);
}

void ApplyFlag(ExportOptions& options, const std::string& name) {
  if (name == "--help" || name == "-h") options.help = true;
  else if (name == "--slow-way") options.slowWay = true;
  else if (name == "--floors") options.floors = true;
  else if (name == "--via-office") options.viaOffice = true;
}

}  // namespace

// The result keeps its dot and is in lower case: "Report.XLSX" gives ".xlsx" and "a.b.ods" gives
// ".ods". A name without an extension gives an empty text, which ParseExportOptions refuses.
std::string OutputExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

ExportOptions ParseExportOptions(const std::vector<std::string>& arguments) {
  ExportOptions options;
  // Kept apart from reportBasis, because the check at the end asks whether --basis was given and
  // not what the field holds.
  bool basisGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const std::size_t equals = argument.find('=');
    // Only an argument that begins with "--" is divided at its first '=': "--to=2026-01-05" gives
    // the name "--to", while "-h=1" stays whole and is refused as unknown.
    const bool glued = argument.starts_with("--") && equals != std::string::npos;
    const std::string name = glued ? argument.substr(0, equals) : argument;
    // A flag takes no value, so "--help=1" passes this branch by, is not among the value options
    // either and ends as an unknown option.
    if (Among(kFlagOptions, name) && !glued) {
      ApplyFlag(options, name);
    } else if (Among(kValueOptions, name)) {
      std::string value;
      if (glued) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // Moving i on here keeps the value from being read as an argument of its own. It is taken
        // whatever it begins with, so a forgotten value swallows the option after it.
        value = arguments[++i];
      } else {
        throw EUsageError(say::Format(LPU_TEXT("export", "%1 needs a value"), {name}));
      }
      // Catches both "--output=" and an empty argument after the name.
      if (value.empty()) throw EUsageError(say::Format(LPU_TEXT("export", "%1 needs a value"), {name}));
      Apply(options, name, value);
      basisGiven = basisGiven || name == "--basis";
    } else if (argument.starts_with("-")) {
      throw EUsageError(say::Format(LPU_TEXT("export", "unknown option \"%1\""), {argument}));
    } else {
      throw EUsageError(say::Format(LPU_TEXT("export", "unexpected argument \"%1\""), {argument}));
    }
  }
  // Help lifts the demand for the required options, but only after the whole line was read: an
  // unknown option beside --help is still an error.
  if (options.help) return options;
  if (!basisGiven) throw EUsageError(say::Tr(LPU_TEXT("export", "--basis is missing (admission or discharge)")));
  if (!options.from) throw EUsageError(say::Tr(LPU_TEXT("export", "--from is missing (the first day, YYYY-MM-DD)")));
  if (!options.to) throw EUsageError(say::Tr(LPU_TEXT("export", "--to is missing (the last day, YYYY-MM-DD)")));
  if (options.outputPath.empty())
    throw EUsageError(say::Tr(LPU_TEXT("export", "--output is missing (the file to write)")));
  // The same lower-case form is compared for every spelling, so "X.ODS" passes, while the path
  // itself keeps its capitals.
  const std::string extension = OutputExtension(options.outputPath);
  if (extension != ".xlsx" && extension != ".ods" && extension != ".xls") {
    throw EUsageError(
        say::Format(LPU_TEXT("export", "--output: \"%1\" must end in .xlsx, .ods or .xls"), {options.outputPath}));
  }
  return options;
}

// The whole text is a single message for say::Tr. Its option names, file formats and limits are
// typed in by hand, so a change to the option arrays, the accepted extensions or the bounds of
// --server-wait has to be repeated here.
std::string ExportUsageText() {
  return say::Tr(
      LPU_TEXT("export", R"(Usage: lpu-report-export --basis admission|discharge --from YYYY-MM-DD --to YYYY-MM-DD
                         --output FILE [--settings FILE] [--template FILE] [--via-office]
                         [--server-wait SECONDS]

Makes the manager's report for a period without a window: connects the databases named in
the settings, fills the sheets "Принятые", "Доп исследования" and "Лаборатория" of a
workbook made from the template and stores it as FILE.

  --basis admission|discharge  choose and order the hospital stays by admission date or by
                               discharge date
  --from YYYY-MM-DD            the first day of the period (included)
  --to YYYY-MM-DD              the last day of the period (included); a last day before the
                               first gives the sheets' headers only
  --output FILE                the workbook to write; its extension names the format:
                               .xlsx, .ods or .xls. FILE appears (or is replaced) only when
                               the whole report succeeded
  --settings FILE              the settings file (default: Reg.INI beside the program)
  --template FILE              the template (default: "Отчёт ЛПУ.xlt" beside the program)
  --via-office                 write an .xlsx file through LibreOffice too; without it .xlsx
                               is written by the program itself and only .ods and .xls
                               start LibreOffice
  --server-wait SECONDS        how long one call waits for a database server's answer
                               (default 600: a long statement on a big server is not a
                               frozen one); past it the run ends with exit status 1
  --help                       this text

Dates in the sheets follow the locale (LC_ALL, LC_TIME, LANG). While it works, the program
shows the rows of each sheet on standard error when that is a terminal.

Exit status: 0 done, 1 the report failed (the reason on standard error), 2 a wrong command line.
)"));
}
