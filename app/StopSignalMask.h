#pragma once
// SIGINT, SIGTERM and SIGHUP stop our programs. The embedded engine installs handlers of its
// own for SIGINT and SIGTERM (when the client library is first used, and again when the engine
// loads) and chains any handler found before it, so a handler of ours cannot keep it out. Blocked
// in every thread, the signals reach no handler at all and wait for whoever takes them:
// sigwait in a thread of our own, or a signalfd.
#include <signal.h>

sigset_t StopSignalSet();

// Blocks the stop signals in the calling thread and so in every thread it makes afterwards.
// First thing in main, before any thread exists.
void BlockStopSignals();

// Whether a stop signal waits to be taken.
bool StopSignalPending();
