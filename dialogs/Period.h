#pragma once
// The period dialog: asks for the first and the last day of the report period and leaves them
// in PeriodFrom and PeriodTo.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class TDateEdit;

class TForm4 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm4(QWidget* parent = nullptr);

  QFrame* Bevel1 = nullptr;
  TDateEdit* DateEdit1 = nullptr;
  TDateEdit* DateEdit2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

 public slots:
  void BitBtn2Click();
  void BitBtn1Click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

extern TForm4* Form4;
