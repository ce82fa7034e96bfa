// The institution details editor on real embedded database files, with real widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBEdit.h"
#include "DMod.h"
#include "HandlerGuard.h"
#include "QtTestEnvironment.h"
#include "Rekvizit.h"
#include "TestDatabase.h"
#include "../data/details_fixture.h"

namespace {

using namespace details_fixture;


// Answers every message box that appears, keeping what it showed.
class MessageBoxes {
 public:
  // Copies of the texts and the icon, so they can be checked after the box has been closed.
  struct Shown {
    QString title;
    QString text;
    QMessageBox::Icon icon;
  };
  MessageBoxes() {
    // A message box blocks the code that opened it, so the answer has to come from a timer, which
    // still fires inside the box's modal loop. It must be running before the action that raises
    // the box.
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // A box that was answered but not yet destroyed is hidden, and skipping it keeps it from
        // being counted twice.
        if (!box || !box->isVisible()) continue;
        shown.push_back({box->windowTitle(), box->text(), box->icon()});
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer_.start(5);
  }
  std::vector<Shown> shown;

 private:
  // Declared after shown and so destroyed before it, which means that the callback cannot run on a
  // destroyed vector.
  QTimer timer_;
};

auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new lpu_test::QtApplication("rekvizit_test"));

QString Utf8(const char* text) { return QString::fromUtf8(text); }

// Each test calls MakeDatabase first, then OpenEditor, and ends with CloseEditor. The editor works
// through dm_, while other_ is a separate connection that shows what has really reached the
// database.
class RekvizitTest : public testing::Test {
 protected:
  void MakeDatabase(const std::string& rows, const char* schema = kSchema) {
    // This compares pointers, not texts: only the default schema gets the log reset. A test that
    // passes a schema of its own gets just that schema and its rows.
    const std::string resetLog = schema == kSchema ? kResetLog : "";
    lpu_test::MakeDatabase(path_, ScriptsFor(schema), std::string(schema) + rows + resetLog);
    dm_ = std::make_unique<TDMv>();
    DMv = dm_.get();
    dm_->IBDatabase1.SetDatabaseName(path_);
    dm_->IBDatabase1.LoginPrompt = false;
    dm_->IBDatabase1.Open();
    // Opened last, because the database file has to exist before a second connection can be made
    // to it.
    other_ = std::make_unique<OtherConnection>(path_);
  }

  void TearDown() override {
    // The editor goes first because its boxes are bound to a data source of the module, which is
    // freed last. Deleting a null Form20 does nothing, so this also suits tests that closed their
    // editor.
    delete Form20;  // an editor a failed test left open
    Form20 = nullptr;
    other_.reset();
    DMv = nullptr;
    dm_.reset();
  }

  // Shows a new editor as the menu does, but without a modal loop of its own.
  TForm20& OpenEditor() {
    // An editor still open here would be lost when Form20 is overwritten.
    EXPECT_EQ(Form20, nullptr);
    Form20 = new TForm20;
    Form20->show();
    Form20->activateWindow();
    // The Tab and focus tests need an active window, since only there does a widget get the
    // keyboard focus.
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form20));
    return *Form20;
  }

  // Closes it with the title bar's close; it frees itself and empties Form20.
  void CloseEditor() {
    // Form20 itself is emptied by the closing, so a second, tracking pointer is needed to see that
    // the object was really deleted.
    QPointer<TForm20> editor = Form20;
    ASSERT_TRUE(editor);
    editor->close();
    // The deletion is deferred and no event loop runs here, so it is carried out explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(Form20, nullptr);
  }

  // Goes through key events and not setText(), so that length limits, read-only state and the
  // dataset's change of state act as they do for a user.
  static void Retype(TDBEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    // QTest's own key clicks know only ASCII: Cyrillic letters come as key events with text.
    for (const QChar letter : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
      QApplication::sendEvent(box, &press);
      QApplication::sendEvent(box, &release);
    }
  }

  static void Save(TForm20& editor) { QTest::mouseClick(editor.BitBtn4, Qt::LeftButton); }

  // The order of these members matters: path_ is made from dir_, and destruction runs in reverse,
  // so both connections are gone before the directory object is.
  lpu_test::TempDir dir_;
  std::string path_ = dir_.File("clinic.fdb");
  std::unique_ptr<TDMv> dm_;
  std::unique_ptr<OtherConnection> other_;
  MessageBoxes boxes_;
};

