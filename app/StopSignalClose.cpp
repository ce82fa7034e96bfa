#include "StopSignalClose.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <QApplication>
#include <QDialog>

#include "Gl_Form.h"
#include "OutsideWork.h"
#include "StopSignalMask.h"

namespace {

bool stopTaken = false;
bool watching = false;

// As its title bar would; a message box without an answer for that is rejected.
void CloseDialog(QWidget& dialog) {
  dialog.close();
  if (!dialog.isVisible()) return;
  if (auto* modal = qobject_cast<QDialog*>(&dialog)) {
    modal->reject();
  } else {
    dialog.hide();
  }
}

}  // namespace

bool StopSignalArrived() { return stopTaken || StopSignalPending(); }

struct StopSignalClose::SignalFile {
  SignalFile() {
    // This thread's part (the program's main has blocked them already); the others must have
    // been made with them blocked.
    const sigset_t set = StopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previousMask);
    descriptor = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (descriptor < 0) {
      const int error = errno;
      ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
      throw std::system_error(error, std::generic_category(), "Cannot watch for the stop signals");
    }
  }
  ~SignalFile() {
    ::close(descriptor);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  }
  SignalFile(const SignalFile&) = delete;
  SignalFile& operator=(const SignalFile&) = delete;

  int descriptor = -1;
  sigset_t previousMask;
};

StopSignalClose::StopSignalClose()
    : signals_(std::make_unique<SignalFile>()), notifier_(signals_->descriptor, QSocketNotifier::Read) {
  if (watching) throw std::logic_error("The stop signals are watched already");
  watching = true;
  stopTaken = false;
  connect(&notifier_, &QSocketNotifier::activated, this, &StopSignalClose::Take);
  closer_.setInterval(10);
  connect(&closer_, &QTimer::timeout, this, &StopSignalClose::CloseStep);
}

StopSignalClose::~StopSignalClose() {
  watching = false;
  stopTaken = false;
}

void StopSignalClose::Take() {
  signalfd_siginfo taken[4];
  while (::read(signals_->descriptor, taken, sizeof taken) > 0) {
  }
  stopTaken = true;
  if (closing_ || closer_.isActive()) return;
  closer_.start();
  CloseStep();
}

// One thing a step: a dialog's exec() returns to its caller before the next step looks again,
// so the main window is closed only once nothing of ours waits in a dialog.
void StopSignalClose::CloseStep() {
  // Work off the GUI thread (a report, a save) is stopped first; its handler then returns.
  if (!closing_ && OutsideWorkRunning() && !(window_ && window_->InCloseSequence())) {
    StopOutsideWork();
    return;
  }
  if (QWidget* popup = QApplication::activePopupWidget()) {
    popup->close();
    return;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    CloseDialog(*modal);
    return;
  }
  if (closing_ || !window_) return;
  // A start-up still to run would connect after the close; it runs first.
  if (!window_->StartupSequenceRan() && !window_->TerminationRequested()) return;
  closing_ = true;
  // Not from this timer's own slot: Qt fires no timer inside its slot, and this one must go on
  // closing what the close sequence may show.
  QTimer::singleShot(0, this, &StopSignalClose::CloseMainWindow);
}

void StopSignalClose::CloseMainWindow() {
  const bool closed = window_ && window_->close();  // the close sequence; a failure is reported meanwhile
  closer_.stop();
  if (closed) {
    QCoreApplication::quit();
  } else {
    QCoreApplication::exit(1);  // the data module still ends the transactions and connections
  }
}
