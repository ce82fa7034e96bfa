/*
 * Decides whether a report cell's text can be stored as a number or a date, and prepares texts for
 * cells. ClassifyCellText tries the number, then the short date, and gives a default CellInput
 * when neither fits. Both readers follow the separators and date order in Workstation() and refuse
 * doubtful forms, so codes and odd spellings are not altered. The remaining functions shorten long
 * texts, write out days too early for a date cell and derive the matching date format.
 */
#include "CellText.h"

#include <array>
#include <charconv>
#include <string>

#include "DateText.h"

namespace {

constexpr std::size_t MaxDigits = 15;  // what a double holds exactly

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Empty text fails, which is how "-", ",5" and "5," are refused as numbers when the comma is the
// decimal separator.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// "0" is a number; "007" is a code and stays text.
bool WithoutLeadingZero(std::string_view digits) { return digits.size() == 1 || digits.front() != '0'; }

double ParseDecimal(bool negative, std::string_view whole, std::string_view fraction) {
  // from_chars takes a point whatever the locale, so the number is put together again with one.
  std::string plain(whole);
  if (!fraction.empty()) plain.append(".").append(fraction);
  double value = 0;
  std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // The test for zero turns "-0" into plain 0 instead of a negative zero.
  return negative && value != 0 ? -value : value;
}

bool ReadNumber(std::string_view text, double& value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  // With a comma as separator, "-12,50" splits into "12" and "50" and gives -12.5. In "1,5,0" the
  // fraction would be "5,0", which is not all digits, so it stays text.
  const std::size_t separator = text.find(Workstation().decimalSeparator);
  const std::string_view whole = text.substr(0, separator);
  const std::string_view fraction =
      separator == std::string_view::npos ? std::string_view() : text.substr(separator + 1);
  if (!AllDigits(whole) || !WithoutLeadingZero(whole)) return false;
  if (separator != std::string_view::npos && !AllDigits(fraction)) return false;
  // Both parts count together, so a code of 16 digits stays text and loses none of them.
  if (whole.size() + fraction.size() > MaxDigits) return false;
  value = ParseDecimal(negative, whole, fraction);
  return true;
}

int TwoDigitYearToFull(int twoDigits) {
  // The hundred years that begin 60 years before the current one, as the period dialog reads them.
  int year = 0, month = 0, day = 0;
  DecodeDate(Today(), year, month, day);
  // In 2024 the range starts at 1964: 64 becomes 1964, while 63 first gives 1963, below the start,
  // and moves to 2063.
  const int first = year - 60;
  int full = first - first % 100 + twoDigits;
  if (full < first) full += 100;
  return full;
}

// A date has three parts; anything else is not one. No allocation: this runs for every cell.
struct DateParts {
  std::array<std::string_view, 3> parts;
  bool three = false;
};

// The parts are views into the given text and must not outlive it.
DateParts SplitDate(std::string_view text, char separator) {
  DateParts split;
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t end = text.find(separator, start);
    const bool last = end == std::string_view::npos;
    if (last != (i == 2)) return split;
    split.parts[i] = text.substr(start, last ? std::string_view::npos : end - start);
    start = end + 1;
  }
  split.three = true;
  return split;
}

// Needs digits already checked and few enough for an int; ReadShortDate allows at most four.
int ToInt(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// Only the exact form that ShortDateText gives: a text that reads back the same.
bool ReadShortDate(std::string_view text, TDate& date) {
  const WorkstationFormats& formats = Workstation();
  const DateParts split = SplitDate(text, formats.dateSeparator);
  if (!split.three) return false;
  const std::array<std::string_view, 3>& parts = split.parts;
  for (const std::string_view part : parts)
    if (!AllDigits(part) || part.size() > 4) return false;
  int year = 0, month = 0, day = 0;
  switch (formats.dateOrder) {
    case DateOrder::DMY: day = ToInt(parts[0]), month = ToInt(parts[1]), year = ToInt(parts[2]); break;
    case DateOrder::MDY: month = ToInt(parts[0]), day = ToInt(parts[1]), year = ToInt(parts[2]); break;
    case DateOrder::YMD: year = ToInt(parts[0]), month = ToInt(parts[1]), day = ToInt(parts[2]); break;
  }
  const std::string_view yearText = formats.dateOrder == DateOrder::YMD ? parts[0] : parts[2];
  if (!formats.fourDigitYear && yearText.size() <= 2) year = TwoDigitYearToFull(year);
  date = EncodeDate(year, month, day);
  // The comparison refuses whatever does not come back unchanged: where the format has leading
  // zeros, "1.2.2001" would return as "01.02.2001" and so stays text.
  return date >= FirstDateCellDay && ShortDateText(date) == text;
}

}  // namespace

CellInput ClassifyCellText(std::string_view text) {
  double number = 0;
  // No text can pass both tests: a number has at most one separator, a date has two between its
  // digits.
  if (ReadNumber(text, number)) return {CellInput::Kind::Number, number};
  TDate date = 0;
  if (ReadShortDate(text, date)) return {CellInput::Kind::Date, static_cast<double>(date)};
  return {};
}

CellInput ClassifyCellDate(TDate day) {
  if (day >= FirstDateCellDay) return {CellInput::Kind::Date, static_cast<double>(day)};
  return {};
}

std::string EarlyDateText(TDate day) { return ShortDateTextWithCentury(day); }

std::string CutToCellLimit(std::string_view cp1251) {
  if (!ExceedsCellLimit(cp1251)) return std::string(cp1251);
  // One place is left for the ellipsis, so the result is exactly MaxCellCharacters long.
  // Windows-1251 has one byte a character, so the cut cannot split a letter.
  std::string cut(cp1251.substr(0, MaxCellCharacters - 1));
  cut += '\x85';  // "…" in Windows-1251
  return cut;
}

std::string ShortDateFormatCode() {
  // Read off the one date module's own text for a day whose parts all differ.
  const std::string sample = ShortDateText(2001, 2, 3);
  std::string code;
  std::size_t i = 0;
  while (i < sample.size()) {
    if (!IsDigit(sample[i])) {
      // In a spreadsheet's format code the backslash makes the next character literal.
      code += '\\';
      code += sample[i++];
      continue;
    }
    std::size_t end = i;
    while (end < sample.size() && IsDigit(sample[end])) ++end;
    const std::string_view digits = std::string_view(sample).substr(i, end - i);
    if (digits == "2001") code += "YYYY";
    else if (digits == "01") code += "YY";
    else if (digits == "02") code += "MM";
    else if (digits == "2") code += "M";
    else if (digits == "03") code += "DD";
    else if (digits == "3") code += "D";
    i = end;
  }
  return code;
}
