/*
 * Turns dates, clock times and numbers into text the way the workstation's locale writes them. The
 * locale's patterns are reduced to a field order, separators and a clock type when Workstation()
 * is first called, and the result is cached until SetWorkstationFormats replaces it. The functions
 * that write a TDate decode it by calendar arithmetic first and give empty text outside the years
 * 1 to 9999. StatementDateText alone ignores the locale and keeps one fixed layout.
 */
#include "DateText.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// Days from 1.1.1970 of a civil date (proleptic Gregorian), after H. Hinnant.
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
  // The year is taken to start in March, which puts the leap day at its end; January and February
  // count to the year before.
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // The days before a month, counted from March: January is month 10 there, and (153 * 10 + 2) / 5
  // = 306.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era is 400 years or 146097 days, and 719468 is the distance from 1 March of year 0 to
  // 1.1.1970, for which the sum is 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

void CivilFromDays(long long days, int& year, int& month, int& day) {
  // The inverse of DaysFromCivil. Day 0 becomes 719468: era 4, day of era 135080, year of era 369,
  // day of year 306, mp 10, and so 1.1.1970.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<long long>(yearOfEra) + era * 400 + (month <= 2));
}

// Day 0 of TDate, 30.12.1899, counted from 1.1.1970.
const long long kDayZero = DaysFromCivil(1899, 12, 30);
// Both bounds need kDayZero set before them, which its place above ensures. They come to -693593
// and 2958465.
const long long kFirstDay = DaysFromCivil(1, 1, 1) - kDayZero;
const long long kLastDay = DaysFromCivil(9999, 12, 31) - kDayZero;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since it indexes the table; EncodeDate checks it first.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Expands the composite conversions of a strftime pattern into their parts.
std::string ExpandPattern(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 >= pattern.size()) {
      out += pattern[i];
      continue;
    }
    std::size_t next = i + 1;
    // Modifiers are dropped, so "%-d" and "%Od" both come out as "%d" and the readers need to know
    // only plain conversions.
    while (next < pattern.size() && (pattern[next] == 'E' || pattern[next] == 'O' || pattern[next] == '-' ||
                                     pattern[next] == '_' || pattern[next] == '0' || pattern[next] == '^' ||
                                     pattern[next] == '#'))
      ++next;
    if (next >= pattern.size()) break;
    const char conversion = pattern[next];
    i = next;
    switch (conversion) {
      case 'D': out += "%m/%d/%y"; break;
      case 'F': out += "%Y-%m-%d"; break;
      case 'T': out += "%H:%M:%S"; break;
      case 'R': out += "%H:%M"; break;
      case 'r': out += "%I:%M:%S %p"; break;
      default:
        out += '%';
        out += conversion;
    }
  }
  return out;
}

void ReadDateFormat(std::string_view pattern, WorkstationFormats& formats) {
  // From "%d.%m.%Y" come the order DMY, the separator '.' and a four-digit year. The separator is
  // the first character other than a space after the first field; an order not recognised below
  // leaves the default.
  const std::string expanded = ExpandPattern(pattern);
  std::string order;
  std::optional<char> separator;
  for (std::size_t i = 0; i < expanded.size(); ++i) {
    if (expanded[i] == '%' && i + 1 < expanded.size()) {
      const char conversion = expanded[++i];
      if (conversion == 'd' || conversion == 'e') order += 'D';
      if (conversion == 'm') order += 'M';
      if (conversion == 'y') order += 'Y', formats.fourDigitYear = false;
      if (conversion == 'Y') order += 'Y', formats.fourDigitYear = true;
    } else if (!separator && !order.empty() && expanded[i] != ' ') {
      separator = expanded[i];
    }
  }
  if (order == "MDY") formats.dateOrder = DateOrder::MDY;
  if (order == "DMY") formats.dateOrder = DateOrder::DMY;
  if (order == "YMD") formats.dateOrder = DateOrder::YMD;
  if (separator) formats.dateSeparator = *separator;
}

void ReadTimeFormat(std::string_view pattern, WorkstationFormats& formats) {
  const std::string expanded = ExpandPattern(pattern);
  formats.clock24 = expanded.find("%I") == std::string::npos && expanded.find("%l") == std::string::npos;
  // In "%H:%M:%S" the character after H is the separator; an hour directly followed by another
  // conversion keeps the default.
  const auto hour = expanded.find_first_of("HIkl", expanded.find('%'));
  if (hour != std::string::npos && hour + 1 < expanded.size() && expanded[hour + 1] != '%')
    formats.timeSeparator = expanded[hour + 1];
}

bool FormatsOf(locale_t locale, WorkstationFormats& out) {
  WorkstationFormats formats;
  ReadDateFormat(nl_langinfo_l(D_FMT, locale), formats);
  ReadTimeFormat(nl_langinfo_l(T_FMT, locale), formats);
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  // The separator is held in one char, so a radix of several bytes is passed over and the default
  // stays.
  if (radix && radix[0] && !radix[1]) formats.decimalSeparator = radix[0];
  out = formats;
  return true;
}

struct LocaleHandle {
  locale_t handle;
  ~LocaleHandle() {
    if (handle) freelocale(handle);
  }
};

