/*
 * Delivers each Qt event inside RunHandler, so a throwing receiver does not unwind into Qt;
 * handled then keeps its initial false and the event is reported as not handled.
 */
#include "ErrorReport.h"

#include <QMessageBox>

#include "TitleWidth.h"

LpuApplication::LpuApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool LpuApplication::notify(QObject* receiver, QEvent* event) {
  bool handled = false;
  RunHandler([&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

void ShowFatalErrorBox(const std::exception_ptr& error) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), ErrorReportText(error), QMessageBox::Ok);
  box.setObjectName("FatalErrorBox");
  FitTitle(box);
  box.exec();
}
