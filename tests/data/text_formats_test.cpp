// Windows-1251 text, dates and the workstation's formats, without a database.
#include <gtest/gtest.h>

#include <cmath>

#include "DateText.h"
#include "Encoding.h"

namespace {

// Checks text conversion between Windows-1251 and UTF-8, and the way dates, times and numbers are
// written under a locale's formats. Formats are first read from a named locale and then installed
// with SetWorkstationFormats, after which the text functions use them without being passed any.
// That installed state is shared between tests, so those that expect Russian output use the
// Formats fixture, which installs it again before each of them.
WorkstationFormats Russian() {
  WorkstationFormats formats;
  EXPECT_TRUE(WorkstationFormatsOfLocale("ru_RU.UTF-8", formats));
  return formats;
}

class Formats : public ::testing::Test {
 protected:
  // Needed before each test because another test may have left different formats installed, as the
  // American one does.
  void SetUp() override { SetWorkstationFormats(Russian()); }
};

}  // namespace

TEST(Encoding, RoundTripsEveryByteButTheUnassignedOne) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte)
    if (byte != 0x98) all += static_cast<char>(byte);
  const std::string utf8 = Utf8FromCp1251(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Cp1251FromUtf8(utf8), all);
}

TEST(Encoding, KnownLetters) {
  EXPECT_EQ(Utf8FromCp1251("\xCE\xF2\xF7\xB8\xF2 \xB9"), "Отчёт №");
  EXPECT_EQ(Cp1251FromUtf8("ЛПУ Ёё"), "\xCB\xCF\xD3 \xA8\xB8");
  EXPECT_EQ(Cp1251FromUtf8("€"), "\x88");
}

TEST(Encoding, WhatCp1251CannotHoldBecomesQuestionMarks) {
  // A well-formed character of three bytes becomes one question mark, while the overlong pair
  // below gives two, one for each bad byte.
  EXPECT_EQ(Cp1251FromUtf8("a\xE4\xB8\xADz"), "a?z");     // a Chinese character
  EXPECT_EQ(Cp1251FromUtf8("a\xFFz"), "a?z");             // not UTF-8 at all
  EXPECT_EQ(Cp1251FromUtf8("a\xC0\xAFz"), "a??z");        // overlong form
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_TRUE(IsValidUtf8("ok ъ"));
}

TEST(DateText, RussianLocaleGivesDayMonthYearAndComma) {
  const WorkstationFormats formats = Russian();
  EXPECT_EQ(formats.dateOrder, DateOrder::DMY);
  EXPECT_EQ(formats.dateSeparator, '.');
  EXPECT_TRUE(formats.fourDigitYear);
  EXPECT_TRUE(formats.clock24);
  EXPECT_EQ(formats.timeSeparator, ':');
  EXPECT_EQ(formats.decimalSeparator, ',');
}

TEST(DateText, AmericanLocaleGivesMonthFirstAndTwelveHours) {
  WorkstationFormats formats;
  // Stops the test if the locale is not installed, since the checks below would mean nothing.
  ASSERT_TRUE(WorkstationFormatsOfLocale("en_US.UTF-8", formats));
  EXPECT_EQ(formats.dateOrder, DateOrder::MDY);
  EXPECT_EQ(formats.dateSeparator, '/');
  EXPECT_FALSE(formats.clock24);
  EXPECT_EQ(formats.decimalSeparator, '.');
  SetWorkstationFormats(formats);
  EXPECT_EQ(ShortDateText(2026, 1, 5), "01/05/2026");
  // On the twelve-hour clock, hour 0 is written as 12 AM and hour 13 as 1 PM. Minutes and seconds
  // keep two digits, the hour does not.
  EXPECT_EQ(LongTimeText(0, 5, 7), "12:05:07 AM");
  EXPECT_EQ(LongTimeText(13, 5, 7), "1:05:07 PM");
  EXPECT_EQ(GeneralNumberText(2.5), "2.5");
}

TEST(DateText, MissingLocaleIsReported) {
  WorkstationFormats formats;
  EXPECT_FALSE(WorkstationFormatsOfLocale("xx_NOWHERE.UTF-8", formats));
}

TEST_F(Formats, DayNumbersOnTheOleScale) {
  struct Case {
    int year, month, day;
    TDate date;
  };
  // Day 0 is 30 December 1899, so the next day is 1 and the day before is -1. The last two cases
  // are the ends of the accepted range.
  const Case cases[] = {{1899, 12, 31, 1}, {1900, 1, 1, 2}, {2026, 1, 5, 46027}, {1899, 12, 29, -1},
                        {2000, 2, 29, 36585}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465}};
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.date) << c.year << '-' << c.month << '-' << c.day;
    int year = 0, month = 0, day = 0;
    ASSERT_TRUE(DecodeDate(c.date, year, month, day));
    EXPECT_EQ(std::tie(year, month, day), std::tie(c.year, c.month, c.day));
  }
  // An impossible date gives 0 and no exception. That is also the number of 30 December 1899, so
  // the result cannot tell the two apart.
  EXPECT_EQ(EncodeDate(2025, 2, 29), 0);
  EXPECT_EQ(EncodeDate(2026, 13, 1), 0);
  EXPECT_EQ(EncodeDate(0, 1, 1), 0);
  int year = 0, month = 0, day = 0;
  // One day past each end of the range, 31 December 9999 and 1 January of year 1, is refused.
  EXPECT_FALSE(DecodeDate(2958466, year, month, day));
  EXPECT_FALSE(DecodeDate(-693594, year, month, day));
  EXPECT_GT(Today(), EncodeDate(2025, 1, 1));
}

TEST_F(Formats, ShortDateAndLongTime) {
  EXPECT_EQ(ShortDateText(46027), "05.01.2026");
  EXPECT_EQ(ShortDateText(2026, 12, 31), "31.12.2026");
  // Day 0 is written as empty text, which suits its use as the result for an invalid date.
  EXPECT_EQ(ShortDateText(0), "");
  EXPECT_EQ(LongTimeText(9, 5, 7), "9:05:07");
  EXPECT_EQ(LongTimeText(0, 0, 0), "0:00:00");
  EXPECT_EQ(LongTimeText(23, 59, 59), "23:59:59");
}

TEST_F(Formats, GeneralNumberFormat) {
  struct Case {
    double value;
    const char* text;
  };
  // Numbers keep at most 15 significant digits, so 0.1 + 0.2 loses its binary tail and gives 0,3.
  // A 16-digit whole number is rounded and switches to an exponent. At the small end, 0,00001 is
  // still written out, while 0.0000099 becomes 9,9E-6.
  const Case cases[] = {
      {0, "0"},
      {12.5, "12,5"},
      {-2.25, "-2,25"},
      {100, "100"},
      {0.1 + 0.2, "0,3"},
      {1.0 / 3, "0,333333333333333"},
      {123456789012345, "123456789012345"},
      {999999999999999, "999999999999999"},
      {1234567890123456, "1,23456789012346E15"},
      {1e20, "1E20"},
      {0.00001, "0,00001"},
      {0.0000123, "0,0000123"},
      {0.0000099, "9,9E-6"},
      {-1.5e-10, "-1,5E-10"},
      {2.5e-300, "2,5E-300"},
  };
  for (const Case& c : cases) EXPECT_EQ(GeneralNumberText(c.value), c.text) << c.value;
  EXPECT_EQ(GeneralNumberText(INFINITY), "INF");
  EXPECT_EQ(GeneralNumberText(NAN), "NAN");
}