// One box with its label and the values expected of them. Pointers to members let the table exist
// before any editor does: editor.*spec.box picks the box in a given editor.
struct BoxSpec {
  TDBEdit* TForm20::*box;
  const char* name;
  const char* field;
  QLabel* TForm20::*label;
  const char* labelName;
  const char* caption;
  int width;
  int maxLength;
};

// In tab order; the save button sits between the fourth and the fifth.
const BoxSpec kBoxes[] = {
    {&TForm20::DBEdit2, "DBEdit2", "NAME", &TForm20::Label2, "Label2", "Краткое наименование", 379, 40},
    {&TForm20::DBEdit3, "DBEdit3", "NAME_FULL", &TForm20::Label3, "Label3", "Полное наименование", 685, 254},
    {&TForm20::DBEdit6, "DBEdit6", "ADRES", &TForm20::Label6, "Label6", "Адрес", 685, 40},
    {&TForm20::DBEdit7, "DBEdit7", "GLAV_VR", &TForm20::Label7, "Label7", "Руководитель", 379, 40},
    {&TForm20::DBEdit1, "DBEdit1", "GLAV_BUH", &TForm20::Label1, "Label1", "Главный бухгалтер", 379, 40},
    {&TForm20::DBEdit4, "DBEdit4", "R_CH", &TForm20::Label4, "Label4", "Расчетный счет", 189, 25},
    {&TForm20::DBEdit5, "DBEdit5", "BANK", &TForm20::Label5, "Label5", "Банк", 379, 80},
    {&TForm20::DBEdit8, "DBEdit8", "BIK", &TForm20::Label8, "Label8", "БИК", 189, 15},
    {&TForm20::DBEdit9, "DBEdit9", "INN", &TForm20::Label9, "Label9", "ИНН", 189, 15},
    {&TForm20::DBEdit10, "DBEdit10", "KPP", &TForm20::Label10, "Label10", "КПП", 189, 15},
    {&TForm20::DBEdit11, "DBEdit11", "KOR_SCHET", &TForm20::Label11, "Label11", "Кор. счет", 189, 20},
    {&TForm20::DBEdit12, "DBEdit12", "KOD_OGRN", &TForm20::Label12, "Label12", "Код ОГРН", 189, 14},
};

