#pragma once
// A stop signal (StopSignalMask.h) closes the window program as its close button does, so a
// log-out or a shutdown commits the transactions and closes the connections instead of waiting
// for a SIGKILL. The signals stay blocked in every thread; a signalfd watched by the message
// loop takes them as soon as the loop runs again (a start-up or a report run in progress
// returns first, since neither pumps messages).
#include <memory>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

class TForm1;

// Whether a stop signal has come, taken or still waiting: code that the message loop has not
// reached yet (a dialog's caller, a report run that returns) starts nothing new.
bool StopSignalArrived();

// While it lives, a stop signal closes whatever dialog is open (as its title bar would), waits
// for the dialog's caller to return, then closes the main window, once there is one; the
// program ends even when the close sequence fails. The stop signals must be blocked in every
// thread (BlockStopSignals first thing in main); one instance at a time.
class StopSignalClose : public QObject {
 public:
  StopSignalClose();
  void SetMainWindow(TForm1& window) { window_ = &window; }
  ~StopSignalClose() override;
  StopSignalClose(const StopSignalClose&) = delete;
  StopSignalClose& operator=(const StopSignalClose&) = delete;

 private:
  void Take();
  void CloseStep();
  void CloseMainWindow();

  struct SignalFile;
  std::unique_ptr<SignalFile> signals_;
  QPointer<TForm1> window_;
  QSocketNotifier notifier_;
  QTimer closer_;
  bool closing_ = false;
};
