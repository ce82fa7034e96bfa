#pragma once
// Compresses one part on a thread of its own into an unnamed temporary file, as raw deflate,
// so that a sheet's rows take neither memory nor the filling thread's time.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xlsx {

class DeflateWorker {
 public:
  DeflateWorker();
  ~DeflateWorker();  // stops the thread; what was compressed is dropped
  DeflateWorker(const DeflateWorker&) = delete;
  DeflateWorker& operator=(const DeflateWorker&) = delete;

  // Hands a chunk over and gives back an empty buffer to fill next (its capacity kept). Waits
  // while the thread is a few chunks behind, so memory stays flat.
  std::string Push(std::string&& chunk);
  // Compresses what is left, ends the stream and stops the thread. Raises the thread's error.
  void Finish();

  // After Finish.
  std::FILE* Compressed() const { return file_; }
  std::uint32_t Crc() const { return crc_; }
  std::uint64_t Size() const { return size_; }

 private:
  void Run();
  void Compress(const std::string& chunk, bool last);

  std::FILE* file_ = nullptr;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  std::vector<std::string> spare_;
  bool finishing_ = false;
  bool stopping_ = false;
  bool finished_ = false;
  std::exception_ptr error_;
  std::string out_;
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::thread thread_;
};

// Raw deflate of a small text that more deflated bytes follow: it ends on a byte boundary
// with no final block, so the two make one stream.
std::string DeflateOpening(const std::string& text);

}  // namespace xlsx
