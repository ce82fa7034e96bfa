/*
 * Keeps weak references to the started sessions and, at program exit, calls Finish on those still
 * alive, so that registering does not prolong a session's life.
 */
#include "OfficeExit.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "OfficeSession.h"

namespace office {

namespace {

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::weak_ptr<OfficeSession>>& Registry() {
  static std::vector<std::weak_ptr<OfficeSession>> sessions;
  return sessions;
}

void FinishAllSessions() {
  std::vector<std::shared_ptr<OfficeSession>> live;
  {
    const std::lock_guard lock(RegistryMutex());
    for (const auto& weak : Registry())
      if (auto session = weak.lock()) live.push_back(std::move(session));
    // Each registration adds an exit handler; after the first has run, later ones find the list
    // empty.
    Registry().clear();
  }
  // Finish runs after the mutex is released, on shared pointers that keep the sessions alive.
  for (const auto& session : live) session->Finish();
}

}  // namespace

void RegisterForExit(const std::shared_ptr<OfficeSession>& session) {
  {
    const std::lock_guard lock(RegistryMutex());
    std::erase_if(Registry(), [](const auto& s) { return s.expired(); });
    Registry().push_back(session);
  }
  std::atexit(FinishAllSessions);
}

}  // namespace office
