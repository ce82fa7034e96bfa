/*
 * Blocking and the pending test draw on one list of signals, so they agree on which count; the
 * test takes nothing, and a failed query reads as no signal waiting.
 */
#include "StopSignalMask.h"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace {
constexpr std::array StopSignals{SIGINT, SIGTERM, SIGHUP};
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : StopSignals) sigaddset(&set, signal);
  return set;
}

void BlockStopSignals() {
  const sigset_t set = StopSignalSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StopSignalPending() {
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return false;
  return std::ranges::any_of(StopSignals, [&](int signal) { return sigismember(&pending, signal) == 1; });
}