TEST_F(RekvizitTest, TheWindowFollowsItsLayoutTable) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  EXPECT_EQ(editor.objectName(), "Form20");
  EXPECT_EQ(editor.windowTitle(), Utf8("Реквизиты учреждения"));
  // Minimum and maximum are the same, so the window has a fixed size and the lower boxes can be
  // reached only by scrolling.
  EXPECT_EQ(editor.minimumSize(), QSize(776, 202));
  EXPECT_EQ(editor.maximumSize(), QSize(776, 202));
  EXPECT_EQ(editor.ScrollBox->geometry(), QRect(0, 0, 776, 202));
  const QWidget* viewport = editor.ScrollBox->viewport();

  for (const BoxSpec& spec : kBoxes) {
    SCOPED_TRACE(spec.name);
    const TDBEdit* box = editor.*spec.box;
    const QLabel* label = editor.*spec.label;
    EXPECT_EQ(box->objectName(), spec.name);
    EXPECT_EQ(box->DataField(), spec.field);
    EXPECT_EQ(box->DataSource(), &dm_->DataSource2);
    EXPECT_EQ(box->width(), spec.width);
    EXPECT_EQ(box->maxLength(), spec.maxLength);
    EXPECT_TRUE(box->font().bold());
    EXPECT_FALSE(box->isReadOnly());
    EXPECT_EQ(label->objectName(), spec.labelName);
    EXPECT_EQ(label->text(), Utf8(spec.caption));
    EXPECT_FALSE(label->font().bold());
    EXPECT_LT(label->x(), box->x());
    EXPECT_LE(label->geometry().bottom(), box->y());
    // The label must end at most 8 pixels above the box: for a box at y = 40 its last row lies
    // between 32 and 40.
    EXPECT_GE(label->geometry().bottom(), box->y() - 8);
  }
  // One box a row down the left, the last two side by side.
  for (std::size_t i = 1; i + 1 < std::size(kBoxes); ++i) {
    // The loop stops one short of the table's end: with 12 entries it compares entries 1 to 10
    // with the one before. The last, DBEdit12, shares a row with DBEdit11 and is checked
    // separately.
    EXPECT_GT((editor.*kBoxes[i].box)->y(), (editor.*kBoxes[i - 1].box)->y()) << kBoxes[i].name;
    EXPECT_EQ((editor.*kBoxes[i].box)->x(), (editor.*kBoxes[0].box)->x()) << kBoxes[i].name;
  }
  EXPECT_EQ(editor.DBEdit12->y(), editor.DBEdit11->y());
  EXPECT_GT(editor.DBEdit12->x(), editor.DBEdit11->geometry().right());

  // The first four boxes and the button fill the client area; the other eight lie below it.
  for (std::size_t i = 0; i < std::size(kBoxes); ++i) {
    const QWidget* box = editor.*kBoxes[i].box;
    // A box's own position is relative to its parent, so it is mapped to the viewport, where the
    // scroll position counts.
    const QRect inViewport(box->mapTo(viewport, QPoint(0, 0)), box->size());
    EXPECT_EQ(viewport->rect().contains(inViewport), i < 4) << kBoxes[i].name;
  }
  EXPECT_TRUE(editor.ScrollBox->verticalScrollBar()->isVisible());

  // The search goes through all descendants, so a button added anywhere in the window fails this
  // check.
  const QList<QAbstractButton*> buttons = editor.findChildren<QAbstractButton*>();
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(buttons.front(), editor.BitBtn4);
  EXPECT_EQ(editor.BitBtn4->objectName(), "BitBtn4");
  EXPECT_EQ(editor.BitBtn4->text(), Utf8("Сохранить"));
  EXPECT_EQ(editor.BitBtn4->toolTip(), Utf8("Запомнить"));
  EXPECT_FALSE(editor.BitBtn4->icon().isNull());
  EXPECT_FALSE(editor.BitBtn4->isDefault());
  // With either property set, Enter in a text box could press the save button of a dialog.
  EXPECT_FALSE(editor.BitBtn4->autoDefault());
  EXPECT_GT(editor.BitBtn4->x(), editor.DBEdit7->geometry().right());
  // This line and the next require the button and the fourth box to overlap vertically, without
  // fixing exact coordinates.
  EXPECT_LE(editor.BitBtn4->y(), editor.DBEdit7->geometry().bottom());
  EXPECT_GE(editor.BitBtn4->geometry().bottom(), editor.DBEdit7->y());

  // Tab order: the boxes of the table, the button after the fourth.
  std::vector<QWidget*> expected;
  for (std::size_t i = 0; i < std::size(kBoxes); ++i) {
    expected.push_back(editor.*kBoxes[i].box);
    if (i == 3) expected.push_back(editor.BitBtn4);
  }
  std::vector<QWidget*> chain{editor.DBEdit2};
  // Qt's focus chain is a ring that also holds widgets where Tab does not stop, so others are
  // passed over. The limit of 50 ends the walk if expected widgets keep turning up without DBEdit2
  // coming round.
  for (QWidget* next = editor.DBEdit2->nextInFocusChain(); next != editor.DBEdit2 && chain.size() < 50;
       next = next->nextInFocusChain()) {
    if (std::find(expected.begin(), expected.end(), next) != expected.end()) chain.push_back(next);
  }
  EXPECT_EQ(chain, expected);
  CloseEditor();
}

