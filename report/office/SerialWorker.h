#pragma once
// One job at a time on a thread of its own, so that the caller can go on with the next piece
// of work while the last one runs. No office code here.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class SerialWorker {
 public:
  SerialWorker() = default;
  ~SerialWorker();  // waits for the running job
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Waits for the job before, then starts this one. The error of a job that failed stays
  // for Wait to give, and a job submitted after it still runs.
  void Submit(std::function<void()> job);
  // Waits until no job runs; gives the error of a failed job once (null when none failed).
  std::exception_ptr Wait();
  bool Busy();

 private:
  void Run();
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  std::exception_ptr error_;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;  // started with the first job
};
