/*
 * Times calls in flight and runs one action when the earliest deadline passes. A Scope adds its
 * call and removes it on destruction, while a single thread sleeps until the nearest deadline; the
 * mutex guards the map they share. After the action the thread ends, so later calls are still
 * listed but no longer timed.
 */
#include "CallWatchdog.h"

#include <algorithm>
#include <utility>

CallWatchdog::CallWatchdog(std::function<void()> onExpiry) : onExpiry_(std::move(onExpiry)) {}

CallWatchdog::~CallWatchdog() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

CallWatchdog::Scope::Scope(CallWatchdog& watchdog, std::string what, std::chrono::milliseconds limit)
    : watchdog_(watchdog), id_(watchdog.Add(std::move(what), limit)) {}

CallWatchdog::Scope::~Scope() { watchdog_.Remove(id_); }

unsigned long long CallWatchdog::Add(std::string what, std::chrono::milliseconds limit) {
  unsigned long long id = 0;
  {
    const std::lock_guard lock(mutex_);
    id = nextId_++;
    watched_.emplace(id, Watched{std::chrono::steady_clock::now() + limit, std::move(what), limit});
    // A thread that has returned stays joinable, so no second one starts after an expiry.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  // The new call may be due before the one the thread is sleeping for.
  changed_.notify_all();
  return id;
}

void CallWatchdog::Remove(unsigned long long id) {
  const std::lock_guard lock(mutex_);
  // No wake-up is needed: at the old deadline the thread looks at the map again.
  watched_.erase(id);
}

std::optional<CallWatchdog::Expiry> CallWatchdog::Expired() const {
  const std::lock_guard lock(mutex_);
  return expired_;
}

void CallWatchdog::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_ && !expired_) {
    if (watched_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const auto first = std::min_element(watched_.begin(), watched_.end(), [](const auto& a, const auto& b) {
      return a.second.deadline < b.second.deadline;
    });
    // A copy: the wait lets go of the lock, and the call may end and take its entry with it.
    const std::chrono::steady_clock::time_point deadline = first->second.deadline;
    if (std::chrono::steady_clock::now() < deadline) {
      changed_.wait_until(lock, deadline);
      continue;
    }
    expired_ = Expiry{first->second.what, first->second.limit};
    // The action may make calls return, and their Scopes need this mutex to leave.
    lock.unlock();
    onExpiry_();
    return;
  }
}
