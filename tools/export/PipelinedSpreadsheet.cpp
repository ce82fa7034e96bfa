#include "PipelinedSpreadsheet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// About one block of the office layer: the writer flushes after each batch, so the office
// works on one batch while the fillers collect the next.
constexpr std::size_t kBatchCells = 20000;

std::atomic<double> writingSeconds{0.0};

struct QueuedCell {
  int row;
  int column;
  CellValue value;
};

class PipelinedBook final : public SpreadsheetBook {
 public:
  explicit PipelinedBook(std::shared_ptr<SpreadsheetBook> office)
      : office_(std::move(office)), writer_([this] { WriterLoop(); }) {
    collecting_.reserve(kBatchCells);
  }

  ~PipelinedBook() override {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }

  PipelinedBook(const PipelinedBook&) = delete;
  PipelinedBook& operator=(const PipelinedBook&) = delete;

  void ActivateSheet(const std::string& name) override {
    Drain();
    office_->ActivateSheet(name);
  }

  void WriteCell(int row, int column, const CellValue& value) override {
    collecting_.push_back({row, column, value});
    if (collecting_.size() >= kBatchCells) HandOver();
  }

  void Flush() override {
    Drain();
    office_->Flush();
  }

  void StoreAs(const std::string& pathUtf8) override {
    Drain();
    office_->StoreAs(pathUtf8);
  }

  // Before the office is told to quit: no batch may be under way then.
  void WaitForWriter() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
  }

 private:
  // Waits for the writer to take the previous batch, gives it this one, and raises the error
  // of an earlier batch if there was one.
  void HandOver() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    RaiseWriterError();
    handed_.swap(collecting_);
    collecting_.clear();
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
  }

  void Drain() {
    if (!collecting_.empty()) HandOver();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    RaiseWriterError();
  }

  // Called with the lock held. The cells after a failed one are dropped, as the office layer
  // drops a failed block; the error reaches the fillers once.
  void RaiseWriterError() {
    if (!error_) return;
    std::exception_ptr error = std::exchange(error_, nullptr);
    std::rethrow_exception(error);
  }

  void WriterLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return busy_ || stopping_; });
      if (!busy_) return;
      lock.unlock();
      std::exception_ptr error = WriteBatch();
      lock.lock();
      handed_.clear();
      error_ = error;
      busy_ = false;
      changed_.notify_all();
    }
  }

  std::exception_ptr WriteBatch() noexcept {
    const auto start = std::chrono::steady_clock::now();
    std::exception_ptr error;
    try {
      for (const QueuedCell& cell : handed_) office_->WriteCell(cell.row, cell.column, cell.value);
      office_->Flush();
    } catch (...) {
      error = std::current_exception();
    }
    writingSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return error;
  }

  std::shared_ptr<SpreadsheetBook> office_;
  std::vector<QueuedCell> collecting_;  // the fillers' side only
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<QueuedCell> handed_;  // the writer's while busy_
  bool busy_ = false;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::thread writer_;  // last: it starts once everything above exists
};

class PipelinedApp final : public SpreadsheetApp {
 public:
  explicit PipelinedApp(std::shared_ptr<SpreadsheetApp> office) : office_(std::move(office)) {}

  std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string& pathUtf8) override {
    auto book = std::make_shared<PipelinedBook>(office_->NewWorkbookFromTemplate(pathUtf8));
    books_.push_back(book);
    return book;
  }
  void Show() override {
    WaitForWriters();
    office_->Show();
  }
  void Quit() override {
    WaitForWriters();
    office_->Quit();
  }

 private:
  void WaitForWriters() {
    for (const std::weak_ptr<PipelinedBook>& book : books_) {
      if (const auto alive = book.lock()) alive->WaitForWriter();
    }
  }

  std::shared_ptr<SpreadsheetApp> office_;
  std::vector<std::weak_ptr<PipelinedBook>> books_;
};

}  // namespace

std::shared_ptr<SpreadsheetApp> MakePipelinedApp(std::shared_ptr<SpreadsheetApp> office) {
  return std::make_shared<PipelinedApp>(std::move(office));
}

double PipelinedWritingSeconds() { return writingSeconds.load(); }