// Where the focus goes, key by key, with nothing filtered out: a stop that takes the focus
// and shows nothing would be one more step of the walk.
std::vector<QWidget*> WalkWithTab(QWidget* start, Qt::KeyboardModifiers modifiers, std::size_t steps) {
  start->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> walked{QApplication::focusWidget()};
  for (std::size_t i = 0; i < steps; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    walked.push_back(QApplication::focusWidget());
  }
  return walked;
}

TEST_F(RekvizitTest, TabAndShiftTabStopOnTheBoxesAndTheButtonOnly) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  std::vector<QWidget*> forward;
  for (std::size_t i = 0; i < std::size(kBoxes); ++i) {
    forward.push_back(editor.*kBoxes[i].box);
    if (i == 3) forward.push_back(editor.BitBtn4);
  }
  forward.push_back(editor.DBEdit2);  // round again
  // Twelve boxes, the button and DBEdit2 again make 14 entries, which takes 13 key presses.
  EXPECT_EQ(WalkWithTab(editor.DBEdit2, Qt::NoModifier, forward.size() - 1), forward);
  // The list begins and ends with DBEdit2, so its reverse is also a full round from the same box.
  const std::vector<QWidget*> backward(forward.rbegin(), forward.rend());
  EXPECT_EQ(WalkWithTab(editor.DBEdit2, Qt::ShiftModifier, backward.size() - 1), backward);
  CloseEditor();
}

// Whole, in the scroll area's viewport.
bool InView(const TForm20& editor, const QWidget* widget) {
  const QWidget* viewport = editor.ScrollBox->viewport();
  // The whole rectangle has to fit; a box cut off at the edge of the viewport does not count as
  // shown.
  return viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
}

TEST_F(RekvizitTest, EachBoxReachedWithTabOrShiftTabIsShownWithItsLabel) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
    // Names the direction in each failure message, since the same checks run for both.
    SCOPED_TRACE(modifiers == Qt::NoModifier ? "Tab" : "Shift+Tab");
    // From the far end, so that each step up or down has to scroll.
    editor.DBEdit2->setFocus(Qt::TabFocusReason);
    (modifiers == Qt::NoModifier ? editor.DBEdit2 : editor.DBEdit12)->setFocus(Qt::TabFocusReason);
    // Twelve steps: to the other end, the button on the way.
    for (std::size_t step = 0; step < std::size(kBoxes); ++step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
      for (const BoxSpec& spec : kBoxes) {
        // On the step where the button has the focus no box matches, so nothing is checked.
        if (QApplication::focusWidget() != editor.*spec.box) continue;
        EXPECT_TRUE(InView(editor, editor.*spec.box)) << spec.name;
        // Scrolling just far enough for the box could leave the label above it cut off, so the
        // label is checked as well.
        EXPECT_TRUE(InView(editor, editor.*spec.label)) << spec.labelName;
        // A box passed over shows its text's start again.
        for (const BoxSpec& other : kBoxes) {
          if (other.box == spec.box) continue;
          // A long text left with its cursor at the end would show only its tail, so each box
          // without the focus must be back at position 0.
          EXPECT_EQ((editor.*other.box)->cursorPosition(), 0) << other.name;
        }
      }
    }
    if (modifiers == Qt::NoModifier) {
      EXPECT_EQ(QApplication::focusWidget(), editor.DBEdit12);
    } else {
      ASSERT_EQ(QApplication::focusWidget(), editor.DBEdit2);
      EXPECT_EQ(editor.ScrollBox->verticalScrollBar()->value(), 0) << "the first box shows the top";
    }
  }
  CloseEditor();
}