WorkstationFormats FormatsOfEnvironment() {
  WorkstationFormats formats;
  LocaleHandle locale{newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr))};
  // If the environment's locale cannot be made, C stands in; failing that too, the defaults of
  // WorkstationFormats are returned.
  if (!locale.handle) locale.handle = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  if (locale.handle) FormatsOf(locale.handle, formats);
  return formats;
}

std::optional<WorkstationFormats>& CachedFormats() {
  static std::optional<WorkstationFormats> formats;
  return formats;
}

void AppendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

const WorkstationFormats& Workstation() {
  auto& cached = CachedFormats();
  // Read once; a later change of the environment goes unnoticed. A reference already handed out
  // shows the new values after SetWorkstationFormats.
  if (!cached) cached = FormatsOfEnvironment();
  return *cached;
}

void SetWorkstationFormats(const WorkstationFormats& formats) { CachedFormats() = formats; }

bool WorkstationFormatsOfLocale(const char* localeName, WorkstationFormats& out) {
  LocaleHandle locale{newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, localeName, static_cast<locale_t>(nullptr))};
  if (!locale.handle) return false;
  return FormatsOf(locale.handle, out);
}

TDate EncodeDate(int year, int month, int day) {
  // The order of the tests matters: DaysInMonth sees only a valid month. An impossible date gives
  // 0, the same value as 30.12.1899.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
  return static_cast<TDate>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDayZero);
}

bool DecodeDate(TDate date, int& year, int& month, int& day) {
  // Outside the years 1 to 9999 the three outputs are left as they were.
  if (date < kFirstDay || date > kLastDay) return false;
  CivilFromDays(date + kDayZero, year, month, day);
  return true;
}

TDate Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string ShortDateText(TDate date) {
  int year = 0, month = 0, day = 0;
  if (date == 0 || !DecodeDate(date, year, month, day)) return {};
  return ShortDateText(year, month, day);
}

namespace {

std::string DateTextOf(int year, int month, int day, bool fourDigitYear) {
  const WorkstationFormats& formats = Workstation();
  std::string yearText;
  if (fourDigitYear) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", year);
    yearText = digits;
  } else {
    AppendTwoDigits(yearText, year % 100);
  }
  std::string dayText, monthText;
  AppendTwoDigits(dayText, day);
  AppendTwoDigits(monthText, month);
  const char separator = formats.dateSeparator;
  switch (formats.dateOrder) {
    case DateOrder::MDY:
      return monthText + separator + dayText + separator + yearText;
    case DateOrder::YMD:
      return yearText + separator + monthText + separator + dayText;
    case DateOrder::DMY:
    default:
      return dayText + separator + monthText + separator + yearText;
  }
}

}  // namespace

std::string ShortDateText(int year, int month, int day) {
  return DateTextOf(year, month, day, Workstation().fourDigitYear);
}

std::string ShortDateTextWithCentury(TDate date) {
  int year = 0, month = 0, day = 0;
  // Unlike in ShortDateText, day 0 is written out, as 30.12.1899 in the workstation's order.
  if (!DecodeDate(date, year, month, day)) return {};
  return DateTextOf(year, month, day, true);
}

std::string StatementDateText(TDate date) {
  // A statement's day is always a day: 0 is 30.12.1899 here, not "no date".
  int year = 0, month = 0, day = 0;
  if (!DecodeDate(date, year, month, day)) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
  return text;
}

std::string LongTimeText(int hour, int minute, int second) {
  const WorkstationFormats& formats = Workstation();
  std::string text;
  int shownHour = hour;
  if (!formats.clock24) {
    // On the 12-hour clock 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
    shownHour = hour % 12;
    if (shownHour == 0) shownHour = 12;
  }
  text += std::to_string(shownHour);
  text += formats.timeSeparator;
  AppendTwoDigits(text, minute);
  text += formats.timeSeparator;
  AppendTwoDigits(text, second);
  if (!formats.clock24) text += hour < 12 ? " AM" : " PM";
  return text;
}

std::string GeneralNumberText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero ends here too and loses its sign.
  if (value == 0) return "0";
  // Fifteen significant digits, then the decimal exponent decides the notation.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  std::string_view text = buffer;
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const auto e = text.find('e');
  // The exponent is read from the rounded text, so a value that rounds up to a power of ten gets
  // the right one: 0.9999999999999999 prints as 1.00000000000000e+00 and yields "1".
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string digits;
  for (const char c : text.substr(0, e))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const char separator = Workstation().decimalSeparator;
  std::string out = negative ? "-" : "";
  // 1e15 gives "1E15", and 1.5e-7 gives "1.5E-7" when the separator is a point; 0.00001, with
  // exponent -5, is still written out.
  if (exponent < -5 || exponent >= 15) {
    out += digits[0];
    if (digits.size() > 1) {
      out += separator;
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  if (exponent < 0) {
    out += '0';
    out += separator;
    // 0.00012 has the digits 12 and exponent -4, so three zeros stand before them.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // 1200 has the digits 12 and needs four whole ones, so two zeros are put back; 1234.5 splits
  // 12345 after the fourth.
  const auto wholeDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= wholeDigits) {
    out += digits;
    out.append(wholeDigits - digits.size(), '0');
  } else {
    out.append(digits, 0, wholeDigits);
    out += separator;
    out.append(digits, wholeDigits);
  }
  return out;
}
