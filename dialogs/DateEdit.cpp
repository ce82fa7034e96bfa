/*
 * Keeps a date as masked text and turns it into a TDate only when asked, so the edit can be empty
 * or half typed. The constructor lays out three digit groups in the workstation's order and
 * records where each starts; reading, writing and the blank test all go by those positions, so
 * they must agree with the mask. The calendar popup is a second way in: it opens on the date the
 * text gives, and a picked day is written back through the same path as a date set by the program.
 */
#include "DateEdit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDate>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Fills the untyped places of the mask; Date and IsBlank recognise missing digits by it, so it
// must not be a digit.
constexpr QChar kBlank = u'_';

std::array<char, 3> FieldOrder(DateOrder order) {
  switch (order) {
    case DateOrder::MDY: return {'m', 'd', 'y'};
    case DateOrder::YMD: return {'y', 'm', 'd'};
    case DateOrder::DMY: break;
  }
  // Day first is also the answer for a value outside the enumeration.
  return {'d', 'm', 'y'};
}

// A separator that is itself a mask character has to be escaped to stand for itself.
QString MaskLiteral(char separator) {
  static constexpr const char* kMaskCharacters = "AaNnXx90Dd#HhBb<>!\\;[]{}";
  const QString literal = QString(QChar::fromLatin1(separator));
  // The backslash takes up no place in the displayed text, so the field positions do not count it.
  return std::strchr(kMaskCharacters, separator) != nullptr ? QStringLiteral("\\") + literal
                                                            : literal;
}

// Two-digit years fall into the hundred years that begin 60 years before this year.
int WidenShortYear(int year) {
  int thisYear = 0, month = 0, day = 0;
  DecodeDate(Today(), thisYear, month, day);
  const int firstYear = thisYear - 60;
  // Tries the century of the first year, then the next one. If this year is 2030, the first year
  // is 1970: 70 gives 1970, while 69 gives 1969, which is too early and becomes 2069.
  int widened = firstYear / 100 * 100 + year;
  if (widened < firstYear) widened += 100;
  return widened;
}

// A small calendar sheet for the drop-down button, drawn so that no icon theme is needed.
QIcon CalendarGlyph(const QPalette& palette) {
  QPixmap sheet(16, 16);
  // A new pixmap's content is undefined until it is filled.
  sheet.fill(Qt::transparent);
  QPainter painter(&sheet);
  const QColor ink = palette.color(QPalette::Active, QPalette::ButtonText);
  painter.setPen(ink);
  painter.setBrush(palette.color(QPalette::Active, QPalette::Base));
  painter.drawRect(1, 2, 13, 12);
  painter.fillRect(2, 3, 12, 3, QColor(0xb0, 0x30, 0x30));
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      painter.fillRect(3 + column * 3, 7 + row * 2, 2, 1, ink);
  return QIcon(sheet);
}

}  // namespace

TDateEdit::TDateEdit(QWidget* parent) : QLineEdit(parent), formats_(Workstation()) {
  const std::array<char, 3> order = FieldOrder(formats_.dateOrder);
  QString mask;
  int position = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int width = order[i] == 'y' && formats_.fourDigitYear ? 4 : 2;
    // Day first with a four-digit year gives starts 0, 3 and 6 and, with a dot, the mask
    // 99.99.9999; the extra one in each step is the separator's place.
    fields_[i] = Field{order[i], position, width};
    if (i > 0) mask += MaskLiteral(formats_.dateSeparator);
    mask += QString(width, u'9');
    position += width + 1;
  }
  setInputMask(mask + u';' + kBlank);
  Clear();

  dropDownButton_ = addAction(CalendarGlyph(palette()), QLineEdit::TrailingPosition);
  connect(dropDownButton_, &QAction::triggered, this, &TDateEdit::DropDown);

  // A popup window closes itself on Escape and on a click outside it.
  popup_ = new QFrame(this, Qt::Popup);
  popup_->setFrameShape(QFrame::Box);
  calendar_ = new QCalendarWidget(popup_);
  calendar_->setGridVisible(true);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar_->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
  auto* layout = new QVBoxLayout(popup_);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(calendar_);
  // A mouse click raises the first signal, Enter the second. If both come for one choice, PickDate
  // merely sets the same date twice.
  connect(calendar_, &QCalendarWidget::clicked, this, &TDateEdit::PickDate);
  connect(calendar_, &QCalendarWidget::activated, this, &TDateEdit::PickDate);
}

