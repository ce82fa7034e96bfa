#include "OutsideWork.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <thread>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include "HandlerGuard.h"

namespace {

// Shorter than the eye notices a window stop.
constexpr std::chrono::milliseconds kInPlaceMoment{100};

bool running = false;
bool cancelAsked = false;
bool stopAsked = false;

std::function<bool()>& Canceller() {
  static std::function<bool()> cancel;
  return cancel;
}

// The widgets disabled for the work's time, enabled again as they were, if they still exist.
class DisabledWidgets {
 public:
  explicit DisabledWidgets(std::initializer_list<QWidget*> widgets) {
    for (QWidget* widget : widgets) {
      if (!widget || !widget->isEnabled()) continue;
      widget->setEnabled(false);
      widgets_.emplace_back(widget);
    }
  }
  ~DisabledWidgets() {
    for (const QPointer<QWidget>& widget : widgets_)
      if (widget) widget->setEnabled(true);
  }
  DisabledWidgets(const DisabledWidgets&) = delete;
  DisabledWidgets& operator=(const DisabledWidgets&) = delete;

 private:
  std::vector<QPointer<QWidget>> widgets_;
};

}  // namespace

bool OutsideWorkRunning() { return running; }

void SetOutsideWorkCanceller(std::function<bool()> cancel) { Canceller() = std::move(cancel); }

void StopOutsideWork() {
  if (!running || stopAsked || cancelAsked) return;
  cancelAsked = true;
  stopAsked = Canceller() && Canceller()();
}

void RunOutsideGuiThread(const std::function<void()>& work, std::initializer_list<QWidget*> disabled) {
  QCoreApplication* const application = QCoreApplication::instance();
  if (!application || QThread::currentThread() != application->thread() || running) {
    work();
    return;
  }
  const DisabledWidgets idle(disabled);
  running = true;
  cancelAsked = false;
  stopAsked = false;
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<bool> done{false};
  std::exception_ptr failure;
  QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
  // Made here, so it has this thread's signal mask: the stop signals stay blocked in it.
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex);
      done = true;
    }
    finished.notify_all();
    if (dispatcher) dispatcher->wakeUp();
  });
  // Work of a moment (most reads and commits) ends as if it had run in place: nothing else of
  // the window happens in between. Longer work has the window go on meanwhile; not a nested
  // exec(), since an exit() of the application must not leave this wait with the work running.
  {
    std::unique_lock lock(mutex);
    finished.wait_for(lock, kInPlaceMoment, [&] { return done.load(); });
  }
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker.join();
  running = false;
  const bool stopped = stopAsked;
  stopAsked = false;
  cancelAsked = false;
  if (stopped) throw EHandlerStopped();
  if (failure) std::rethrow_exception(failure);
}
