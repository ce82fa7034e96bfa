#pragma once
// The main window's progress bar as the sheet fillers drive it. A report runs inside one menu
// handler without pumping messages, so the bar repaints itself, at a bounded rate.
#include <QElapsedTimer>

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

 private:
  void RepaintNowAndThen();

  QProgressBar& bar_;
  QElapsedTimer sinceRepaint_;
};
