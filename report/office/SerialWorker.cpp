/*
 * Runs jobs one after another on a single thread that the first Submit starts and the destructor
 * joins. Submit sets running_ and Run clears it after the job, both under mutex_, and one
 * condition variable serves callers and thread alike, so notify_all is used and waiters recheck
 * their own condition.
 */
#include "SerialWorker.h"

#include <utility>

SerialWorker::~SerialWorker() {
  {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::WaitIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return !running_; });
}

void SerialWorker::Submit(std::function<void()> job) {
  {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    job_ = std::move(job);
    running_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  changed_.notify_all();
}

std::exception_ptr SerialWorker::Wait() {
  std::unique_lock lock(mutex_);
  WaitIdle(lock);
  return std::exchange(error_, nullptr);
}

bool SerialWorker::Busy() {
  const std::lock_guard lock(mutex_);
  return running_;
}

void SerialWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return running_ || stopping_; });
    if (running_) {
      std::function<void()> job = std::move(job_);
      job_ = nullptr;
      // Unlocked while the job runs, so that Busy can answer meanwhile.
      lock.unlock();
      std::exception_ptr failure;
      try {
        job();
      } catch (...) {
        failure = std::current_exception();
      }
      job = nullptr;  // what the job holds is let go on this thread, before the caller goes on
      lock.lock();
      // The first failure stays until Wait takes it; a later one does not overwrite it.
      if (failure && !error_) error_ = failure;
      running_ = false;
      changed_.notify_all();
    } else {
      return;
    }
  }
}
