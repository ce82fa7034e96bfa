#pragma once
// The default error report (dialogs/HandlerGuard.h, where the dialogs reach it too), the
// application object that keeps exceptions out of Qt's event loop, and the fatal error box.
#include <exception>

#include <QApplication>

#include "HandlerGuard.h"

// The program's application object. An exception that a slot or an event handler lets escape
// is shown by the default error report instead of reaching the event loop.
class LpuApplication : public QApplication {
 public:
  LpuApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The framework's fatal error box, titled "Application Error"; the caller ends the program.
void ShowFatalErrorBox(const std::exception_ptr& error);