TDate TDateEdit::Date() const {
  // The displayed text keeps the blanks, which text() would drop, shifting every later field away
  // from its recorded start.
  const QString text = displayText();
  int day = 0, month = 0, year = 0;
  for (const Field& field : fields_) {
    QString digits = text.mid(field.start, field.width);
    // Two digits typed into four year places are a short year; one or three are no year.
    if (field.kind == 'y' && field.width == 4 && digits.endsWith(QString(2, kBlank))) digits.chop(2);
    // With four year places, "31__" was cut to "31" and passes, while "3___" became "3_" and
    // "203_" was left whole; both still hold a blank and give 0.
    if (digits.size() < 2 || digits.contains(kBlank)) return 0;
    bool isNumber = false;
    const int value = digits.toInt(&isNumber);
    if (!isNumber) return 0;
    switch (field.kind) {
      case 'd': day = value; break;
      case 'm': month = value; break;
      default: year = value; break;
    }
  }
  // Applies to four places too: "0031" is read as the short year 31.
  if (year < 100) year = WidenShortYear(year);
  return EncodeDate(year, month, day);
}

void TDateEdit::SetDate(TDate date) {
  int year = 0, month = 0, day = 0;
  if (date == 0 || !DecodeDate(date, year, month, day)) {
    Clear();
    return;
  }
  QString text;
  for (const Field& field : fields_) {
    const int value = field.kind == 'd' ? day : field.kind == 'm' ? month : year;
    if (!text.isEmpty()) text += QChar::fromLatin1(formats_.dateSeparator);
    // Zero padding fills each group to its full width, so the digits land on the mask's places:
    // 2031 is written as "31" or "2031", and May as "05".
    text += QStringLiteral("%1").arg(field.width == 2 ? value % 100 : value, field.width, 10,
                                     QChar(u'0'));
  }
  setText(text);
}

void TDateEdit::DropDown() {
  int year = 0, month = 0, day = 0;
  const TDate shown = Date();
  // An empty or unfinished edit opens the calendar on today; the edit's own text is left alone
  // until a day is picked.
  if (shown == 0 || !DecodeDate(shown, year, month, day)) DecodeDate(Today(), year, month, day);
  calendar_->setSelectedDate(QDate(year, month, day));

  popup_->adjustSize();
  const QSize size = popup_->sizeHint();
  QPoint place = mapToGlobal(QPoint(0, height()));
  // Keep the calendar on the screen: above the edit when there is no room below it.
  if (const QScreen* where = screen()) {
    const QRect area = where->availableGeometry();
    if (place.y() + size.height() > area.bottom())
      place.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
    // The inner maximum keeps the upper limit from falling below the lower one when the calendar
    // is wider than the screen, which std::clamp does not allow; the left edge wins then.
    place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - size.width())));
  }
  popup_->move(place);
  popup_->show();
  calendar_->setFocus(Qt::PopupFocusReason);
}

bool TDateEdit::IsDroppedDown() const { return popup_->isVisible(); }

void TDateEdit::keyPressEvent(QKeyEvent* event) {
  // The modifiers must be exactly Alt: Down with any other combination goes to the line edit.
  if (event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier) {
    DropDown();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// An empty masked text puts the cursor after its last blank, where nothing can be typed:
// typing starts at the first place instead.
void TDateEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (IsBlank()) setCursorPosition(0);
}

void TDateEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  // Done after the base class has placed the cursor at the click, otherwise that would override
  // it. Once a digit is typed, clicks place the cursor as usual.
  if (IsBlank()) setCursorPosition(0);
}

bool TDateEdit::IsBlank() const {
  // Compares only the digit places, since the separators are displayed even when nothing is typed.
  for (const Field& field : fields_)
    if (displayText().mid(field.start, field.width) != QString(field.width, kBlank)) return false;
  return true;
}

void TDateEdit::Clear() {
  setText(QString());
  setCursorPosition(0);
}

void TDateEdit::PickDate(QDate day) {
  popup_->hide();
  // Goes through SetDate, so the picked day gets the same layout as any other date.
  SetDate(EncodeDate(day.year(), day.month(), day.day()));
  setFocus(Qt::PopupFocusReason);
}
