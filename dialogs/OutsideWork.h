#pragma once
// The window never waits on its own thread for anything outside the process: a database call,
// the office, a commit. Such work runs on a thread of its own while the GUI thread goes on
// painting and taking events, and the handler that asked for it goes on when it is done, so
// what the user sees and in what order stays as if it had run in place.
//
//   RunOutsideGuiThread([&] { dm.IBTransaction1.CommitRetaining(); }, {editorContent});
//
// A stop (the main window closed, a stop signal) cancels the work through the canceller the
// program registers; the handler is then left by EHandlerStopped, which the guard shows nothing for.
#include <functional>
#include <initializer_list>

class QWidget;

// Runs `work` off the GUI thread and waits for it, processing events; `work`'s error is raised
// here. The widgets given take no input meanwhile. Called off the GUI thread, it runs in place.
// When a stop was asked for while it ran, raises EHandlerStopped whatever the work came to.
void RunOutsideGuiThread(const std::function<void()>& work, std::initializer_list<QWidget*> disabled = {});

// Whether work runs outside now (one at a time: the handlers that start it are modal or
// disabled meanwhile).
bool OutsideWorkRunning();

// What ends the work at once: cancels the statements, ends the office. Set by the program. It
// says whether the handler waiting for the work is then left (by EHandlerStopped), or only
// hurried and goes on (the start-up, which runs to its end before a close).
void SetOutsideWorkCanceller(std::function<bool()> cancel);

// Asks the running work to stop: the canceller runs once. Nothing when no work runs.
void StopOutsideWork();
