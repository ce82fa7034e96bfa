#pragma once
// A remote office call has no timeout of its own: calls in flight are watched from a thread
// of their own, and the first one past its limit makes the watchdog act once (it ends the
// office, which makes every waiting call return). No office code here.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class CallWatchdog {
 public:
  explicit CallWatchdog(std::function<void()> onExpiry);
  ~CallWatchdog();
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

  // One call in flight from construction to destruction.
  class Scope {
   public:
    Scope(CallWatchdog& watchdog, std::string what, std::chrono::milliseconds limit);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CallWatchdog& watchdog_;
    unsigned long long id_;
  };

  struct Expiry {
    std::string what;  // what the call past its limit was doing
    std::chrono::milliseconds limit;
  };
  // Set once a call has gone past its limit; stays set.
  std::optional<Expiry> Expired() const;

 private:
  struct Watched {
    std::chrono::steady_clock::time_point deadline;
    std::string what;
    std::chrono::milliseconds limit;
  };
  unsigned long long Add(std::string what, std::chrono::milliseconds limit);
  void Remove(unsigned long long id);
  void Run();

  std::function<void()> onExpiry_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<unsigned long long, Watched> watched_;
  unsigned long long nextId_ = 0;
  std::optional<Expiry> expired_;
  bool stopping_ = false;
  std::thread thread_;  // started with the first call watched
};
