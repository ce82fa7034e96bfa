/*
 * Takes text chunks from one caller and deflates them on its own thread into a temporary file,
 * keeping the CRC and length of the uncompressed bytes. Push queues a chunk and returns a used
 * buffer for refilling, so the same few buffers go round; Finish lets the queue drain, ends the
 * stream and joins the thread. Queue, spare buffers, flags and error are shared under mutex_,
 * while crc_, size_ and the stream belong to the thread until it is joined. A failure on the
 * thread is raised in the next Push or in Finish.
 */
#include "DeflateWorker.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>

#include "Say.h"
#include "Spreadsheet.h"

namespace xlsx {
namespace {

constexpr std::size_t MaxQueued = 3;
constexpr int Level = 1;  // the sheets are large and repetitive: speed over the last few per cent

// An unnamed file under TMPDIR (or /tmp): it goes with the process, however it ends.
std::FILE* UnnamedTemporaryFile() {
  const char* dir = std::getenv("TMPDIR");
  const std::string folder = dir && *dir ? dir : "/tmp";
  // Not every file system supports O_TMPFILE. The fallback makes a named file and unlinks it at
  // once; the open descriptor keeps it usable.
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = folder + "/lpu-report-sheet-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w+b");
  if (!file) {
    if (fd >= 0) close(fd);
    throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "Cannot make a temporary file in %1 for a sheet"), {folder}));
  }
  return file;
}

}  // namespace

struct DeflateWorker::Stream {
  z_stream z{};
  Stream() {
    // Negative window bits ask for raw deflate, without the zlib header and checksum.
    if (deflateInit2(&z, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw ESpreadsheetError(say::Tr(LPU_TEXT("xlsx", "Cannot start compressing a sheet")));
  }
  ~Stream() { deflateEnd(&z); }
};

DeflateWorker::DeflateWorker() : file_(UnnamedTemporaryFile()), stream_(std::make_unique<Stream>()) {
  out_.resize(1 << 18);
  // Started last, when the file, the stream and the output buffer that Run uses are ready.
  thread_ = std::thread([this] { Run(); });
}

DeflateWorker::~DeflateWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::fclose(file_);
}

std::string DeflateWorker::Push(std::string&& chunk) {
  std::unique_lock lock(mutex_);
  // Waiting for the error too matters: a thread that failed takes nothing more from the queue, and
  // a full queue would block the caller for good.
  changed_.wait(lock, [this] { return queue_.size() < MaxQueued || error_; });
  if (error_) std::rethrow_exception(error_);
  queue_.push_back(std::move(chunk));
  std::string next;
  if (!spare_.empty()) {
    next = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
  next.clear();
  return next;
}

void DeflateWorker::Finish() {
  {
    // The join follows the wait for finished_, after which error_ can be read without the lock.
    std::unique_lock lock(mutex_);
    finishing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return finished_; });
  }
  thread_.join();
  if (error_) std::rethrow_exception(error_);
  if (std::fflush(file_) != 0)
    throw ESpreadsheetError(say::Tr(LPU_TEXT("xlsx", "Cannot write a sheet's temporary file")));
}

void DeflateWorker::Run() {
  try {
    for (;;) {
      std::string chunk;
      bool last = false;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || finishing_ || stopping_; });
        if (stopping_) break;
        if (!queue_.empty()) {
          chunk = std::move(queue_.front());
          queue_.pop_front();
        }
        // Decided under the same lock as the take. With two chunks queued and finishing_ set, the
        // first gives false and the second true; if the queue is already empty, an empty chunk
        // with last set still ends the stream.
        last = queue_.empty() && finishing_;
      }
      changed_.notify_all();
      Compress(chunk, last);
      {
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(chunk));
        if (last) break;
      }
    }
  } catch (...) {
    const std::lock_guard lock(mutex_);
    error_ = std::current_exception();
  }
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

void DeflateWorker::Compress(const std::string& chunk, bool last) {
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size()));
  size_ += chunk.size();
  z_stream& z = stream_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
  z.avail_in = static_cast<uInt>(chunk.size());
  const int flush = last ? Z_FINISH : Z_NO_FLUSH;
  int status = Z_OK;
  // A full output buffer means more may be waiting, so deflate is called again. Z_BUF_ERROR, which
  // it gives when nothing is left to do, is no failure here and ends the loop for an ordinary
  // chunk.
  do {
    z.next_out = reinterpret_cast<Bytef*>(out_.data());
    z.avail_out = static_cast<uInt>(out_.size());
    status = deflate(&z, flush);
    if (status == Z_STREAM_ERROR) throw ESpreadsheetError(say::Tr(LPU_TEXT("xlsx", "Compressing a sheet failed")));
    const std::size_t made = out_.size() - z.avail_out;
    if (made > 0 && std::fwrite(out_.data(), 1, made, file_) != made)
      throw ESpreadsheetError(say::Tr(LPU_TEXT("xlsx", "Cannot write a sheet's temporary file (is the disk full?)")));
  } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
}

std::string DeflateOpening(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ESpreadsheetError(say::Tr(LPU_TEXT("xlsx", "Cannot start compressing a sheet")));
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, deflateEnd);
  // The extra 64 bytes leave room for the empty block that a sync flush adds, so one call must
  // take all the input.
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0)
    throw ESpreadsheetError(say::Tr(LPU_TEXT("xlsx", "Compressing a sheet failed")));
  out.resize(out.size() - z.avail_out);
  return out;
}

}  // namespace xlsx
