#pragma once
// The one module for dates and the workstation's formats: the short date, the long time and
// the decimal separator come from the user's locale (LC_ALL, LC_TIME, LC_NUMERIC, LANG).
// Dates are day numbers on the OLE Automation scale: day 1 is 31.12.1899, 0 means no date.
#include <string>

using TDate = int;

enum class DateOrder { MDY, DMY, YMD };

struct WorkstationFormats {
  DateOrder dateOrder = DateOrder::DMY;
  char dateSeparator = '.';
  bool fourDigitYear = true;
  bool clock24 = true;           // long time "H:mm:ss", else "h:mm:ss AM/PM"
  char timeSeparator = ':';
  char decimalSeparator = ',';
};

// Read once from the environment's locale, then cached.
const WorkstationFormats& Workstation();
// Tests pin the formats they need; the next Workstation() call returns these.
void SetWorkstationFormats(const WorkstationFormats& formats);
// Formats as the named locale (for example "ru_RU.UTF-8") gives them; false if it is not installed.
bool WorkstationFormatsOfLocale(const char* localeName, WorkstationFormats& out);

// 0 when the date does not exist (year 1..9999, month 1..12, a day of that month).
TDate EncodeDate(int year, int month, int day);
// False for day numbers before 1.1.0001 or after 31.12.9999.
bool DecodeDate(TDate date, int& year, int& month, int& day);
TDate Today();

// Short date text, for example "05.01.2026" with Russian settings.
std::string ShortDateText(TDate date);
std::string ShortDateText(int year, int month, int day);
// The short date's order and separator with all four digits of the year, for a day that must
// be read as text ("01/01/1900" where the short date is "01/01/00"); day 0 is 30.12.1899.
std::string ShortDateTextWithCentury(TDate date);
// A date as statements carry it: "DD.MM.YYYY", which the database reads as day, month, year
// whatever the workstation's locale (its short date may be month first or lose the century).
// Day 0 is 30.12.1899 here.
std::string StatementDateText(TDate date);
// Long time text, for example "9:05:07" with Russian settings.
std::string LongTimeText(int hour, int minute, int second);
// The general number format: at most 15 significant digits, the workstation's separator.
std::string GeneralNumberText(double value);
