#include "ProgressBarIndicator.h"

#include <algorithm>

#include <QLayout>
#include <QProgressBar>

namespace {
constexpr qint64 RepaintIntervalMs = 50;
}

ProgressBarIndicator::ProgressBarIndicator(QProgressBar& bar) : bar_(bar) {}

void ProgressBarIndicator::SetVisible(bool visible) {
  bar_.setVisible(visible);
  // No event loop runs during a report: lay out and paint the window now, so the bar appears.
  if (QWidget* area = bar_.parentWidget()) {
    if (QLayout* layout = area->layout()) layout->activate();
    if (area->isVisible()) area->repaint();
  }
  sinceRepaint_.restart();
}

void ProgressBarIndicator::SetPosition(int position) {
  bar_.setValue(std::clamp(position, bar_.minimum(), bar_.maximum()));
  RepaintNowAndThen();
}

void ProgressBarIndicator::SetMax(int max) {
  const int position = bar_.value();
  bar_.setMaximum(max);
  SetPosition(position);
}

void ProgressBarIndicator::SetMin(int min) {
  const int position = bar_.value();
  bar_.setMinimum(min);
  SetPosition(position);
}

void ProgressBarIndicator::StepIt() {
  const int next = bar_.value() + 1;
  SetPosition(next > bar_.maximum() ? bar_.minimum() : next);
}

void ProgressBarIndicator::RepaintNowAndThen() {
  if (sinceRepaint_.isValid() && sinceRepaint_.elapsed() < RepaintIntervalMs) return;
  if (bar_.isVisible()) bar_.repaint();
  sinceRepaint_.restart();
}
