#pragma once
// Centres a top-level window on its screen's work area by its outer frame, optionally giving
// the whole window, frame included, a fixed size. The window manager adds the frame only after
// the window is shown and reports it a little later, so the placement is made on each showing
// and again whenever the frame's size changes; a window the user has moved stays where it is
// while its frame stays the same.
#include <optional>

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWindow>

class QWidget;

class DesktopPlacement : public QObject {
 public:
  DesktopPlacement(QWidget& window, std::optional<QSize> outerSize);

  // Places the window now, by the frame known at this moment.
  void Place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMargins Frame() const;

  QWidget& window_;
  std::optional<QSize> outerSize_;
  std::optional<QMargins> placedWithFrame_;
  QPointer<QWindow> watchedHandle_;
};
