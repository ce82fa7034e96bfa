#pragma once
// SIGINT, SIGTERM and SIGHUP stop our programs. The client library installs handlers of its
// own for SIGINT and SIGTERM as late as the first attach, and one of them shuts the engine's
// connections down; a handler found before it is called as well, not instead. So a handler of
// ours can neither replace nor keep it out. Blocked in every thread, the signals reach no
// handler at all and wait for whoever takes them: sigwait in a thread of our own, or a signalfd.
#include <signal.h>

sigset_t StopSignalSet();

// Blocks the stop signals in the calling thread and so in every thread it makes afterwards.
// First thing in main, before any thread exists.
void BlockStopSignals();

// Whether a stop signal waits to be taken.
bool StopSignalPending();
