#pragma once
// Ends a wait that its bound did not end, so that the test goes on to fail on the time it took
// instead of hanging until CTest's timeout: past `limit`, `breakIt` runs on a thread of its own
// (thaws a frozen server, ends a stopped office).
//
//   const lpu_test::HangBreaker breaker(30s, [&] { ::kill(-group, SIGKILL); });
//   ... the wait under test ...
//   EXPECT_FALSE(breaker.Broke()) << "the bound did not end the wait";
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace lpu_test {

class HangBreaker {
 public:
  HangBreaker(std::chrono::milliseconds limit, std::function<void()> breakIt)
      : thread_([this, limit, breakIt = std::move(breakIt)] {
          std::unique_lock lock(mutex_);
          if (done_.wait_for(lock, limit, [this] { return disarmed_; })) return;
          broke_ = true;
          breakIt();
        }) {}
  ~HangBreaker() {
    {
      const std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  HangBreaker(const HangBreaker&) = delete;
  HangBreaker& operator=(const HangBreaker&) = delete;

  bool Broke() const { return broke_; }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool disarmed_ = false;
  std::atomic<bool> broke_{false};
  std::thread thread_;  // last: it starts once the rest exists
};

}  // namespace lpu_test
