#pragma once
// The institution details editor: the row of RECV_ST in twelve bound edit boxes, saved with
// the details save sequence. It frees itself when closed.
#include <atomic>
#include <functional>

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;
class TDBEdit;

class TForm20 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm20(QWidget* parent = nullptr);
  ~TForm20() override;  // FormDestroy

  QLabel* Label2 = nullptr;
  TDBEdit* DBEdit2 = nullptr;
  QLabel* Label3 = nullptr;
  TDBEdit* DBEdit3 = nullptr;
  QLabel* Label6 = nullptr;
  TDBEdit* DBEdit6 = nullptr;
  QLabel* Label7 = nullptr;
  TDBEdit* DBEdit7 = nullptr;
  QPushButton* BitBtn4 = nullptr;
  QLabel* Label1 = nullptr;
  TDBEdit* DBEdit1 = nullptr;
  QLabel* Label4 = nullptr;
  TDBEdit* DBEdit4 = nullptr;
  QLabel* Label5 = nullptr;
  TDBEdit* DBEdit5 = nullptr;
  QLabel* Label8 = nullptr;
  TDBEdit* DBEdit8 = nullptr;
  TDBEdit* DBEdit9 = nullptr;
  QLabel* Label9 = nullptr;
  TDBEdit* DBEdit10 = nullptr;
  QLabel* Label10 = nullptr;
  TDBEdit* DBEdit11 = nullptr;
  QLabel* Label11 = nullptr;
  QLabel* Label12 = nullptr;
  TDBEdit* DBEdit12 = nullptr;

  // The scrolling client area that holds the boxes.
  QScrollArea* ScrollBox = nullptr;

 public slots:
  void BitBtn4Click();
  void FormClose();
  void FormDestroy();
  void FormShow();

 private:
  void BringIntoView(const QWidget* widget);
  // The row read or saved off the GUI thread; a close that came meanwhile is done afterwards.
  void RunOutside(const std::function<void()>& work);
  bool closePending_ = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

extern TForm20* Form20;

class TDMv;

// The details dataset tells its bound boxes (widgets, GUI thread only) of every change: while
// it is worked on off the GUI thread, the telling waits, and is done once when this ends.
class DetailsChangesHeld {
 public:
  explicit DetailsChangesHeld(TDMv& dm);
  ~DetailsChangesHeld();
  DetailsChangesHeld(const DetailsChangesHeld&) = delete;
  DetailsChangesHeld& operator=(const DetailsChangesHeld&) = delete;

 private:
  TDMv& dm_;
  std::function<void()> tell_;
  std::atomic<bool> changed_{false};
};
