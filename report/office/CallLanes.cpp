/*
 * Shares numbered calls among threads through one atomic counter, so a slow call holds up only its
 * own lane.
 */
#include "CallLanes.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

void RunInLanes(std::size_t count, int lanes, const std::function<void(std::size_t)>& call) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr firstError;
  const auto lane = [&] {
    for (std::size_t i = next++; i < count && !failed; i = next++) {
      try {
        call(i);
      } catch (...) {
        const std::lock_guard lock(errorMutex);
        if (!firstError) firstError = std::current_exception();
        failed = true;
      }
    }
  };
  // The caller is one lane: 3 calls on 8 lanes need min(3, 8) - 1 = 2 more threads, and 0 calls
  // need none.
  const std::size_t others = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(lanes, 1))) - (count ? 1 : 0);
  {
    std::vector<std::jthread> threads;
    threads.reserve(others);
    for (std::size_t k = 0; k < others; ++k) threads.emplace_back(lane);
    lane();
  }  // the threads end here
  // Read without the mutex, since the other lanes are joined by now.
  if (firstError) std::rethrow_exception(firstError);
}
