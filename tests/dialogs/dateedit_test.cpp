/*
 * Drives TDateEdit by keyboard, mouse and calendar, then compares the text it shows with the TDate
 * it reports. The date format is global state, so it is set before an edit is constructed, and the
 * fixture restores the Russian one before each test. Incomplete and impossible texts are expected
 * to give 0, which stands for no date in these tests. Expectations about two-digit years are
 * computed from the current year, because the hundred years they can mean move with it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "DateEdit.h"
#include "DateText.h"
#include "QtTestEnvironment.h"

namespace {

// Registered during static initialization, so googletest sets it up before the first test creates
// a widget. Googletest owns and deletes the object.
auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new lpu_test::QtApplication("dateedit_test"));

WorkstationFormats Formats(DateOrder order, char separator, bool fourDigitYear) {
  WorkstationFormats formats;
  formats.dateOrder = order;
  formats.dateSeparator = separator;
  formats.fourDigitYear = fourDigitYear;
  return formats;
}

const WorkstationFormats kRussian = Formats(DateOrder::DMY, '.', true);

int ThisYear() {
  int year = 0, month = 0, day = 0;
  DecodeDate(Today(), year, month, day);
  return year;
}

// The last two digits of a year, as the user types them.
std::string TwoDigits(int year) {
  // The tens digit is written even when it is zero: 2005 gives 5, then '0' and '5'.
  const int digits = year % 100;
  return std::string(1, char('0' + digits / 10)) + char('0' + digits % 10);
}

// The format is set first and a new edit is built for each call, so no text or format carries over
// between cases.
TDate Typed(const WorkstationFormats& formats, const std::string& keys) {
  SetWorkstationFormats(formats);
  TDateEdit edit;
  QTest::keyClicks(&edit, QString::fromStdString(keys));
  return edit.Date();
}

class DateEditTest : public testing::Test {
 protected:
  // Tests here change the global format and do not put it back, so it is reset before each one.
  void SetUp() override { SetWorkstationFormats(kRussian); }
};

struct TypedCase {
  const char* what;
  WorkstationFormats formats;
  std::string keys;
  TDate expected;
};

// The window for two-digit years runs from year - 60 to year + 39, exactly 100 years, so each pair
// of digits has one meaning. In 2026 it covers 1966 to 2065: "66" gives 1966 and "65" gives 2065.
// The rows that type a fixed "26" for 2026 hold while 2026 lies inside that window.
std::vector<TypedCase> TypedCases() {
  const int year = ThisYear();
  const WorkstationFormats mdyShort = Formats(DateOrder::MDY, '/', false);
  const WorkstationFormats ymd = Formats(DateOrder::YMD, '-', true);
  const WorkstationFormats dmyShort = Formats(DateOrder::DMY, '.', false);
  // A short year is accepted in a four-place mask only where the year comes last. "050426" fills
  // day, month and two year places, but "260405" in year-month-day order fills year 2604 and month
  // 05 and leaves the day blank, so it gives 0.
  return {
      {"valid", kRussian, "05042026", EncodeDate(2026, 4, 5)},
      {"valid with separators typed", kRussian, "05.04.2026", EncodeDate(2026, 4, 5)},
      {"letters are not taken", kRussian, "0x5a04b2026", EncodeDate(2026, 4, 5)},
      {"empty", kRussian, "", 0},
      {"day only", kRussian, "05", 0},
      {"year left blank", kRussian, "0504", 0},
      {"two of four year places typed: a short year", kRussian, "050426", EncodeDate(2026, 4, 5)},
      {"two of four year places typed, first of the window", kRussian, "0504" + TwoDigits(year - 60),
       EncodeDate(year - 60, 4, 5)},
      {"one of four year places typed", kRussian, "05042", 0},
      {"three of four year places typed", kRussian, "0504202", 0},
      {"two year places typed, year-month-day", ymd, "260405", 0},
      {"day half typed", kRussian, "5", 0},
      {"31 April", kRussian, "31042026", 0},
      {"29 February of a leap year", kRussian, "29022024", EncodeDate(2024, 2, 29)},
      {"29 February of a common year", kRussian, "29022023", 0},
      {"29 February of 2000", kRussian, "29022000", EncodeDate(2000, 2, 29)},
      {"29 February of 1900", kRussian, "29021900", 0},
      {"day 00", kRussian, "00042026", 0},
      {"month 13", kRussian, "05132026", 0},
      {"last day of the calendar", kRussian, "31129999", EncodeDate(9999, 12, 31)},
      {"short year, first of the window", dmyShort, "0504" + TwoDigits(year - 60),
       EncodeDate(year - 60, 4, 5)},
      {"short year, last of the window", dmyShort, "0504" + TwoDigits(year + 39),
       EncodeDate(year + 39, 4, 5)},
      {"short year, this year", dmyShort, "0504" + TwoDigits(year), EncodeDate(year, 4, 5)},
      {"four places, year below 100", kRussian, "050400" + TwoDigits(year - 60),
       EncodeDate(year - 60, 4, 5)},
      {"month-day-year", mdyShort, "040526", EncodeDate(2026, 4, 5)},
      {"month-day-year, 31 April", mdyShort, "043126", 0},
      {"month-day-year, day and month swapped", mdyShort, "130526", 0},
      {"year-month-day", ymd, "20260405", EncodeDate(2026, 4, 5)},
      {"year-month-day, month left blank", ymd, "2026", 0},
  };
}

TEST_F(DateEditTest, TypedTextGivesItsValue) {
  for (const TypedCase& c : TypedCases())
    EXPECT_EQ(Typed(c.formats, c.keys), c.expected) << c.what << ": " << c.keys;
}

// In a Qt input mask 9 stands for a digit, and the character after the semicolon is what
// displayText() shows in an empty place.
TEST_F(DateEditTest, MaskFollowsTheShortDateFormat) {
  const struct {
    WorkstationFormats formats;
    const char* mask;
    const char* blank;
  } cases[] = {
      {kRussian, "99.99.9999;_", "__.__.____"},
      {Formats(DateOrder::MDY, '/', false), "99/99/99;_", "__/__/__"},
      {Formats(DateOrder::YMD, '-', true), "9999-99-99;_", "____-__-__"},
  };
  for (const auto& c : cases) {
    SetWorkstationFormats(c.formats);
    // Built inside the loop, after the format is set, so the test does not rely on an existing
    // edit following a later change.
    const TDateEdit edit;
    EXPECT_EQ(edit.inputMask().toStdString(), c.mask);
    EXPECT_EQ(edit.displayText().toStdString(), c.blank);
    EXPECT_EQ(edit.Date(), 0);
  }
}

TEST_F(DateEditTest, SetDateWritesTheTextInTheEditsFormat) {
  // Day and month are different single digits, so both swapped parts and a lost leading zero would
  // show in the text.
  const TDate day = EncodeDate(2026, 1, 5);
  const struct {
    WorkstationFormats formats;
    const char* text;
  } cases[] = {
      {kRussian, "05.01.2026"},
      {Formats(DateOrder::MDY, '/', false), "01/05/26"},
      {Formats(DateOrder::YMD, '-', true), "2026-01-05"},
  };
  for (const auto& c : cases) {
    SetWorkstationFormats(c.formats);
    TDateEdit edit;
    edit.SetDate(day);
    EXPECT_EQ(edit.displayText().toStdString(), c.text);
    EXPECT_EQ(edit.Date(), day);
    edit.SetDate(0);
    EXPECT_EQ(edit.Date(), 0);
    // Date 0 has to blank the edit. The mask's blanks and separators contain no '0', so finding
    // one means that digits were written or left behind.
    EXPECT_FALSE(edit.displayText().contains(QChar(u'0')));
  }
}

TEST_F(DateEditTest, LeavingTheEditKeepsAnIncompleteText) {
  QWidget window;
  auto* edit = new TDateEdit(&window);
  auto* next = new QLineEdit(&window);
  window.show();
  window.activateWindow();
  // A widget has the keyboard focus only in an active window, so the focus checks below mean
  // nothing before this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // A click at the end of the empty edit still types from its first place.
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 30, edit->height() / 2));
  QTest::keyClicks(edit, QStringLiteral("3104"));
  // Moving the focus is what could trigger a correction. 31 April with a blank year must stay as
  // typed and still give 0.
  next->setFocus();
  EXPECT_FALSE(edit->hasFocus());
  EXPECT_EQ(edit->displayText().toStdString(), "31.04.____");
  EXPECT_EQ(edit->Date(), 0);
}

TEST_F(DateEditTest, PickingADayInTheCalendarFillsTheText) {
  TDateEdit edit;
  edit.show();
  edit.DropDown();
  ASSERT_TRUE(edit.IsDroppedDown());
  auto* calendar = edit.findChild<QCalendarWidget*>();
  ASSERT_NE(calendar, nullptr);
  // With no date in the edit the calendar starts on today.
  EXPECT_EQ(calendar->selectedDate(), QDate::currentDate());

  calendar->setSelectedDate(QDate(2026, 3, 15));
  // Keys go to the calendar's inner widget that holds the focus, or to the calendar itself if it
  // has none.
  QWidget* days = calendar->focusWidget() ? calendar->focusWidget() : calendar;
  // Right moves one day on, from 15 to 16 March, and Return takes that day.
  QTest::keyClick(days, Qt::Key_Right);
  QTest::keyClick(days, Qt::Key_Return);
  EXPECT_FALSE(edit.IsDroppedDown());
  EXPECT_EQ(edit.displayText().toStdString(), "16.03.2026");
  EXPECT_EQ(edit.Date(), EncodeDate(2026, 3, 16));
}

TEST_F(DateEditTest, CalendarOpensOnTheEditsDateAndEscapeLeavesTheText) {
  TDateEdit edit;
  edit.show();
  QTest::keyClicks(&edit, QStringLiteral("29022024"));
  QTest::keyClick(&edit, Qt::Key_Down, Qt::AltModifier);
  ASSERT_TRUE(edit.IsDroppedDown());
  auto* calendar = edit.findChild<QCalendarWidget*>();
  EXPECT_EQ(calendar->selectedDate(), QDate(2024, 2, 29));

  QWidget* days = calendar->focusWidget() ? calendar->focusWidget() : calendar;
  // Down moves the selection a week on, to 7 March 2024, so an Escape that took the selection
  // would change the text.
  QTest::keyClick(days, Qt::Key_Down);
  QTest::keyClick(days, Qt::Key_Escape);
  EXPECT_FALSE(edit.IsDroppedDown());
  EXPECT_EQ(edit.displayText().toStdString(), "29.02.2024");
}

}  // namespace
