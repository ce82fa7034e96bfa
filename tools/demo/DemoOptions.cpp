/*
 * Turns the demo maker's command line into a DemoOptions and holds its help text. ParseDemoOptions
 * walks the arguments once, finds the value after '=' or in the next argument, and hands the pair
 * to Apply, which checks and stores it. Mistakes are thrown as EDemoUsage. The missing output
 * folder is looked for only at the end, so that --help can stand alone.
 */
#include "DemoOptions.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace {

// Both bounds are included, and the number must fill the whole text: "12x" stops before the end
// and is refused, as are an empty text, a leading space or plus sign, and a number too big for the
// type.
template <typename Number>
Number ParseNumber(const std::string& option, const std::string& text, Number lowest, Number highest) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) {
    throw EDemoUsage(option + ": \"" + text + "\" is not a whole number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest));
  }
  return value;
}

TDate ParseIsoDate(const std::string& option, const std::string& text) {
  int year = 0, month = 0, day = 0;
  char rest = 0;
  TDate date = 0;
  // The length and the extra %c together refuse leftovers: "2026-1-05x" has ten characters but
  // fills four fields instead of three.
  if (text.size() == 10 && std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &rest) == 3)
    date = EncodeDate(year, month, day);
  if (date == 0) throw EDemoUsage(option + ": \"" + text + "\" is not a date of the form YYYY-MM-DD");
  return date;
}

// An option given twice keeps its last value.
void Apply(DemoOptions& options, const std::string& name, const std::string& value) {
  if (name == "--output") options.outputFolder = value;
  else if (name == "--stays") options.stays = ParseNumber<long long>(name, value, 1, MaxDemoStays);
  else if (name == "--seed") options.seed = ParseNumber<std::uint64_t>(name, value, 0, UINT64_MAX);
  else if (name == "--ini") options.iniPath = value;
  else if (name == "--last-day") options.lastDay = ParseIsoDate(name, value);
}

}  // namespace

// The numbers are typed in by hand: the defaults repeat DemoOptions, the tenfold and the fifth
// repeat MakeDemo, so they must change together.
std::string DemoUsage() {
  return "Usage: lpu-demo-maker --output DIR [--stays N] [--seed S] [--ini FILE] [--last-day YYYY-MM-DD]\n"
         "Makes the demo databases clinic.fdb, clinic2.fdb and lab.fdb in DIR (replacing files of those\n"
         "names) and a Reg.INI for them.\n"
         "  --stays N     hospital stays of the main database (default 5000); examinations about as\n"
         "                many, laboratory tests ten times as many, the second database a fifth\n"
         "  --seed S      the same seed gives the same data (default 1)\n"
         "  --ini FILE    where to write Reg.INI (default: beside this program)\n"
         "  --last-day D  the last day of the two years of data (default: today)\n";
}

DemoOptions ParseDemoOptions(const std::vector<std::string>& arguments) {
  // A name listed here also needs a branch in Apply, or its value is dropped without a word.
  constexpr std::array valueOptions{"--output", "--stays", "--seed", "--ini", "--last-day"};
  DemoOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    const auto equals = argument.find('=');
    // Without '=' equals is npos and substr returns the whole argument. Only the first '='
    // divides, so "--ini=a=b" gives the value "a=b".
    const std::string name = argument.starts_with("--") ? argument.substr(0, equals) : argument;
    bool known = false;
    for (const char* option : valueOptions) known = known || name == option;
    if (!known) {
      if (argument.starts_with("-")) throw EDemoUsage("unknown option \"" + argument + "\"");
      throw EDemoUsage("unexpected argument \"" + argument + "\"");
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else {
      if (i + 1 >= arguments.size()) throw EDemoUsage(name + " needs a value");
      // The next argument is taken as the value whatever it begins with, and the loop then skips
      // it.
      value = arguments[++i];
    }
    if (value.empty()) throw EDemoUsage(name + " needs a value");
    Apply(options, name, value);
  }
  if (!options.help && options.outputFolder.empty()) throw EDemoUsage("--output is missing (the folder to make the databases in)");
  return options;
}