// A box shows its text from the start unless the user is editing in it.
TEST_F(RekvizitTest, OnlyTheEditedBoxMovesItsCursor) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  const auto expectStartsInView = [&](const char* when, const TDBEdit* edited) {
    for (const BoxSpec& spec : kBoxes) {
      const TDBEdit* box = editor.*spec.box;
      // The box being edited is the one allowed to have its cursor elsewhere.
      if (box == edited) continue;
      EXPECT_EQ(box->cursorPosition(), 0) << when << ": " << spec.name;
    }
  };
  expectStartsInView("opened", editor.DBEdit2);  // the box that has the focus
  Retype(editor.DBEdit2, Utf8("ЦРБ"));
  // Three letters typed into an emptied box leave the cursor after the third.
  EXPECT_EQ(editor.DBEdit2->cursorPosition(), 3);
  expectStartsInView("typed into the short name", editor.DBEdit2);
  Save(editor);
  EXPECT_TRUE(boxes_.shown.empty());
  // Saving may refresh the boxes, and that must not move the cursor of a box the user has not
  // touched.
  expectStartsInView("saved", editor.DBEdit2);
  CloseEditor();
}

TEST_F(RekvizitTest, ShowsTheRowAndSavesATypedChange) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  EXPECT_EQ(editor.DBEdit3->text(),
            Utf8("Государственное бюджетное учреждение здравоохранения «Центральная районная больница»"));
  EXPECT_EQ(editor.DBEdit12->text(), "1027100000000");
  EXPECT_EQ(dm_->DataSource2.State(), TDataSetState::dsBrowse);

  Retype(editor.DBEdit2, Utf8("ЦРБ «Север»"));
  // Typing alone puts the dataset into the edit state; no separate command starts the editing.
  EXPECT_EQ(dm_->DataSource2.State(), TDataSetState::dsEdit);
  // The typed text reaches the dataset's field at once, before anything is saved.
  EXPECT_EQ(dm_->IBQuery2NAME.AsString(), Cp("ЦРБ «Север»"));
  Save(editor);
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(dm_->DataSource2.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(editor.DBEdit2->text(), Utf8("ЦРБ «Север»"));
  // Committed before the button's handler returned.
  EXPECT_EQ(other_->Rows().at(0)[kName], Cp("ЦРБ «Север»"));
  CloseEditor();
  // Closing the editor also closes the query, so the next editor has to open it and read the row
  // again.
  EXPECT_FALSE(dm_->IBQuery2.Active());

  TForm20& again = OpenEditor();
  EXPECT_EQ(again.DBEdit2->text(), Utf8("ЦРБ «Север»"));
  CloseEditor();
}

TEST_F(RekvizitTest, SaveWithNothingChangedDoesNothing) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  ASSERT_TRUE(dm_->IBTransaction1.InTransaction());
  // Opening may already have committed something, so later counts are compared with this number
  // and not with zero.
  const long long commits = dm_->IBTransaction1.Commits();
  Save(editor);
  EXPECT_TRUE(boxes_.shown.empty());
  // Read through the other connection, so it shows what reached the database and not what the
  // module believes.
  EXPECT_EQ(other_->Statements(), 0);
  // Nothing pending: the transaction the details are read in is not committed.
  EXPECT_TRUE(dm_->IBTransaction1.InTransaction());
  EXPECT_EQ(dm_->IBTransaction1.Commits(), commits);
  // A change is: its save commits once, retaining.
  Retype(editor.DBEdit2, Utf8("Изменено"));
  Save(editor);
  // Exactly one more commit than before: the save with nothing changed added none and this one
  // added a single one.
  EXPECT_EQ(dm_->IBTransaction1.Commits(), commits + 1);
  // The commit keeps the transaction going, so the editor can go on reading and saving without a
  // new one.
  EXPECT_TRUE(dm_->IBTransaction1.InTransaction());
  CloseEditor();
}

