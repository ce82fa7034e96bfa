#pragma once
// The default error report and the one guard every menu and button handler runs through:
// an error that leaves a handler is shown in a message box and the program goes on.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include <QString>

class QWidget;

// The title the framework puts on its own message boxes: the executable's file name.
QString ApplicationTitle();

// The error's own text as the user reads it: Windows-1251 or UTF-8 bytes made Unicode, with a
// full stop added when its last character sorts after '.'.
QString ErrorReportText(std::string_view errorText);
QString ErrorReportText(const std::exception_ptr& error);

// The program may say more than an error's own text (the dialogs know no settings): the
// explainer gives the text to show instead, or empty text to show the error's own.
using ErrorExplainer = std::function<std::string(const std::exception&)>;
void SetErrorExplainer(ErrorExplainer explainer);

// A message box titled with the application's title, error icon, one OK button.
void ShowDefaultErrorReport(const std::exception_ptr& error);

// Leaves a handler whose work was stopped (the program is closing): nothing to report.
class EHandlerStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "The work was stopped"; }
};

// Runs a handler. An error that leaves it is shown by the default error report, and false is
// returned; true when the handler finished. EHandlerStopped is shown nothing for.
bool RunHandler(const std::function<void()>& handler);

// A slot for connect() that runs the handler through RunHandler.
template <typename Handler>
auto Guarded(Handler handler) {
  return [handler = std::move(handler)]() mutable { RunHandler(handler); };
}
