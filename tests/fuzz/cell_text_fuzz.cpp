// The cell classification under fuzzed workstation formats: a date reads back as exactly the
// text it came from, a number is finite, and every short date text of a day from 01.03.1900 on
// (four-digit years; earlier days stay text on purpose) is classified as that day.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CellText.h"
#include "DateText.h"

namespace {

WorkstationFormats FormatsFrom(std::uint8_t bits, std::uint8_t separators) {
  static constexpr char kDateSeparators[] = {'.', '/', '-'};
  static constexpr char kDecimalSeparators[] = {',', '.'};
  WorkstationFormats formats;
  formats.dateOrder = static_cast<DateOrder>(bits % 3);
  formats.fourDigitYear = (bits & 0x04) != 0;
  formats.clock24 = (bits & 0x08) != 0;
  formats.dateSeparator = kDateSeparators[separators % 3];
  formats.decimalSeparator = kDecimalSeparators[(separators >> 4) % 2];
  return formats;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const WorkstationFormats formats = FormatsFrom(data[0], data[1]);
  SetWorkstationFormats(formats);
  std::int32_t day = 0;
  std::memcpy(&day, data + 2, sizeof day);
  const std::string_view text(reinterpret_cast<const char*>(data + 6), size - 6);

  const CellInput input = ClassifyCellText(text);
  if (input.kind == CellInput::Kind::Number && !std::isfinite(input.number)) std::abort();
  if (input.kind == CellInput::Kind::Date) {
    int y = 0, m = 0, d = 0;
    if (!DecodeDate(static_cast<TDate>(input.number), y, m, d)) std::abort();
    if (ShortDateText(static_cast<TDate>(input.number)) != text) std::abort();
  }

  int y = 0, m = 0, d = 0;
  if (formats.fourDigitYear && day >= FirstDateCellDay && DecodeDate(day, y, m, d)) {
    const CellInput date = ClassifyCellText(ShortDateText(day));
    if (date.kind != CellInput::Kind::Date || date.number != day) std::abort();
  }
  return 0;
}
