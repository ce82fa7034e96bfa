/*
 * Asks for two dates and hands them over through the globals PeriodFrom and PeriodTo. OK copies
 * both edits there, Cancel and Escape write zero to both, and a close from the title bar leaves
 * the earlier values standing. Neither button calls accept(), so the answer has to be read from
 * the globals and not from the dialog's result.
 */
#include "Period.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "DateEdit.h"
#include "DesktopPlacement.h"
#include "Globals.h"

// Starts null; the class itself neither sets nor clears it.
TForm4* Form4 = nullptr;

namespace {

// The size is in pixels, not points, so the text keeps to the fixed pixel layout whatever the
// screen's resolution.
QFont FieldFont(bool bold) {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(13);
  font.setBold(bold);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(FieldFont(false));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setGeometry(place);
  return label;
}

TDateEdit* MakeDateEdit(QWidget* parent, const char* name, const QRect& place) {
  auto* edit = new TDateEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setFont(FieldFont(true));
  edit->setGeometry(place);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        QStyle::StandardPixmap glyph, const QRect& place) {
  // QIcon derives the disabled image from the normal one.
  auto* button = new QPushButton(parent->style()->standardIcon(glyph), caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(place);
  return button;
}

}  // namespace

TForm4::TForm4(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral("Задайте период"));
  setFixedSize(313, 175);
  // The placement object makes the dialog its QObject parent, so it is deleted with it and needs
  // no pointer here.
  new DesktopPlacement(*this, std::nullopt);  // centred on the screen

  // Both rows: the labels end at x = 124, the edits begin just right of them.
  Bevel1 = new QFrame(this);
  // The frame is made before the edits and labels because later siblings are stacked above earlier
  // ones.
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 297, 113);
  DateEdit1 = MakeDateEdit(this, "DateEdit1", QRect(128, 34, 145, 24));
  DateEdit2 = MakeDateEdit(this, "DateEdit2", QRect(128, 72, 145, 24));
  // Labels are 20 high and edits 24, so each label starts 2 lower to share the middle line: 36 +
  // 10 = 34 + 12 = 46.
  Label1 = MakeLabel(this, "Label1", QStringLiteral("За период с"), QRect(20, 36, 104, 20));
  Label2 = MakeLabel(this, "Label2", QStringLiteral("по"), QRect(20, 74, 104, 20));
  BitBtn1 = MakeButton(this, "BitBtn1", QStringLiteral("OK"), QStyle::SP_DialogOkButton,
                       QRect(66, 135, 85, 27));
  // The pair stands centred: 66 pixels on the left, and 313 - (162 + 85) = 66 on the right.
  BitBtn2 = MakeButton(this, "BitBtn2", QStringLiteral("Cancel"), QStyle::SP_DialogCancelButton,
                       QRect(162, 135, 85, 27));
  BitBtn1->setDefault(true);

  setTabOrder(DateEdit1, DateEdit2);
  setTabOrder(DateEdit2, BitBtn1);
  setTabOrder(BitBtn1, BitBtn2);
  DateEdit1->setFocus(Qt::OtherFocusReason);

  connect(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm4::BitBtn2Click);
}

void TForm4::BitBtn2Click() {
  PeriodFrom = 0;
  PeriodTo = 0;
  close();
}

void TForm4::BitBtn1Click() {
  // Both values are stored before close(), so they are in place when the code waiting for the
  // dialog goes on.
  PeriodFrom = DateEdit1->Date();
  PeriodTo = DateEdit2->Date();
  close();
}

// Escape presses Cancel, so it runs Cancel's handler; the title-bar close runs no handler.
void TForm4::keyPressEvent(QKeyEvent* event) {
  // QDialog's own answer to Escape is reject(), which would leave the former period in the
  // globals.
  if (event->matches(QKeySequence::Cancel)) {
    BitBtn2->click();
    return;
  }
  QDialog::keyPressEvent(event);
}
