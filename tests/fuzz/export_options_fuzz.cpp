// The export's command line (arguments split at line breaks): a usage error or options whose
// dates are real days that decode and encode back to themselves; never a crash or another error.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "DateText.h"
#include "ExportOptions.h"

namespace {

void CheckDate(const std::optional<TDate>& given) {
  if (!given) return;
  const TDate date = *given;
  int year = 0, month = 0, day = 0;
  if (!DecodeDate(date, year, month, day) || EncodeDate(year, month, day) != date) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    arguments.push_back(text.substr(start, end - start));
  arguments.push_back(text.substr(start));
  try {
    const ExportOptions options = ParseExportOptions(arguments);
    if (options.reportBasis != '1' && options.reportBasis != '2') std::abort();
    CheckDate(options.from);
    CheckDate(options.to);
    (void)OutputExtension(options.outputPath);
  } catch (const EUsageError&) {
  }
  return 0;
}
