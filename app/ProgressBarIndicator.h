#pragma once
// The main window's progress bar as the sheet fillers drive it. A report runs off the GUI
// thread: the fillers' steps change a model of the bar under a lock, and the GUI thread shows
// it, at a bounded rate (a step per row would otherwise flood the event queue). Called on the
// GUI thread, it shows at once.
#include <mutex>

#include <QElapsedTimer>
#include <QPointer>

#include "Progress.h"

class QProgressBar;

class ProgressBarIndicator : public ProgressIndicator {
 public:
  explicit ProgressBarIndicator(QProgressBar& bar);

  void SetVisible(bool visible) override;
  // Kept within the range, as the control does.
  void SetPosition(int position) override;
  void SetMax(int max) override;
  void SetMin(int min) override;
  void StepIt() override;

  // On the GUI thread: the bar shows the model now (after the work that drove it).
  void Settle();

 private:
  struct Model {
    bool visible = false;
    int min = 0;
    int max = 100;
    int position = 0;
  };
  void Changed(std::unique_lock<std::mutex>& lock);
  void ShowQueued();
  void Show(const Model& model);

  QPointer<QProgressBar> bar_;
  std::mutex mutex_;
  Model model_;
  bool queued_ = false;
  bool pending_ = false;  // changed off the GUI thread and not shown yet
  QElapsedTimer sinceShown_;  // GUI thread only
};
