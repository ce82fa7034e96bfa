// Which .xlsx package a template is filled from.
#include <fcntl.h>
#include <nettle/sha2.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "LibreOffice.h"
#include "Say.h"
#include "XlsxSpreadsheet.h"

namespace fs = std::filesystem;

namespace {

// How long the office may take to turn a template into .xlsx before it is ended.
constexpr std::chrono::seconds ConversionLimit{120};


std::string LowerExtension(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Opened without waiting and checked first: a FIFO would hold the reading until someone writes.
std::string ContentHash(const std::string& pathUtf8) {
  const int fd = ::open(pathUtf8.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template \"%1\" cannot be read"), {pathUtf8}));
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template \"%1\" is not a regular file"), {pathUtf8}));
  }
  sha256_ctx context;
  sha256_init(&context);
  char buffer[65536];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
    if (got > 0) sha256_update(&context, static_cast<std::size_t>(got), reinterpret_cast<const uint8_t*>(buffer));
  ::close(fd);
  if (got < 0) throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template \"%1\" cannot be read"), {pathUtf8}));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : digest) text.append({hex[byte >> 4], hex[byte & 15]});
  return text;
}

// Beside the office profile the program keeps there.
fs::path CacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return fs::path(xdg) / "lpu-report" / "templates";
  const char* home = std::getenv("HOME");
  if (!home || !*home)
    throw ESpreadsheetError(say::Tr(LPU_TEXT("xlsx", "No cache folder for the converted template: HOME is not set")));
  return fs::path(home) / ".cache" / "lpu-report" / "templates";
}

// Ends the office's processes when a conversion runs past its limit, so that a hung office
// turns into an error instead of a hang.
class ConversionWatch {
 public:
  explicit ConversionWatch(const SpreadsheetApp& office)
      : thread_([this, &office] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, ConversionLimit, [this] { return done_; })) {
            expired_ = true;
            if (const pid_t group = OfficeProcessGroup(office); group > 0) kill(-group, SIGKILL);
          }
        }) {}
  ~ConversionWatch() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }
  ConversionWatch(const ConversionWatch&) = delete;
  ConversionWatch& operator=(const ConversionWatch&) = delete;
  bool Expired() {
    const std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  bool expired_ = false;
  std::thread thread_;
};

void ConvertWithOffice(const std::string& sourceUtf8, const std::string& targetUtf8) {
  const std::shared_ptr<SpreadsheetApp> office = MakeLibreOfficeApp();
  try {
    ConversionWatch watch(*office);
    try {
      office->NewWorkbookFromTemplate(sourceUtf8)->StoreAs(targetUtf8);
    } catch (const ESpreadsheetError& e) {
      if (watch.Expired())
        throw ESpreadsheetError(
            say::Format(LPU_TEXT("xlsx", "LibreOffice did not convert the template \"%1\" within %2 s"),
                        {sourceUtf8, std::to_string(ConversionLimit.count())}));
      throw;
    }
  } catch (...) {
    office->Quit();
    throw;
  }
  office->Quit();
}

// A conversion works in a folder "<sha-256>.XXXXXX" of its own, so that whatever the office
// leaves beside the file it stores (its lock file) goes with the folder. One older than any
// conversion can take was left by a run that was killed (as was "<sha-256>.XXXXXX.xlsx", the
// temporary of earlier versions).
void RemoveStaleTemporaries(const fs::path& folder) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const bool staging = name.size() == 64 + 1 + 6 && name[64] == '.';
    const bool temporary = name.size() == 64 + 1 + 6 + 5 && name[64] == '.' && name.ends_with(".xlsx");
    if (!staging && !temporary) continue;
    const auto written = fs::last_write_time(entry.path(), ec);
    if (!ec && now - written > 2 * ConversionLimit) fs::remove_all(entry.path(), ec);
  }
}

// A cached conversion is taken only when the writer can read it; anything else is made again.
bool SoundConversion(const fs::path& cached) {
  std::error_code ec;
  if (!fs::is_regular_file(cached, ec)) return false;
  try {
    CheckXlsxTemplate(cached.string());
    return true;
  } catch (const ESpreadsheetError&) {
    return false;
  }
}

// Removes the conversion's folder, whatever is in it, on every way out.
class StagingFolder {
 public:
  explicit StagingFolder(const fs::path& cache, const std::string& hash) {
    std::string path = (cache / (hash + ".XXXXXX")).string();
    if (!mkdtemp(path.data()))
      throw ESpreadsheetError(
          say::Format(LPU_TEXT("xlsx", "Cannot write in the cache folder \"%1\""), {cache.string()}));
    path_ = path;
  }
  ~StagingFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Converted once per content: the cache holds "<sha-256>.xlsx", put in place by a rename.
std::string CachedConversion(const std::string& templateUtf8) {
  const std::string hash = ContentHash(templateUtf8);
  const fs::path folder = CacheFolder();
  const fs::path cached = folder / (hash + ".xlsx");
  if (SoundConversion(cached)) return cached.string();
  std::error_code ec;
  fs::remove(cached, ec);  // damaged: truncated, or not what the writer reads
  fs::create_directories(folder, ec);
  if (ec)
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("xlsx", "Cannot make the cache folder \"%1\": %2"), {folder.string(), ec.message()}));
  RemoveStaleTemporaries(folder);
  const StagingFolder staging(folder, hash);
  const fs::path converted = staging.Path() / (hash + ".xlsx");  // the office stores by the extension
  ConvertWithOffice(templateUtf8, converted.string());
  CheckXlsxTemplate(converted.string());
  fs::rename(converted, cached, ec);
  if (ec)
    throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "Cannot put the converted template into \"%1\": %2"),
                                        {cached.string(), ec.message()}));
  return cached.string();
}

}  // namespace

std::string XlsxTemplateFor(const std::string& templatePathUtf8) {
  const fs::path path(templatePathUtf8);
  // A FIFO would hold the reading until someone writes to it.
  struct stat status {};
  if (::stat(templatePathUtf8.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("xlsx", "The template \"%1\" is not a regular file"), {templatePathUtf8}));
  const std::string extension = LowerExtension(path);
  if (extension == ".xlsx" || extension == ".xltx") return templatePathUtf8;
  if (extension != ".xlt" && extension != ".xls")
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("xlsx", "The template \"%1\" must be an .xlt, .xltx or .xlsx file"), {templatePathUtf8}));
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    throw ESpreadsheetError(say::Format(LPU_TEXT("xlsx", "The template \"%1\" does not exist"), {templatePathUtf8}));
  // The shipped template has its .xlsx form beside it; an .xlt changed in place is converted.
  fs::path shipped = path;
  shipped.replace_extension(".xlsx");
  if (fs::is_regular_file(shipped, ec) && ContentHash(templatePathUtf8) == LPU_SHIPPED_TEMPLATE_SHA256 &&
      ContentHash(shipped.string()) == LPU_SHIPPED_TEMPLATE_XLSX_SHA256)
    return shipped.string();
  return CachedConversion(templatePathUtf8);
}
