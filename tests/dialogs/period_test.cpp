/*
 * Runs the period dialog TForm4 in a modal loop and checks what each way of closing it does to the
 * globals PeriodFrom and PeriodTo. OK stores the two dates, Cancel and Escape set both to 0, and
 * the title bar's close leaves them alone. Each of these ways is expected to return
 * QDialog::Rejected, so the result of exec() cannot tell them apart and the globals carry the
 * answer. One dialog serves all showings within a test, so typed texts last from one showing to
 * the next.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DateEdit.h"
#include "DateText.h"
#include "Globals.h"
#include "Period.h"
#include "QtTestEnvironment.h"

namespace {

auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new lpu_test::QtApplication("period_test"));

// Differs from QDialog::Rejected (0) and QDialog::Accepted (1), so a dialog that had to be closed
// by force fails the comparison of results.
constexpr int kStillOpen = 99;

class PeriodTest : public testing::Test {
 protected:

  // The format comes before the dialog because constructing the dialog creates its date edits. The
  // globals outlive a test, so they are cleared here.
  void SetUp() override {
    WorkstationFormats russian;
    russian.dateOrder = DateOrder::DMY;
    russian.dateSeparator = '.';
    russian.fourDigitYear = true;
    SetWorkstationFormats(russian);
    PeriodFrom = 0;
    PeriodTo = 0;
    dialog = std::make_unique<TForm4>();
  }

  // Shows the dialog modally, as the report run does, and acts on it inside the modal loop.
  // A dialog that the action leaves open is closed with kStillOpen, so a fault cannot hang.
  int ShowModal(const std::function<void()>& action) {
    // exec() blocks, so the action is queued first and runs once the modal loop handles events.
    // The lambda keeps its own copy of the action, and with the dialog as context it is dropped if
    // the dialog is destroyed.
    QTimer::singleShot(0, dialog.get(), [this, action] {
      action();
      if (dialog->isVisible()) dialog->done(kStillOpen);
    });
    return dialog->exec();
  }

  // The dialog keeps its texts between showings, so the old text is deleted first. With empty keys
  // this leaves the edit blank.
  void Type(TDateEdit* edit, const std::string& keys) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(keys));
  }

  std::unique_ptr<TForm4> dialog;
};

// Each edit is judged by itself: a bad date gives 0 without affecting the other, and a first day
// after the last is stored as typed.
TEST_F(PeriodTest, OkStoresBothDatesAsTyped) {
  const struct {
    const char* what;
    std::string from, to;
    TDate expectedFrom, expectedTo;
  } cases[] = {
      {"a valid period", "01032026", "31032026", EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 31)},
      {"the first day after the last", "31032026", "01032026", EncodeDate(2026, 3, 31),
       EncodeDate(2026, 3, 1)},
      {"both empty", "", "", 0, 0},
      {"the first missing", "", "31032026", 0, EncodeDate(2026, 3, 31)},
      {"the last missing", "01032026", "", EncodeDate(2026, 3, 1), 0},
      {"31 April", "31042026", "30042026", 0, EncodeDate(2026, 4, 30)},
      {"29 February, leap and common", "29022024", "29022025", EncodeDate(2024, 2, 29), 0},
      {"a two-digit year, and one digit", "15.01.25", "15.01.2", EncodeDate(2025, 1, 15), 0},
      {"three digits of a year", "15.01.202", "15.01.2025", 0, EncodeDate(2025, 1, 15)},
  };
  for (const auto& c : cases) {
    // 7 is not expected in any case, so a 0 found afterwards was written by the dialog and not
    // left from before.
    PeriodFrom = 7;
    PeriodTo = 7;
    const int result = ShowModal([&] {
      Type(dialog->DateEdit1, c.from);
      Type(dialog->DateEdit2, c.to);
      QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    });
    EXPECT_EQ(result, QDialog::Rejected) << c.what;
    EXPECT_EQ(PeriodFrom, c.expectedFrom) << c.what;
    EXPECT_EQ(PeriodTo, c.expectedTo) << c.what;
  }
}

// As a user does it: type into the first edit, Tab, type, Enter.
TEST_F(PeriodTest, TypingTabbingAndEnterStoreThePeriod) {
  const int result = ShowModal([&] {
    dialog->activateWindow();
    // Without an active window there may be no focus widget to send keys to. Returning leaves the
    // dialog open, ShowModal closes it with kStillOpen, and the test fails instead of crashing.
    if (!QTest::qWaitForWindowActive(dialog.get())) return;
    // Keys go to whatever has the focus, not to a named edit, so this also checks that the dialog
    // opens on the first edit.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("01032026"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("31032026"));
    // Return is pressed in the second edit and has to reach the OK button from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(PeriodFrom, EncodeDate(2026, 3, 1));
  EXPECT_EQ(PeriodTo, EncodeDate(2026, 3, 31));
}

TEST_F(PeriodTest, CancelAndEscapeClearBothDates) {
  // Escape is tried from an edit and from a button, because the key first goes to the widget that
  // receives it.
  const std::function<void(TForm4&)> ways[] = {
      [](TForm4& form) { QTest::mouseClick(form.BitBtn2, Qt::LeftButton); },
      [](TForm4& form) { QTest::keyClick(form.DateEdit2, Qt::Key_Escape); },
      [](TForm4& form) { QTest::keyClick(form.BitBtn1, Qt::Key_Escape); },
  };
  for (const auto& way : ways) {
    // The earlier values are in March and the typed ones in April, so kept, stored and cleared
    // dates can be told apart.
    PeriodFrom = EncodeDate(2026, 3, 1);
    PeriodTo = EncodeDate(2026, 3, 31);
    const int result = ShowModal([&] {
      Type(dialog->DateEdit1, "01042026");
      Type(dialog->DateEdit2, "30042026");
      way(*dialog);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(PeriodFrom, 0);
    EXPECT_EQ(PeriodTo, 0);
  }
}

TEST_F(PeriodTest, TitleBarCloseLeavesTheValuesAsTheyWere) {
  const TDate earlierFrom = EncodeDate(2026, 3, 1);
  const TDate earlierTo = EncodeDate(2026, 3, 31);
  // One round starts with no period and one with an earlier period. Zeros alone could not show the
  // difference between leaving the values and clearing them.
  for (const TDate before : {TDate{0}, earlierFrom}) {
    PeriodFrom = before;
    PeriodTo = before == 0 ? 0 : earlierTo;
    const int result = ShowModal([&] {
      Type(dialog->DateEdit1, "01042026");
      Type(dialog->DateEdit2, "30042026");
      dialog->windowHandle()->close();  // what the window manager's close does
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    // Neither the April dates typed above nor the zeros of Cancel may appear in place of the
    // earlier period.
    EXPECT_EQ(PeriodFrom, before);
    EXPECT_EQ(PeriodTo, before == 0 ? 0 : earlierTo);
  }
}

TEST_F(PeriodTest, TextsAreKeptForTheNextShowing) {
  ShowModal([&] {
    Type(dialog->DateEdit1, "01032026");
    // Day and month only: the unfinished text has to survive the closing too, not just a complete
    // date.
    Type(dialog->DateEdit2, "3103");
    QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
  });
  // If Cancel had stored the date, the check of PeriodFrom after the second showing would prove
  // nothing, so the test stops here.
  ASSERT_EQ(PeriodFrom, 0);
  std::string shownFrom, shownTo;
  ShowModal([&] {
    // Read before OK is clicked and without retyping, so the dates stored afterwards can come only
    // from the kept texts.
    shownFrom = dialog->DateEdit1->displayText().toStdString();
    shownTo = dialog->DateEdit2->displayText().toStdString();
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
  });
  EXPECT_EQ(shownFrom, "01.03.2026");
  EXPECT_EQ(shownTo, "31.03.____");
  EXPECT_EQ(PeriodFrom, EncodeDate(2026, 3, 1));
  EXPECT_EQ(PeriodTo, 0);
}

TEST_F(PeriodTest, EscapeInTheCalendarClosesOnlyTheCalendar) {
  bool stayedOpen = false;
  const int result = ShowModal([&] {
    Type(dialog->DateEdit1, "01032026");
    dialog->DateEdit1->DropDown();
    auto* calendar = dialog->DateEdit1->findChild<QCalendarWidget*>();
    QWidget* days = calendar->focusWidget() ? calendar->focusWidget() : calendar;
    QTest::keyClick(days, Qt::Key_Escape);
    // Recorded inside the loop, because by the time ShowModal returns the dialog is closed in any
    // case.
    stayedOpen = dialog->isVisible() && !dialog->DateEdit1->IsDroppedDown();
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
  });
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(PeriodFrom, EncodeDate(2026, 3, 1));
}

TEST_F(PeriodTest, TabGoesFromTheEditsToOkAndCancel) {
  std::vector<std::string> order;
  ShowModal([&] {
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog.get())) return;
    // There are four stops. The fifth reading shows that Tab wraps round to the first edit.
    for (int i = 0; i < 5; ++i) {
      QWidget* focused = QApplication::focusWidget();
      // With no focus an empty name is recorded, so the order differs from the expected one and no
      // null pointer is used.
      order.push_back(focused ? focused->objectName().toStdString() : "");
      if (focused) QTest::keyClick(focused, Qt::Key_Tab);
    }
    dialog->close();
  });
  const std::vector<std::string> expected = {"DateEdit1", "DateEdit2", "BitBtn1", "BitBtn2",
                                             "DateEdit1"};
  EXPECT_EQ(order, expected);
}

// The dialog is not shown in this test, so these are the sizes, fonts and positions it has after
// construction.
TEST_F(PeriodTest, WindowLooksAsDesigned) {
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Задайте период");
  EXPECT_EQ(dialog->size(), QSize(313, 175));
  // Equal minimum and maximum sizes mean that the user cannot resize the window.
  EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
  EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowCloseButtonHint);

  EXPECT_EQ(dialog->Label1->text().toStdString(), "За период с");
  EXPECT_EQ(dialog->Label2->text().toStdString(), "по");
  EXPECT_EQ(dialog->BitBtn1->text().toStdString(), "OK");
  EXPECT_EQ(dialog->BitBtn2->text().toStdString(), "Cancel");
  EXPECT_TRUE(dialog->BitBtn1->isDefault());
  EXPECT_FALSE(dialog->BitBtn1->icon().isNull());
  EXPECT_FALSE(dialog->BitBtn2->icon().isNull());

  // The labels end together, just left of the edits, which stand one above the other.
  for (QLabel* label : {dialog->Label1, dialog->Label2}) {
    // family() returns the name that was asked for, so this holds even where the font is not
    // installed and another is drawn.
    EXPECT_EQ(label->font().family().toStdString(), "Courier New");
    EXPECT_EQ(label->font().pixelSize(), 13);
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
  }
  for (TDateEdit* edit : {dialog->DateEdit1, dialog->DateEdit2}) {
    EXPECT_EQ(edit->font().pixelSize(), 13);
    EXPECT_TRUE(edit->font().bold());
    EXPECT_EQ(edit->Date(), 0);
  }
  // QRect::right() and bottom() are the last column and row inside the rectangle, so equal values
  // align the label ends, and a strict comparison below means no overlap.
  EXPECT_EQ(dialog->Label1->geometry().right(), dialog->Label2->geometry().right());
  EXPECT_LT(dialog->Label1->geometry().right(), dialog->DateEdit1->x());
  EXPECT_EQ(dialog->DateEdit1->x(), dialog->DateEdit2->x());
  EXPECT_LT(dialog->DateEdit1->geometry().bottom(), dialog->DateEdit2->y());
  const QRect bevel = dialog->Bevel1->geometry();
  // The list type is spelled out because labels and date edits are different pointer types, from
  // which none could be deduced.
  for (QWidget* inside : std::initializer_list<QWidget*>{dialog->Label1, dialog->Label2,
                                                         dialog->DateEdit1, dialog->DateEdit2})
    EXPECT_TRUE(bevel.contains(inside->geometry())) << inside->objectName().toStdString();
  for (QPushButton* button : {dialog->BitBtn1, dialog->BitBtn2}) {
    EXPECT_GT(button->y(), bevel.bottom());
    EXPECT_TRUE(dialog->rect().contains(button->geometry()));
  }
  EXPECT_EQ(dialog->BitBtn1->y(), dialog->BitBtn2->y());
  EXPECT_LT(dialog->BitBtn1->geometry().right(), dialog->BitBtn2->x());
}

}  // namespace
