#include "TitleWidth.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

// Room for the icon, the minimise/maximise/close buttons and the frame of a title bar; the
// caption's own font is the window manager's, often bold: measured so to be safe.
constexpr int TitleBarRoom = 140;

}  // namespace

int TitleFittingWidth(const QMessageBox& box) {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(box.windowTitle()) + TitleBarRoom;
}

void FitTitle(QMessageBox& box) {
  // The box fixes its own size when shown; a spacer across its grid is what that size keeps.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  grid->addItem(new QSpacerItem(TitleFittingWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                0, 1, grid->columnCount());
}