TEST_F(RekvizitTest, AChangeIsDiscardedOnClose) {
  MakeDatabase(kFilledRow);
  // The stored rows are kept so that the whole table can be compared after the close, not only the
  // edited column.
  const std::vector<Row> before = other_->Rows();
  TForm20& editor = OpenEditor();
  Retype(editor.DBEdit6, Utf8("г. Тула, ул. Новая, 2"));
  CloseEditor();
  // The change is dropped without a question or a warning.
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(dm_->DataSource2.State(), TDataSetState::dsInactive);
  EXPECT_EQ(other_->Rows(), before);
  EXPECT_EQ(other_->Statements(), 0);
  // A new editor must read the old address from the database, which shows that the discarded text
  // did not stay in the module either.
  TForm20& again = OpenEditor();
  EXPECT_EQ(again.DBEdit6->text(), Utf8("г. Тула, ул. Мира, 1"));
  CloseEditor();
}

TEST_F(RekvizitTest, ATextLongerThanItsColumnCannotBeTyped) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  Retype(editor.DBEdit12, "12345678901234567890");
  // Twenty digits are typed and the box keeps the first 14, its maximum length.
  EXPECT_EQ(editor.DBEdit12->text(), "12345678901234");
  Retype(editor.DBEdit2, QString(60, QChar(0x0416)));  // Ж
  // The limit counts characters: of 60 letters 40 remain, although each takes two bytes in UTF-8.
  EXPECT_EQ(editor.DBEdit2->text(), QString(40, QChar(0x0416)));
  Save(editor);
  EXPECT_TRUE(boxes_.shown.empty());
  const Row stored = other_->Rows().at(0);
  EXPECT_EQ(stored[8], "12345678901234");
  // In Windows-1251 this letter is the single byte C6, so 40 letters fill exactly 40 bytes.
  EXPECT_EQ(stored[kName], std::string(40, '\xC6'));
  CloseEditor();
}

TEST_F(RekvizitTest, TypedTextIsStoredAsWindows1251AndShownAsStored) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  // The euro sign is byte 88 in Windows-1251. A letter the code page lacks becomes a question
  // mark, and the box shows that mark right after typing, so the user sees what will be stored.
  const struct {
    const char* typed;
    std::string stored;
    const char* shown;
  } cases[] = {
      {"Ёлка №1 «ё»", Cp("Ёлка №1 «ё»"), "Ёлка №1 «ё»"},
      {"€ 5", "\x88 5", "€ 5"},
      {"Больница 中", Cp("Больница ?"), "Больница ?"},  // no such letter in Windows-1251
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Retype(editor.DBEdit5, Utf8(c.typed));
    // Checked before the save: the conversion takes place while typing, not when the row is
    // written.
    EXPECT_EQ(dm_->IBQuery2BANK.AsString(), c.stored);
    EXPECT_EQ(editor.DBEdit5->text(), Utf8(c.shown));
  }
  Save(editor);
  EXPECT_TRUE(boxes_.shown.empty());
  // Each case replaced the text of the one before, so only the last is saved.
  EXPECT_EQ(other_->Rows().at(0)[4], Cp("Больница ?"));
  CloseEditor();
}

TEST_F(RekvizitTest, EscapeDoesNotCloseTheEditor) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  // Escape closes a QDialog by default. It is sent both to a box and to the window itself, as
  // either could handle it.
  QTest::keyClick(editor.DBEdit2, Qt::Key_Escape);
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_TRUE(editor.isVisible());
  EXPECT_TRUE(dm_->IBQuery2.Active());
  CloseEditor();
}

TEST_F(RekvizitTest, TabScrollsTheFocusedBoxIntoView) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  const QScrollBar* bar = editor.ScrollBox->verticalScrollBar();
  editor.DBEdit2->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(bar->value(), 0);
  // Twelve presses go from the first box to the last, because the button between the fourth and
  // the fifth is one stop more.
  for (int i = 0; i < 12; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), editor.DBEdit12);
  // The last box lies below the visible part, so the area must have scrolled from the 0 checked
  // above.
  EXPECT_GT(bar->value(), 0);
  const QWidget* viewport = editor.ScrollBox->viewport();
  const QRect inViewport(editor.DBEdit12->mapTo(viewport, QPoint(0, 0)), editor.DBEdit12->size());
  EXPECT_TRUE(viewport->rect().contains(inViewport));
  CloseEditor();
}

