/*
 * Each setter changes a model of the bar under the mutex, then Changed decides how it reaches the
 * widget. On the bar's own thread it is shown at once; from another thread pending_ is set and at
 * most one ShowQueued is outstanding, so a burst of steps ends in one update with the newest
 * state.
 */
#include "ProgressBarIndicator.h"

#include <algorithm>

#include <QCoreApplication>
#include <QLayout>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

namespace {
constexpr qint64 ShowIntervalMs = 50;

bool OnGuiThread(const QObject& object) { return QThread::currentThread() == object.thread(); }
}  // namespace

ProgressBarIndicator::ProgressBarIndicator(QProgressBar& bar) : bar_(&bar) {
  // isHidden, not isVisible: the latter is also false while the parent window is not shown yet.
  model_ = {!bar.isHidden(), bar.minimum(), bar.maximum(), bar.value()};
}

void ProgressBarIndicator::SetVisible(bool visible) {
  std::unique_lock lock(mutex_);
  model_.visible = visible;
  Changed(lock);
}

void ProgressBarIndicator::SetPosition(int position) {
  std::unique_lock lock(mutex_);
  model_.position = std::clamp(position, model_.min, std::max(model_.min, model_.max));
  Changed(lock);
}

void ProgressBarIndicator::SetMax(int max) {
  std::unique_lock lock(mutex_);
  model_.max = max;
  // The new bound wins and drags the other along: with a range of 5..9, a maximum of 3 gives 3..3.
  model_.min = std::min(model_.min, max);
  model_.position = std::clamp(model_.position, model_.min, model_.max);
  Changed(lock);
}

void ProgressBarIndicator::SetMin(int min) {
  std::unique_lock lock(mutex_);
  model_.min = min;
  model_.max = std::max(model_.max, min);
  model_.position = std::clamp(model_.position, model_.min, model_.max);
  Changed(lock);
}

void ProgressBarIndicator::StepIt() {
  std::unique_lock lock(mutex_);
  const int next = model_.position + 1;
  // A step past the end wraps round: in 0..3, position 3 goes to 0.
  model_.position = next > model_.max ? model_.min : next;
  Changed(lock);
}

void ProgressBarIndicator::Settle() {
  std::unique_lock lock(mutex_);
  if (!pending_) return;
  // A ShowQueued still under way then finds nothing pending and only clears queued_.
  pending_ = false;
  const Model model = model_;
  lock.unlock();
  Show(model);
}

void ProgressBarIndicator::Changed(std::unique_lock<std::mutex>& lock) {
  if (!bar_) return;
  if (OnGuiThread(*bar_)) {
    pending_ = false;
    const Model model = model_;
    // Released before Show, since a slot run by the bar could call back in and the mutex is not
    // recursive.
    lock.unlock();
    Show(model);
    return;
  }
  pending_ = true;
  if (queued_) return;
  queued_ = true;
  lock.unlock();
  QMetaObject::invokeMethod(bar_, [this] { ShowQueued(); }, Qt::QueuedConnection);
}

// On the GUI thread, no oftener than the interval: what the model holds then is shown.
void ProgressBarIndicator::ShowQueued() {
  // 20 ms after the last showing, 30 remain. queued_ stays true during that wait, so changes made
  // meanwhile post nothing more.
  const qint64 wait = sinceShown_.isValid() ? ShowIntervalMs - sinceShown_.elapsed() : 0;
  if (wait > 0) {
    QTimer::singleShot(static_cast<int>(wait), bar_, [this] { ShowQueued(); });
    return;
  }
  std::unique_lock lock(mutex_);
  queued_ = false;
  if (!pending_) return;
  pending_ = false;
  const Model model = model_;
  lock.unlock();
  Show(model);
}

void ProgressBarIndicator::Show(const Model& model) {
  if (!bar_) return;
  QProgressBar& bar = *bar_;
  const bool appears = model.visible && bar.isHidden();
  if (model.visible != !bar.isHidden()) bar.setVisible(model.visible);
  // The range goes first, because setValue ignores a value outside the bar's current range.
  bar.setRange(model.min, model.max);
  bar.setValue(model.position);
  if (appears) {
    if (QWidget* area = bar.parentWidget()) {
      if (QLayout* layout = area->layout()) layout->activate();
    }
  }
  sinceShown_.restart();
}
