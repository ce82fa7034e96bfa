#pragma once
// A date edit that may stay empty: a masked text field in the order of the workstation's short
// date, with a button that drops down a calendar. A QDateEdit cannot be empty, this one can.
#include <QLineEdit>

#include "DateText.h"

class QAction;
class QCalendarWidget;
class QDate;
class QFrame;

class TDateEdit : public QLineEdit {
  Q_OBJECT

 public:
  // Takes the short date format of Workstation() as it is at construction.
  explicit TDateEdit(QWidget* parent = nullptr);

  // 0 for an empty, incomplete or impossible date; a year below 100 is widened into the hundred
  // years that begin 60 years before the current year. No message either way.
  TDate Date() const;
  // 0, or a day outside 1..9999, empties the edit.
  void SetDate(TDate date);

  // Shows the calendar below the edit, on the edit's date or today.
  void DropDown();
  bool IsDroppedDown() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  struct Field {
    char kind;  // 'd', 'm' or 'y'
    int start;
    int width;
  };

  void PickDate(QDate day);
  bool IsBlank() const;
  void Clear();

  WorkstationFormats formats_;
  Field fields_[3];
  QAction* dropDownButton_ = nullptr;
  QFrame* popup_ = nullptr;
  QCalendarWidget* calendar_ = nullptr;
};