// As the main window's menu does it: a new editor when Form20 is empty, shown modally.
TEST_F(RekvizitTest, OpenedTwiceANewEditorReadsTheRowAfresh) {
  MakeDatabase(kFilledRow);
  std::vector<QString> shownNames;
  std::vector<int> scrollPositions;
  const auto openFromMenu = [&] {
    // Form20 has to be empty again after a close; a pointer left behind would make the next
    // opening reuse the old editor.
    if (!Form20) Form20 = new TForm20;
    QPointer<TForm20> editor = Form20;
    // Queued before exec(), which blocks until the editor closes. The lambda holds its own copy of
    // the tracking pointer, and the timer is dropped if the editor is destroyed first.
    QTimer::singleShot(0, editor, [&, editor] {
      shownNames.push_back(editor->DBEdit2->text());
      scrollPositions.push_back(editor->ScrollBox->verticalScrollBar()->value());
      editor->DBEdit12->setFocus();  // scrolled down before closing
      editor->close();
    });
    Form20->exec();
    // No deferred deletion is forced here: after the modal loop the editor must already be gone.
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(Form20, nullptr);
  };
  openFromMenu();
  other_->Run("update RECV_ST set NAME = 'Переименовано'");
  // The change has to be committed, or the second editor could not see the new name.
  other_->Commit();
  openFromMenu();
  EXPECT_EQ(shownNames, (std::vector<QString>{Utf8("ГБУЗ ЦРБ"), Utf8("Переименовано")}));
  // The first editor was scrolled down before it closed, so a 0 from the second shows that it does
  // not take over the old position.
  EXPECT_EQ(scrollPositions, (std::vector<int>{0, 0}));
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(RekvizitTest, AFailedSaveIsReportedAndTheEditorStaysUsable) {
  // The second row is what makes the save fail; the test removes it later to show that the same
  // editor then succeeds.
  MakeDatabase(std::string(kFilledRow) + "insert into RECV_ST (COD, NAME) values (7, 'Двойник');");
  const std::vector<Row> before = other_->Rows();
  TForm20& editor = OpenEditor();
  const QString asRead = editor.DBEdit2->text();
  Retype(editor.DBEdit2, Utf8("Изменено"));
  Save(editor);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "User abort.");
  EXPECT_EQ(boxes_.shown[0].title, ApplicationTitle());
  EXPECT_EQ(boxes_.shown[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(editor.isVisible());
  // The rejected text is gone and the box shows the value that was read when the editor opened.
  EXPECT_EQ(editor.DBEdit2->text(), asRead);
  EXPECT_EQ(dm_->DataSource2.State(), TDataSetState::dsBrowse);
  // Neither of the two rows may have changed, so a save that touched one of them before failing
  // would be noticed.
  EXPECT_EQ(other_->Rows(), before);
  EXPECT_EQ(other_->Statements(), 0);

  // Once the duplicate is gone, the same editor saves.
  other_->Run("delete from RECV_ST where NAME = 'Двойник'");
  // Committed at once, so that the deletion is visible to the editor's own connection and the row
  // is not left locked.
  other_->Commit();
  Retype(editor.DBEdit2, Utf8("Изменено"));
  Save(editor);
  // The count still includes the earlier message, so 1 means that the second save raised none.
  EXPECT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(other_->Rows().at(0)[kName], Cp("Изменено"));
  CloseEditor();
}

TEST_F(RekvizitTest, AnEmptyTableStartsANewRowThatCannotBeSaved) {
  MakeDatabase("");
  TForm20& editor = OpenEditor();
  for (const BoxSpec& spec : kBoxes) EXPECT_EQ((editor.*spec.box)->text(), "") << spec.name;
  Retype(editor.DBEdit3, Utf8("Новая больница"));
  // With no row to edit, the first typed letter begins a new one, so the state is dsInsert and not
  // dsEdit.
  EXPECT_EQ(dm_->DataSource2.State(), TDataSetState::dsInsert);
  EXPECT_EQ(editor.DBEdit3->text(), Utf8("Новая больница"));
  Save(editor);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  // None of the twelve boxes is bound to COD, so the user has no way to supply the value the
  // message asks for.
  EXPECT_EQ(boxes_.shown[0].text, "Field 'COD' must have a value.");
  // The failed insert is cancelled: the dataset returns to browsing and the typed name disappears
  // from its box.
  EXPECT_EQ(dm_->DataSource2.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(editor.DBEdit3->text(), "");
  EXPECT_TRUE(other_->Rows().empty());
  CloseEditor();
}

TEST_F(RekvizitTest, WithTheTableMissingTheEditorOpensWithBoxesThatTakeNoInput) {
  // Passing another schema leaves out the table the editor reads, so its query fails on opening.
  MakeDatabase("", "create table OTHER (A integer);");
  TForm20& editor = OpenEditor();
  // The message appears while the editor opens and is answered by the timer, after which
  // OpenEditor can return.
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_TRUE(boxes_.shown[0].text.contains("Table unknown")) << boxes_.shown[0].text.toStdString();
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(dm_->DataSource2.State(), TDataSetState::dsInactive);
  for (const BoxSpec& spec : kBoxes) {
    TDBEdit* box = editor.*spec.box;
    // With the query closed there is no row to take the text, so the boxes must refuse it instead
    // of showing something that cannot be saved.
    EXPECT_TRUE(box->isReadOnly()) << spec.name;
    Retype(box, "abc");
    EXPECT_EQ(box->text(), "") << spec.name;
  }
  Save(editor);
  // Save has nothing to do here and must not raise a second message.
  EXPECT_EQ(boxes_.shown.size(), 1u);
  CloseEditor();
}

// What a person sees: the editor's picture holds, pixel for pixel, the focused box and its label
// as they draw themselves, at the top after opening and at the bottom after Tab to the last box.
// With LPU_SCREENSHOT_DIR set the pictures are kept there as PNG files to look at.
TEST_F(RekvizitTest, ThePictureShowsTheFocusedBoxWithItsLabel) {
  MakeDatabase(kFilledRow);
  TForm20& editor = OpenEditor();
  const char* folder = std::getenv("LPU_SCREENSHOT_DIR");
  const auto picture = [&](const char* name) {
    // Pending layout, scrolling and painting are completed first, or the picture could show an
    // earlier state.
    QApplication::processEvents();
    const QImage shown = editor.grab().toImage();
    // An unset variable gives a null pointer and an empty one an empty string; both mean that no
    // files are written.
    if (folder && *folder) {
      std::filesystem::create_directories(folder);
      EXPECT_TRUE(shown.save(QString::fromLocal8Bit(folder) + "/rekvizit_" + name + ".png"));
    }
    return shown;
  };
  const auto expectShown = [&](const QImage& shown, QWidget* widget) {
    const QRect where(widget->mapTo(&editor, QPoint(0, 0)), widget->size());
    // The assertion leaves only this lambda, so the remaining widgets are still compared after a
    // failure.
    ASSERT_TRUE(shown.rect().contains(where)) << widget->objectName().toStdString();
    // Images of different formats compare as unequal even when they look the same, so the widget's
    // own picture is converted first.
    const QImage own = widget->grab().toImage().convertToFormat(shown.format());
    EXPECT_TRUE(shown.copy(where) == own) << widget->objectName().toStdString() << " is not shown whole";
  };
  const QImage top = picture("top");
  expectShown(top, editor.DBEdit2);
  expectShown(top, editor.Label2);
  expectShown(top, editor.DBEdit7);
  expectShown(top, editor.BitBtn4);

  for (int i = 0; i < 12; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), editor.DBEdit12);
  const QImage bottom = picture("bottom");
  expectShown(bottom, editor.DBEdit12);
  expectShown(bottom, editor.Label12);
  expectShown(bottom, editor.DBEdit11);
  expectShown(bottom, editor.Label11);
  // If the area had not scrolled, both pictures could be the same.
  EXPECT_FALSE(bottom == top);
  CloseEditor();
}

}  // namespace
