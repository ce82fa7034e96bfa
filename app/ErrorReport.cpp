#include "ErrorReport.h"

#include <QMessageBox>

LpuApplication::LpuApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool LpuApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    try {
      ShowDefaultErrorReport(error);
    } catch (...) {
    }
    return false;
  }
}

void ShowFatalErrorBox(const std::exception_ptr& error) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), ErrorReportText(error), QMessageBox::Ok);
  box.setObjectName("FatalErrorBox");
  box.exec();
}
