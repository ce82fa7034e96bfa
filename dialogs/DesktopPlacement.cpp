#include "DesktopPlacement.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

DesktopPlacement::DesktopPlacement(QWidget& window, std::optional<QSize> outerSize)
    : QObject(&window), window_(window), outerSize_(outerSize) {
  window_.installEventFilter(this);
}

// From the platform window, which follows the manager's reports; the widget's own frame
// geometry keeps the frame it first saw until the window is moved or resized.
QMargins DesktopPlacement::Frame() const {
  const QWindow* handle = window_.windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

void DesktopPlacement::Place() {
  const QMargins frame = Frame();
  placedWithFrame_ = frame;
  const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize client = outerSize_ ? *outerSize_ - frameSize : window_.size();
  const QScreen* screen = window_.screen();
  if (!screen) {
    window_.resize(client);
    return;
  }
  const QSize outer = client + frameSize;
  const QRect area = screen->availableGeometry();
  const QPoint clientTopLeft(area.left() + (area.width() - outer.width()) / 2 + frame.left(),
                             area.top() + (area.height() - outer.height()) / 2 + frame.top());
  window_.setGeometry(QRect(clientTopLeft, client));
}

bool DesktopPlacement::eventFilter(QObject* watched, QEvent* event) {
  const bool frameMayHaveChanged = event->type() == QEvent::Expose || event->type() == QEvent::Move ||
                                   event->type() == QEvent::Resize;
  if (watched == &window_ && event->type() == QEvent::Show) {
    // The platform window exists now: it is the one that learns of the manager's frame.
    if (QWindow* handle = window_.windowHandle(); handle && handle != watchedHandle_) {
      handle->installEventFilter(this);
      watchedHandle_ = handle;
    }
    Place();
  } else if (frameMayHaveChanged && window_.isVisible() && Frame() != placedWithFrame_) {
    Place();
  }
  return QObject::eventFilter(watched, event);
}
