#pragma once
// The main window: background picture, progress bar, status line, the main menu, the start-up
// and close sequences, and the report run.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <QMainWindow>
#include <QPixmap>
#include <QTimer>

#include "ProgressBarIndicator.h"

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QShowEvent;
class QStatusBar;
class ReportFillers;
class TDMv;
class TIBDatabase;

// A picture stretched over its whole area, proportions not kept.
class TImage : public QWidget {
 public:
  explicit TImage(QWidget* parent);
  void SetPicture(const QPixmap& picture);
  const QPixmap& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // settingsPathUtf8 empty: Reg.INI beside the executable (tests name a file of their own).
  explicit TForm1(std::string settingsPathUtf8 = {});
  ~TForm1() override;

  TImage* Image1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QMenu* N1 = nullptr;
  QAction* N3 = nullptr;
  QAction* N4 = nullptr;
  QAction* ifnotAssignedForm20then1 = nullptr;
  QAction* N2 = nullptr;

  // The report methods.
  void Otchet1(char reportBasis);
  void Otchet_RUK1(char reportBasis);
  void Otchet_RUK2();
  void Otchet_RUK3();

  // The one text of the status line.
  QString StatusText() const;
  // Whether the start-up sequence has finished (it runs once, from the event loop after the first show).
  bool StartupSequenceRan() const { return startupRan_; }
  // Whether the start-up sequence asked the application to end (login failure answered Cancel).
  bool TerminationRequested() const { return terminationRequested_; }
  // The folder the report template is taken from; the executable's by default.
  void SetTemplateDirectory(std::string directoryUtf8) { templateDirectory_ = std::move(directoryUtf8); }
  // Whether the close sequence runs now (its commits are not to be stopped).
  bool InCloseSequence() const { return inCloseSequence_; }

 public slots:
  void N3Click();
  void N4Click();
  void ifnotAssignedForm20then1Click();
  void N2Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();   // the start-up sequence
  void FormClose();  // the close sequence; an error keeps the window open
  void BuildMenu();
  void BuildClientArea();
  bool ConnectDatabases(TDMv& dm);
  void RequestTermination();
  ReportFillers& Fillers();
  // Outside work (connects, statements, the office, commits) off the GUI thread, the menu's
  // commands taking nothing new meanwhile ("Выход" stays: it stops the work).
  void RunOutside(const std::function<void()>& work);
  // What a stop does to the work: statements cancelled, the office ended; a server that does
  // not answer the cancel has its connections closed shortly after. The start-up is only
  // hurried (its calls get a short bound): it runs to its end before the close. True when the
  // handler is to be left.
  bool CancelOutsideWork();
  // A connection lost since the start-up is made again before the work that needs it.
  void ReconnectLostDatabases();
  void CloseOnceIdle();

  std::string settingsPath_;
  std::string templateDirectory_;
  QLabel* statusText_ = nullptr;
  std::unique_ptr<ProgressBarIndicator> progress_;
  std::unique_ptr<ReportFillers> fillers_;
  bool startupScheduled_ = false;
  bool startupRan_ = false;
  bool terminationRequested_ = false;
  bool inCloseSequence_ = false;
  QTimer closeOnceIdle_;  // a close that came while work ran: done once its handler has returned
  QTimer abortUnanswered_;
  std::set<TIBDatabase*> toReconnect_;
};

extern TForm1* Form1;

// The dialog after a failed connection: true when answered OK.
bool AskGoOnAfterLoginFailure(QWidget* parent);
// The closing prompt of a report: true only when its OK button was pressed (Escape presses
// it too); false when the box was closed by its title bar.
bool AskCloseSpreadsheet(QWidget* parent);
