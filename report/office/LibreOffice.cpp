#include "LibreOffice.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRangeContainer.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/digest.h>
#include <rtl/ustring.hxx>

#include "CallWatchdog.h"
#include "CellBlocks.h"
#include "CellText.h"
#include "DateText.h"
#include "Encoding.h"
#include "OfficeProcess.h"
#include "SerialWorker.h"

#ifndef LPU_LIBREOFFICE_PROGRAM_DIR
#define LPU_LIBREOFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace fs = std::filesystem;
namespace uno = css::uno;
using namespace std::chrono_literals;
using rtl::OUString;
using uno::Reference;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace {

constexpr auto QuitBound = 15s;
constexpr std::size_t FlushThreshold = 40000;  // cells; about 2000 report rows: the office takes bigger blocks faster
// While the office has nothing to write, smaller blocks go as soon as this many are collected,
// so that it starts early and keeps up; whether it is idle is asked every so many cells.
constexpr std::size_t IdleBlockCells = 2048;
constexpr std::size_t IdleCheckEvery = 512;
constexpr int BandRows = 2000;
constexpr int MaxRow = 1048576;
constexpr int MaxColumn = 1024;

// ---- text at the edge ------------------------------------------------------------------

OUString FromUtf8(std::string_view s) {
  return rtl::OStringToOUString(rtl::OString(s.data(), static_cast<sal_Int32>(s.size())), RTL_TEXTENCODING_UTF8);
}
// The data layer's own table, read once: a byte is the same character in a cell as in the
// widgets. (The office's converter maps the unassigned 0x98 into the private use area.)
const std::array<sal_Unicode, 256>& Cp1251Table() {
  static const std::array<sal_Unicode, 256> table = [] {
    std::array<sal_Unicode, 256> codes{};
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      const OUString unicode = FromUtf8(Utf8FromCp1251(std::string_view(&c, 1)));
      codes[static_cast<std::size_t>(byte)] = unicode.getLength() == 1 ? unicode[0] : sal_Unicode(0xFFFD);
    }
    return codes;
  }();
  return table;
}

OUString FromCp1251(std::string_view s) {
  const auto& table = Cp1251Table();
  std::basic_string<sal_Unicode> unicode(s.size(), 0);
  std::transform(s.begin(), s.end(), unicode.begin(),
                 [&](char c) { return table[static_cast<unsigned char>(c)]; });
  return OUString(unicode.data(), static_cast<sal_Int32>(unicode.size()));
}
std::string Utf8(const OUString& s) {
  const rtl::OString bytes = rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8);
  return std::string(bytes.getStr(), static_cast<std::size_t>(bytes.getLength()));
}
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string MessageOf(const uno::Exception& e) {
  const std::string message = Utf8(e.Message);
  return message.empty() ? std::string("the office reported an error without a text") : message;
}

uno::Sequence<css::beans::PropertyValue> Properties(
    std::initializer_list<std::pair<const char*, uno::Any>> values) {
  uno::Sequence<css::beans::PropertyValue> properties(static_cast<sal_Int32>(values.size()));
  css::beans::PropertyValue* out = properties.getArray();
  for (const auto& [name, value] : values) {
    out->Name = OUString::createFromAscii(name);
    out->Value = value;
    ++out;
  }
  return properties;
}

// An absolute file URL for a UTF-8 path.
OUString FileUrlOf(const std::string& pathUtf8) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(pathUtf8), ec);
  OUString url;
  if (ec || osl::FileBase::getFileURLFromSystemPath(FromUtf8(absolute.lexically_normal().string()), url) !=
                osl::FileBase::E_None)
    throw ESpreadsheetError("Not a usable file path: " + Quoted(pathUtf8));
  return url;
}

void CheckReadableFile(const std::string& pathUtf8, const std::string& what) {
  std::error_code ec;
  const fs::path path(pathUtf8);
  if (!fs::exists(path, ec)) throw ESpreadsheetError("The " + what + " " + Quoted(pathUtf8) + " does not exist");
  if (!fs::is_regular_file(path, ec)) throw ESpreadsheetError("The " + what + " " + Quoted(pathUtf8) + " is not a file");
  std::ifstream probe(path, std::ios::binary);
  if (!probe || probe.peek() == std::ifstream::traits_type::eof())
    throw ESpreadsheetError("The " + what + " " + Quoted(pathUtf8) + " cannot be read");
}

constexpr std::string_view PipePrefix = "lpu-report-";

std::string UniquePipeName() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return std::string(PipePrefix) + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(random());
}

// The office puts its pipe sockets in /tmp whatever TMPDIR says, and leaves them when it is
// killed: the one named in --accept, and the one for its single-instance check, named by a
// hash of the profile's URL (MD5 over the URL's UTF-16, each byte in hex without zeros padded).
std::string OfficeSocketFolder() { return access("/tmp", W_OK) == 0 ? "/tmp" : "/var/tmp"; }

fs::path PipeSocket(const std::string& pipeName) {
  return fs::path(OfficeSocketFolder()) / ("OSL_PIPE_" + std::to_string(getuid()) + "_" + pipeName);
}

fs::path SingleInstanceSocket(const std::string& profileUrl) {
  const OUString url = FromUtf8(profileUrl);
  sal_uInt8 digest[RTL_DIGEST_LENGTH_MD5];
  rtl_digest_MD5(url.getStr(), static_cast<sal_uInt32>(url.getLength() * sizeof(sal_Unicode)), digest,
                 RTL_DIGEST_LENGTH_MD5);
  static const char* hex = "0123456789abcdef";
  std::string name = "SingleOfficeIPC_";
  for (const sal_uInt8 byte : digest) {
    if (byte >= 16) name += hex[byte >> 4];
    name += hex[byte & 15];
  }
  return PipeSocket(name);
}

// Sockets of our pipes whose program has ended (a run killed before it could remove them).
void RemoveStalePipeSockets() {
  const std::string prefix = "OSL_PIPE_" + std::to_string(getuid()) + "_" + std::string(PipePrefix);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(OfficeSocketFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !entry.is_socket(ec)) continue;
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) fs::remove(entry.path(), ec);
  }
}

std::string& ConfiguredProgram() {
  static std::string program;
  return program;
}

OfficeTimeLimits& ConfiguredLimits() {
  static OfficeTimeLimits limits;
  return limits;
}

std::string Seconds(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return seconds > 0 ? std::to_string(seconds) + " s" : std::to_string(duration.count()) + " ms";
}

// What the user reads when the office was ended for not answering.
ESpreadsheetError StoppedAnswering(const CallWatchdog::Expiry& expiry) {
  return ESpreadsheetError(expiry.what + ": LibreOffice stopped answering (no answer within " +
                           Seconds(expiry.limit) + ") and has been ended");
}

// ---- the connection to one office instance --------------------------------------------

// Day numbers and the date format of one workbook, read from it once.
struct WorkbookNumbers {
  std::optional<double> dateOffset;
  std::optional<sal_Int32> dateFormatKey;
};

// A sheet that cells have gone to: its references and where it may hold content already.
struct SheetState {
  OUString name;
  Reference<css::sheet::XSpreadsheet> sheet;
  sal_Int16 index = 0;
  SheetOccupancy occupancy;
};

// The references a workbook holds; the session drops them when the instance ends.
struct DocumentRefs {
  Reference<css::sheet::XSpreadsheetDocument> document;
  Reference<css::sheet::XSpreadsheet> sheet;  // where writes land
  SheetState* current = nullptr;              // the state of that sheet, once known
  std::vector<std::unique_ptr<SheetState>> sheets;
  WorkbookNumbers numbers;
  // The workbook's sheets by name, read once; and the sheet to make active once the cells
  // on their way are written.
  std::vector<std::pair<OUString, Reference<css::sheet::XSpreadsheet>>> knownSheets;
  Reference<css::sheet::XSpreadsheet> activation;
  // Block writes run here, one at a time, each with references of its own. Declared last:
  // it ends (waiting for a running block) before the states a block uses.
  SerialWorker writer;
  void Clear() {
    writer.Wait();  // a block that is still being written goes first; its error no longer matters
    current = nullptr;
    activation.clear();
    knownSheets.clear();
    sheets.clear();
    sheet.clear();
    document.clear();
  }
};

bool CloseAllAndTerminate(const Reference<css::frame::XDesktop2>& desktop) {
  try {
    std::vector<Reference<css::util::XCloseable>> documents;
    const Reference<css::container::XEnumeration> all = desktop->getComponents()->createEnumeration();
    while (all->hasMoreElements()) {
      Reference<css::util::XCloseable> closeable(all->nextElement(), UNO_QUERY);
      if (closeable.is()) documents.push_back(closeable);
    }
    // close(true) first: a modified document would otherwise ask whether to save it.
    for (const auto& document : documents) {
      try {
        document->close(true);
      } catch (const uno::Exception&) {
      }
    }
    return desktop->terminate();
  } catch (const css::lang::DisposedException&) {
    return true;  // it went away while answering; the wait tells
  } catch (const uno::Exception&) {
    return false;
  }
}

class OfficeSession;
void RegisterForExit(const std::shared_ptr<OfficeSession>& session);

class OfficeSession {
 public:
  static std::shared_ptr<OfficeSession> Start();
  ~OfficeSession() { Finish(); }
  OfficeSession(const OfficeSession&) = delete;
  OfficeSession& operator=(const OfficeSession&) = delete;

  // Every remote call goes through here: office errors become ESpreadsheetError, a call
  // past its time limit ends the office, and an instance found dead is cleaned up so that
  // nothing is left running.
  template <class F>
  auto Call(const std::string& what, F&& call) -> decltype(call()) {
    return Call(what, ConfiguredLimits().call, std::forward<F>(call));
  }
  template <class F>
  auto Call(const std::string& what, std::chrono::milliseconds limit, F&& call) -> decltype(call()) {
    if (ended_) throw ESpreadsheetError(what + ": the LibreOffice instance has ended");
    try {
      const CallWatchdog::Scope watched(*watchdog_, what, limit);
      return call();
    } catch (const css::lang::DisposedException& e) {
      if (!ConnectionLost()) throw ESpreadsheetError(what + ": " + MessageOf(e));
      throw EndedUnexpectedly(what);
    } catch (const uno::Exception& e) {
      if (!process_ || !process_->Alive()) throw EndedUnexpectedly(what);
      throw ESpreadsheetError(what + ": " + MessageOf(e));
    }
  }

  // The watchdog of calls made aside (block writes on the writer's thread); it lives as
  // long as the longest holder, so a job may keep it.
  const std::shared_ptr<CallWatchdog>& Watchdog() const { return watchdog_; }

  const Reference<css::frame::XDesktop2>& Desktop() const { return desktop_; }
  bool Headless() const { return headless_; }
  bool Running() const { return !ended_; }
  pid_t Group() const { return ended_ || !process_ ? 0 : process_->Group(); }
  void Track(const std::shared_ptr<DocumentRefs>& document) {
    std::erase_if(documents_, [](const auto& d) { return d.expired(); });
    documents_.push_back(document);
  }
  // A window was shown: the instance is the user's from now on.
  void HandOver() { handedOver_ = true; }

  // Closes every document without asking and ends the instance, bounded. Idempotent.
  void End();
  // The end of our side: an instance handed to the user is left running, any other is ended.
  void Finish() {
    if (handedOver_) LetGo();
    else End();
  }

 private:
  OfficeSession() = default;
  void Launch(const std::string& program);
  void Connect(const std::string& pipeName);
  bool ConnectionLost();
  void LetGo();
  void ReleaseReferences();
  ESpreadsheetError EndedUnexpectedly(const std::string& what) {
    const auto expired = watchdog_->Expired();
    End();
    if (expired) return StoppedAnswering(*expired);
    return ESpreadsheetError(what + ": LibreOffice has ended unexpectedly");
  }

  std::unique_ptr<OfficeProfile> profile_;
  std::unique_ptr<OfficeProcess> process_;
  // Ends the office when a call goes past its limit. Made before the office is started, and
  // its group known once it runs.
  std::shared_ptr<std::atomic<pid_t>> watchedGroup_ = std::make_shared<std::atomic<pid_t>>(0);
  std::shared_ptr<CallWatchdog> watchdog_ = std::make_shared<CallWatchdog>([group = watchedGroup_] {
    if (const pid_t g = group->load(); g > 0) kill(-g, SIGKILL);
  });
  Reference<uno::XComponentContext> local_;
  Reference<css::frame::XDesktop2> desktop_;
  std::vector<std::weak_ptr<DocumentRefs>> documents_;
  bool headless_ = true;
  bool handedOver_ = false;
  bool ended_ = false;
};

std::shared_ptr<OfficeSession> OfficeSession::Start() {
  const std::string program = OfficeProgram();
  if (access(program.c_str(), X_OK) != 0)
    throw ESpreadsheetError("LibreOffice is not installed: cannot run " + Quoted(program));
  OfficeProfile::RemoveLeftovers();
  RemoveStalePipeSockets();
  for (int attempt = 0;; ++attempt) {
    std::shared_ptr<OfficeSession> session(new OfficeSession());
    try {
      session->Launch(program);
      RegisterForExit(session);
      return session;
    } catch (const ESpreadsheetError&) {
      const bool fromWarmCopy = session->profile_ && session->profile_->FromWarmCopy();
      session->End();
      // A cached profile that does not start is dropped, and the start made once more afresh.
      if (fromWarmCopy && attempt == 0) {
        OfficeProfile::DropWarmCopy();
        continue;
      }
      throw;
    }
  }
}

void OfficeSession::Launch(const std::string& program) {
  profile_ = std::make_unique<OfficeProfile>();
  headless_ = !HasDisplay();
  const std::string pipeName = UniquePipeName();
  std::vector<std::string> arguments;
  if (headless_) arguments.push_back("--headless");
  for (const char* option : {"--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck"})
    arguments.push_back(option);
  arguments.push_back("--accept=pipe,name=" + pipeName + ";urp;StarOffice.ComponentContext");
  arguments.push_back("-env:UserInstallation=" + profile_->Url());
  process_ = std::make_unique<OfficeProcess>(program, arguments, OfficeEnvironment(profile_->TemporaryFolder()));
  watchedGroup_->store(process_->Group());
  profile_->RecordOffice(process_->Group(), {PipeSocket(pipeName), SingleInstanceSocket(profile_->Url())});
  process_->Watch(profile_->Folder(), profile_->OutsideFiles());
  Connect(pipeName);
}

void OfficeSession::Connect(const std::string& pipeName) {
  // The local bootstrap finds the UNO runtime through URE_BOOTSTRAP (kept out of the office's own environment).
  setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:" LPU_LIBREOFFICE_PROGRAM_DIR "/fundamentalrc", 1);
  try {
    local_ = cppu::defaultBootstrap_InitialComponentContext();
  } catch (const cppu::BootstrapException& e) {
    throw ESpreadsheetError("Cannot load the UNO runtime of LibreOffice: " + Utf8(e.getMessage()));
  } catch (const uno::Exception& e) {
    throw ESpreadsheetError("Cannot load the UNO runtime of LibreOffice: " + MessageOf(e));
  }
  const OUString url = FromUtf8("uno:pipe,name=" + pipeName + ";urp;StarOffice.ComponentContext");
  const std::chrono::milliseconds bound = ConfiguredLimits().start;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // An office that accepts and then stops answering is ended by the watchdog.
  const CallWatchdog::Scope watched(*watchdog_, "Starting LibreOffice", bound);
  try {
    const Reference<css::bridge::XUnoUrlResolver> resolver = css::bridge::UnoUrlResolver::create(local_);
    Reference<uno::XComponentContext> remote;
    while (!remote.is()) {
      try {
        remote.set(resolver->resolve(url), UNO_QUERY_THROW);
      } catch (const css::connection::NoConnectException&) {
        if (!process_->Alive()) {
          if (const auto expired = watchdog_->Expired()) throw StoppedAnswering(*expired);
          throw ESpreadsheetError("LibreOffice ended before it accepted a connection");
        }
        if (std::chrono::steady_clock::now() >= deadline)
          throw ESpreadsheetError("LibreOffice did not accept a connection within " + Seconds(bound));
        std::this_thread::sleep_for(25ms);
      }
    }
    desktop_ = css::frame::Desktop::create(remote);
  } catch (const uno::Exception& e) {
    if (const auto expired = watchdog_->Expired()) throw StoppedAnswering(*expired);
    throw ESpreadsheetError("Cannot connect to LibreOffice: " + MessageOf(e));
  }
}

bool OfficeSession::ConnectionLost() {
  if (!process_ || !process_->Alive() || !desktop_.is()) return true;
  try {
    const CallWatchdog::Scope watched(*watchdog_, "Checking the connection to LibreOffice", ConfiguredLimits().call);
    desktop_->getComponents();
    return false;
  } catch (const uno::Exception&) {
    return true;
  }
}

void OfficeSession::ReleaseReferences() {
  for (const auto& weak : documents_)
    if (const auto document = weak.lock()) document->Clear();
  documents_.clear();
  desktop_.clear();
  if (local_.is()) {
    // The context and its service manager keep each other alive until disposed.
    try {
      Reference<css::lang::XComponent>(local_, UNO_QUERY_THROW)->dispose();
    } catch (const uno::Exception&) {
    }
    local_.clear();
  }
}

void OfficeSession::End() {
  if (ended_) return;
  ended_ = true;
  bool clean = false;
  if (process_ && process_->Alive() && desktop_.is()) {
    // A remote call has no timeout: it runs aside, and a hung office is killed.
    std::thread worker;
    try {
      std::packaged_task<bool()> quit([desktop = desktop_] { return CloseAllAndTerminate(desktop); });
      std::future<bool> terminated = quit.get_future();
      worker = std::thread(std::move(quit));
      if (terminated.wait_for(QuitBound) == std::future_status::ready) clean = terminated.get();
    } catch (const std::exception&) {
      clean = false;  // no thread to be had, or the quit failed: ended the hard way below
    }
    if (!clean || !process_->WaitForEnd(QuitBound)) {
      clean = false;
      process_->Kill();  // also ends a call still waiting in the worker
    }
    if (worker.joinable()) worker.join();
  }
  process_.reset();  // ends what is left of the group
  ReleaseReferences();
  if (profile_ && clean) profile_->OfferAsWarmCopy();
  profile_.reset();
}

void OfficeSession::LetGo() {
  if (ended_) return;
  ended_ = true;
  ReleaseReferences();
  if (process_) process_->Release();
  if (profile_) profile_->Keep();  // the office still uses it
}

// ---- ending what is left at program exit -----------------------------------------------

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::weak_ptr<OfficeSession>>& Registry() {
  static std::vector<std::weak_ptr<OfficeSession>> sessions;
  return sessions;
}

void FinishAllSessions() {
  std::vector<std::shared_ptr<OfficeSession>> live;
  {
    const std::lock_guard lock(RegistryMutex());
    for (const auto& weak : Registry())
      if (auto session = weak.lock()) live.push_back(std::move(session));
    Registry().clear();
  }
  for (const auto& session : live) session->Finish();
}

// Registered anew after each start, so that it runs before the destructors of whatever the UNO
// runtime set up so far: an instance held by a program-wide reference is ended while UNO still works.
void RegisterForExit(const std::shared_ptr<OfficeSession>& session) {
  {
    const std::lock_guard lock(RegistryMutex());
    std::erase_if(Registry(), [](const auto& s) { return s.expired(); });
    Registry().push_back(session);
  }
  std::atexit(FinishAllSessions);
}

// ---- one workbook ----------------------------------------------------------------------

struct PendingCell {
  CellInput::Kind kind = CellInput::Kind::Text;
  double number = 0;
  OUString text;
};

PendingCell Classified(const CellValue& value) {
  if (const long long* integer = std::get_if<long long>(&value))
    return {CellInput::Kind::Number, static_cast<double>(*integer), {}};
  const std::string& text = std::get<std::string>(value);
  const CellInput input = ClassifyCellText(text);
  if (input.kind == CellInput::Kind::Text) return {input.kind, 0, FromCp1251(text)};
  return {input.kind, input.number, {}};
}

bool IsEmptyText(const PendingCell& cell) { return cell.kind == CellInput::Kind::Text && cell.text.isEmpty(); }

// Cells collected for the sheet, by row, each row's cells by column. Rows come mostly in
// order and their cells from left to right, so a write is mostly an append.
class PendingRows {
 public:
  using Row = std::vector<std::pair<int, PendingCell>>;  // by column

  void Put(const CellPosition& p, PendingCell cell) {
    Row& row = !rows_.empty() && rows_.rbegin()->first == p.row ? rows_.rbegin()->second : rows_[p.row];
    if (row.empty() || row.back().first < p.column) {
      row.emplace_back(p.column, std::move(cell));
      ++count_;
      return;
    }
    const auto at = std::lower_bound(row.begin(), row.end(), p.column,
                                     [](const auto& entry, int column) { return entry.first < column; });
    if (at != row.end() && at->first == p.column) {
      at->second = std::move(cell);  // the last write wins
    } else {
      row.emplace(at, p.column, std::move(cell));
      ++count_;
    }
  }

  std::size_t Size() const { return count_; }
  bool Empty() const { return count_ == 0; }

  // Takes out the rows above the given one.
  PendingRows TakeBefore(int row) {
    PendingRows taken;
    const auto end = rows_.lower_bound(row);
    while (rows_.begin() != end) {
      auto node = rows_.extract(rows_.begin());
      count_ -= node.mapped().size();
      taken.count_ += node.mapped().size();
      taken.rows_.insert(taken.rows_.end(), std::move(node));
    }
    return taken;
  }

  const Row* RowAt(int row) const {
    const auto found = rows_.find(row);
    return found == rows_.end() ? nullptr : &found->second;
  }

  template <class F>
  void ForEach(F&& f) const {
    for (const auto& [row, cells] : rows_)
      for (const auto& [column, cell] : cells) f(CellPosition{row, column}, cell);
  }

 private:
  std::map<int, Row> rows_;
  std::size_t count_ = 0;
};

// The short date format as a number format code, from the one date module's own text.
OUString ShortDateFormatCode() {
  const std::string sample = ShortDateText(2001, 2, 3);
  std::string code;
  std::size_t i = 0;
  while (i < sample.size()) {
    if (sample[i] >= '0' && sample[i] <= '9') {
      std::size_t end = i;
      while (end < sample.size() && sample[end] >= '0' && sample[end] <= '9') ++end;
      const std::string digits = sample.substr(i, end - i);
      if (digits == "2001") code += "YYYY";
      else if (digits == "01") code += "YY";
      else if (digits == "02") code += "MM";
      else if (digits == "2") code += "M";
      else if (digits == "03") code += "DD";
      else if (digits == "3") code += "D";
      i = end;
    } else {
      code += '\\';
      code += sample[i++];
    }
  }
  return FromUtf8(code);
}

css::lang::Locale FormatCodeLocale() {
  css::lang::Locale locale;
  locale.Language = "en";
  locale.Country = "US";
  return locale;
}

Reference<css::table::XCellRange> RangeOf(const Reference<css::sheet::XSpreadsheet>& sheet, const CellRect& r) {
  return sheet->getCellRangeByPosition(r.left - 1, r.top - 1, r.right - 1, r.bottom - 1);
}

constexpr sal_Int16 ContentFlags = css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                                   css::sheet::CellFlags::STRING | css::sheet::CellFlags::ANNOTATION |
                                   css::sheet::CellFlags::FORMULA;

std::vector<CellRect> RectsOf(const uno::Sequence<css::table::CellRangeAddress>& addresses) {
  std::vector<CellRect> rects;
  rects.reserve(static_cast<std::size_t>(addresses.getLength()));
  for (const css::table::CellRangeAddress& a : addresses)
    rects.push_back({a.StartRow + 1, a.StartColumn + 1, a.EndRow + 1, a.EndColumn + 1});
  return rects;
}

using CellArray = uno::Sequence<uno::Sequence<uno::Any>>;

struct PlannedRect {
  CellRect rect;
  CellArray values;
};

// A band ready to go: as one block (whole), as the rectangles of its written cells (exact),
// or whole unless the sheet shows something at the holes to check, then exact.
struct PlannedBand {
  std::vector<PlannedRect> whole, exact;
  std::vector<CellPosition> holesToCheck;
};

// One flush of cells, with the values already in the office's form.
struct BlockJob {
  std::vector<PlannedBand> bands;
  std::vector<CellPosition> clears;  // empty texts over cells that may hold something
  std::vector<CellPosition> dates;
};

// Day numbers count from 30.12.1899; a workbook may count from another day.
double ReadDateOffset(const Reference<css::sheet::XSpreadsheetDocument>& document) {
  const Reference<css::util::XNumberFormatsSupplier> supplier(document, UNO_QUERY_THROW);
  css::util::Date nullDate;
  supplier->getNumberFormatSettings()->getPropertyValue("NullDate") >>= nullDate;
  const TDate start = EncodeDate(nullDate.Year, nullDate.Month, nullDate.Day);
  return start == 0 ? 0.0 : static_cast<double>(start - EncodeDate(1899, 12, 30));
}

double NumberOf(const PendingCell& cell, double dateOffset) {
  return cell.kind == CellInput::Kind::Date ? cell.number - dateOffset : cell.number;
}

uno::Any ValueOf(const PendingCell& cell, double dateOffset) {
  if (cell.kind == CellInput::Kind::Text) return uno::Any(cell.text);  // taken as text, never as a formula or a number
  return uno::Any(NumberOf(cell, dateOffset));
}

CellArray ValuesOf(const CellRect& rect, const PendingRows& cells, double dateOffset) {
  // A hole: written empty. The block write empties its whole range, so holes go in a block
  // only where the sheet holds nothing (see PlanBand).
  const uno::Any blank(OUString{});
  CellArray rows(rect.Rows());
  uno::Sequence<uno::Any>* out = rows.getArray();
  for (int r = rect.top; r <= rect.bottom; ++r, ++out) {
    *out = uno::Sequence<uno::Any>(rect.Columns());
    uno::Any* values = out->getArray();
    std::fill(values, values + rect.Columns(), blank);
    const PendingRows::Row* row = cells.RowAt(r);
    if (!row) continue;
    auto cell = std::lower_bound(row->begin(), row->end(), rect.left,
                                 [](const auto& entry, int column) { return entry.first < column; });
    for (; cell != row->end() && cell->first <= rect.right; ++cell)
      values[cell->first - rect.left] = ValueOf(cell->second, dateOffset);
  }
  return rows;
}

// Decides how collected cells go to a sheet, with no call to the office: what the sheet may
// hold already decides whether a band goes as one block. Marks what it plans as written.
BlockJob PlanBlocks(const PendingRows& cells, SheetOccupancy& occupancy, double dateOffset) {
  BlockJob job;
  std::vector<CellPosition> positions;
  positions.reserve(cells.Size());
  cells.ForEach([&](const CellPosition& position, const PendingCell& cell) {
    positions.push_back(position);
    if (cell.kind == CellInput::Kind::Date) job.dates.push_back(position);
    // An empty text leaves the cell empty. The block write empties its range first; the
    // cells that may hold something are cleared as well, so that no office's way with an
    // empty text in a block can leave old content behind.
    if (IsEmptyText(cell) && occupancy.MayHoldContent(position)) job.clears.push_back(position);
  });
  const std::vector<CellBand> bands = BoundingBands(positions, BandRows);
  for (const CellBand& band : bands) {
    BandPlan plan = PlanBand(band, occupancy);
    PlannedBand planned;
    if (plan.way != BandPlan::Way::Exact) planned.whole.push_back({band.rect, ValuesOf(band.rect, cells, dateOffset)});
    if (plan.way != BandPlan::Way::Whole)
      for (const CellRect& rect : ExactRects(band.cells)) planned.exact.push_back({rect, ValuesOf(rect, cells, dateOffset)});
    planned.holesToCheck = std::move(plan.holesToCheck);
    job.bands.push_back(std::move(planned));
  }
  for (const CellBand& band : bands) occupancy.MarkWritten(band.rect);
  return job;
}

// The office's side of writing to one sheet of one workbook. Holds references of its own,
// so that a block can be written on the writer's thread whatever the workbook's references
// do meanwhile.
class SheetTarget {
 public:
  SheetTarget(Reference<css::sheet::XSpreadsheetDocument> document, const SheetState& state, WorkbookNumbers& numbers)
      : document_(std::move(document)), sheet_(state.sheet), index_(state.index), numbers_(numbers) {}

  void Write(const BlockJob& job) {
    for (const PlannedBand& band : job.bands) {
      const bool whole = !band.whole.empty() && (band.holesToCheck.empty() || !HoldContent(band.holesToCheck));
      for (const PlannedRect& planned : whole ? band.whole : band.exact) {
        const Reference<css::sheet::XCellRangeData> data(RangeOf(sheet_, planned.rect), UNO_QUERY_THROW);
        data->setDataArray(planned.values);
      }
    }
    ClearCells(job.clears);
    FormatDates(job.dates);
  }

  void WriteOne(const CellPosition& position, const PendingCell& cell, double dateOffset) {
    const Reference<css::table::XCell> target = sheet_->getCellByPosition(position.column - 1, position.row - 1);
    if (cell.kind == CellInput::Kind::Text) {
      Reference<css::text::XTextRange>(target, UNO_QUERY_THROW)->setString(cell.text);
      return;
    }
    target->setValue(NumberOf(cell, dateOffset));
    if (cell.kind == CellInput::Kind::Date) FormatDates({position});
  }

 private:
  sal_Int32 DateFormatKey() {
    if (!numbers_.dateFormatKey) {
      const Reference<css::util::XNumberFormatsSupplier> supplier(document_, UNO_QUERY_THROW);
      const Reference<css::util::XNumberFormats> formats = supplier->getNumberFormats();
      const OUString code = ShortDateFormatCode();
      sal_Int32 key = formats->queryKey(code, FormatCodeLocale(), false);
      if (key < 0) key = formats->addNew(code, FormatCodeLocale());
      numbers_.dateFormatKey = key;
    }
    return *numbers_.dateFormatKey;
  }

  // Several rectangles of the sheet as one object, so that one call reaches them all.
  Reference<css::sheet::XSheetCellRangeContainer> RangesOf(const std::vector<CellRect>& rects) {
    const Reference<css::lang::XMultiServiceFactory> factory(document_, UNO_QUERY_THROW);
    const Reference<css::sheet::XSheetCellRangeContainer> ranges(
        factory->createInstance("com.sun.star.sheet.SheetCellRanges"), UNO_QUERY_THROW);
    uno::Sequence<css::table::CellRangeAddress> addresses(static_cast<sal_Int32>(rects.size()));
    css::table::CellRangeAddress* address = addresses.getArray();
    for (const CellRect& r : rects) *address++ = {index_, r.left - 1, r.top - 1, r.right - 1, r.bottom - 1};
    ranges->addRangeAddresses(addresses, false);
    return ranges;
  }

  // True when one of the cells holds something right now.
  bool HoldContent(const std::vector<CellPosition>& cells) {
    const Reference<css::sheet::XCellRangesQuery> query(RangesOf(ExactRects(cells)), UNO_QUERY_THROW);
    return query->queryContentCells(ContentFlags)->getRangeAddresses().hasElements();
  }

  // An empty text empties the cell, as typing one would.
  void ClearCells(const std::vector<CellPosition>& cells) {
    if (cells.empty()) return;
    Reference<css::sheet::XSheetOperation>(RangesOf(ExactRects(cells)), UNO_QUERY_THROW)
        ->clearContents(css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                        css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA);
  }

  // Dates show in the short date format, except where the template gave a date format of its own.
  void FormatDates(const std::vector<CellPosition>& dates) {
    if (dates.empty()) return;
    const Reference<css::sheet::XCellRangesQuery> query(RangesOf(ExactRects(dates)), UNO_QUERY_THROW);
    // VALUE alone selects the numbers whose format is not a date or time format.
    const Reference<css::sheet::XSheetCellRanges> plain = query->queryContentCells(css::sheet::CellFlags::VALUE);
    if (!plain->getRangeAddresses().hasElements()) return;
    Reference<css::beans::XPropertySet>(plain, UNO_QUERY_THROW)
        ->setPropertyValue("NumberFormat", uno::Any(DateFormatKey()));
  }

  Reference<css::sheet::XSpreadsheetDocument> document_;
  Reference<css::sheet::XSpreadsheet> sheet_;
  sal_Int16 index_;
  WorkbookNumbers& numbers_;  // its date format key is the writer's while a block is written
};

class LibreOfficeBook final : public SpreadsheetBook {
 public:
  LibreOfficeBook(std::shared_ptr<OfficeSession> session, Reference<css::sheet::XSpreadsheetDocument> document)
      : session_(std::move(session)), refs_(std::make_shared<DocumentRefs>()) {
    refs_->document = std::move(document);
    session_->Track(refs_);
  }

  // Cell by cell and once shown, the sheet changes at once. Otherwise the collected cells go
  // on their way and the change waits for them on the writer's thread, so that the next
  // sheet's database work runs while the office writes.
  void ActivateSheet(const std::string& name) override {
    const OUString wanted = FromCp1251(name);
    const std::string what = "Activating the sheet " + Quoted(Utf8FromCp1251(name));
    if (CellByCellWrites() || writeThrough_) {
      Flush();
      const auto found = session_->Call(what, [&] {
        const Reference<css::sheet::XSpreadsheet> sheet = FindSheet(wanted);
        if (sheet.is()) SetActive(sheet);
        return sheet;
      });
      if (!found.is()) throw NoSheet(name);
      refs_->sheet = found;
    } else {
      FlushBefore(MaxRow + 1);
      Reference<css::sheet::XSpreadsheet> found = KnownSheet(wanted);
      if (!found.is()) {
        // Not among the sheets seen so far: asked again, with nothing on its way.
        WaitForWrites();
        refs_->knownSheets.clear();
        found = KnownSheet(wanted);
      }
      if (!found.is()) throw NoSheet(name);
      refs_->sheet = found;
      refs_->activation = found;
    }
    refs_->current = nullptr;
  }

  void WriteCell(int row, int column, const CellValue& value) override {
    if (row < 1 || row > MaxRow || column < 1 || column > MaxColumn) {
      Flush();
      throw ESpreadsheetError("No cell at row " + std::to_string(row) + ", column " + std::to_string(column));
    }
    PendingCell cell = Classified(value);
    const CellPosition position{row, column};
    if (CellByCellWrites() || writeThrough_) {
      Flush();
      session_->Call("Writing a cell", [&] {
        PrepareSheet();
        refs_->current->occupancy.MarkWritten({row, column, row, column});
        Target().WriteOne(position, cell, *refs_->numbers.dateOffset);
      });
      return;
    }
    pending_.Put(position, std::move(cell));
    // The row being written stays collected, so that no block begins with half a row.
    const std::size_t collected = pending_.Size();
    if (collected >= FlushThreshold ||
        (collected >= IdleBlockCells && collected % IdleCheckEvery == 0 && !refs_->writer.Busy()))
      FlushBefore(row);
  }

  void Flush() override {
    FlushBefore(MaxRow + 1);
    WaitForWrites();
  }

  void StoreAs(const std::string& pathUtf8) override {
    Flush();
    std::string extension = fs::path(pathUtf8).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const char* filter = extension == ".xlsx" ? "Calc MS Excel 2007 XML"
                         : extension == ".ods" ? "calc8"
                         : extension == ".xls" ? "MS Excel 97"
                                               : nullptr;
    if (!filter)
      throw ESpreadsheetError("Cannot store the workbook as " + Quoted(pathUtf8) +
                              ": the name must end in .xlsx, .ods or .xls");
    const OUString url = FileUrlOf(pathUtf8);
    session_->Call("Storing the workbook as " + Quoted(pathUtf8), ConfiguredLimits().store, [&] {
      const Reference<css::frame::XStorable> storable(Document(), UNO_QUERY_THROW);
      storable->storeToURL(url, Properties({{"FilterName", uno::Any(OUString::createFromAscii(filter))},
                                            {"Overwrite", uno::Any(true)}}));
    });
  }

  // Makes the window visible; from then on writes go straight to the sheet the user sees.
  void ShowWindow() {
    WaitForWrites();
    session_->Call("Showing the workbook", [&] {
      const Reference<css::awt::XWindow> window = Controller()->getFrame()->getContainerWindow();
      window->setVisible(true);
      const Reference<css::awt::XTopWindow> top(window, UNO_QUERY);
      if (top.is()) top->toFront();
    });
    writeThrough_ = true;
  }

  WorkbookCells ReadCells();

  std::string ActiveSheetName() {
    Flush();
    return session_->Call("Reading the active sheet", [&] {
      const Reference<css::sheet::XSpreadsheetView> view(Controller(), UNO_QUERY_THROW);
      const Reference<css::container::XNamed> named(view->getActiveSheet(), UNO_QUERY_THROW);
      return Cp1251FromUtf8(Utf8(named->getName()));
    });
  }

 private:
  const Reference<css::sheet::XSpreadsheetDocument>& Document() const {
    if (!refs_->document.is()) throw ESpreadsheetError("The workbook is no longer open");
    return refs_->document;
  }

  Reference<css::frame::XController> Controller() const {
    const Reference<css::frame::XModel> model(Document(), UNO_QUERY_THROW);
    return model->getCurrentController();
  }

  // Puts the collected cells above the given row on their way to the sheet. The office takes
  // them in while the next ones are collected; the block before is finished first, and its
  // error, if any, reaches the caller here, once these cells are on their way too.
  void FlushBefore(int row) {
    if (pending_.Empty()) return;
    session_->Call("Writing cells", [&] { PrepareSheet(); });
    // Taken out first: a failed write is not tried again with every later call.
    const PendingRows cells = pending_.TakeBefore(row);
    if (cells.Empty()) return;
    auto job = std::make_shared<const BlockJob>(PlanBlocks(cells, refs_->current->occupancy, *refs_->numbers.dateOffset));
    const std::exception_ptr failed = refs_->writer.Wait();
    session_->Call("Writing cells", [&] {
      auto activate = ActivationJob();
      refs_->writer.Submit([target = Target(), job, activate = std::move(activate),
                            watchdog = session_->Watchdog()]() mutable {
        const CallWatchdog::Scope watched(*watchdog, "Writing cells", ConfiguredLimits().call);
        if (activate) activate();
        target.Write(*job);
      });
    });
    if (failed) RethrowWriteError(failed);
  }

  // Waits for the block being written; its error reaches the caller as the office's error.
  void WaitForWrites() {
    if (const std::exception_ptr failed = refs_->writer.Wait()) RethrowWriteError(failed);
    if (const auto activate = session_->Call("Activating a sheet", [&] { return ActivationJob(); }))
      session_->Call("Activating a sheet", activate);
  }

  // The sheet change still due, as a call that makes it; empty when none is due.
  std::function<void()> ActivationJob() {
    if (!refs_->activation.is()) return {};
    const Reference<css::sheet::XSpreadsheetView> view(Controller(), UNO_QUERY);
    if (!view.is()) {
      refs_->activation.clear();
      return {};
    }
    return [view, sheet = std::exchange(refs_->activation, {})] { view->setActiveSheet(sheet); };
  }

  Reference<css::sheet::XSpreadsheet> FindSheet(const OUString& name) {
    const Reference<css::sheet::XSpreadsheets> sheets = Document()->getSheets();
    Reference<css::sheet::XSpreadsheet> found;
    if (sheets->hasByName(name)) found.set(sheets->getByName(name), UNO_QUERY_THROW);
    return found;
  }

  void SetActive(const Reference<css::sheet::XSpreadsheet>& sheet) {
    const Reference<css::sheet::XSpreadsheetView> view(Controller(), UNO_QUERY);
    if (view.is()) view->setActiveSheet(sheet);
  }

  // Asks the office only when the sheets are not known yet, and then with nothing on its way.
  Reference<css::sheet::XSpreadsheet> KnownSheet(const OUString& name) {
    if (refs_->knownSheets.empty()) {
      WaitForWrites();
      session_->Call("Reading the sheets of the workbook", [&] {
        const Reference<css::container::XIndexAccess> sheets(Document()->getSheets(), UNO_QUERY_THROW);
        for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
          Reference<css::sheet::XSpreadsheet> sheet(sheets->getByIndex(i), UNO_QUERY_THROW);
          OUString sheetName = Reference<css::container::XNamed>(sheet, UNO_QUERY_THROW)->getName();
          refs_->knownSheets.emplace_back(std::move(sheetName), std::move(sheet));
        }
      });
    }
    for (const auto& [known, sheet] : refs_->knownSheets)
      if (known == name) return sheet;
    return {};
  }

  static ESpreadsheetError NoSheet(const std::string& name) {
    return ESpreadsheetError("The workbook has no sheet " + Quoted(Utf8FromCp1251(name)));
  }

  void RethrowWriteError(const std::exception_ptr& failed) {
    session_->Call("Writing cells", [&] { std::rethrow_exception(failed); });
  }

  // Before any ActivateSheet, writes land on the sheet the template opens with.
  const Reference<css::sheet::XSpreadsheet>& Sheet() {
    if (!refs_->sheet.is()) {
      const Reference<css::sheet::XSpreadsheetView> view(Controller(), UNO_QUERY);
      if (view.is()) refs_->sheet = view->getActiveSheet();
      if (!refs_->sheet.is()) {
        const Reference<css::container::XIndexAccess> sheets(Document()->getSheets(), UNO_QUERY_THROW);
        refs_->sheet.set(sheets->getByIndex(0), UNO_QUERY_THROW);
      }
    }
    return refs_->sheet;
  }

  // Knows the current sheet's state (made when cells first go to a sheet, with what it holds
  // then) and the workbook's day numbers. Asks the office only while no block is being written.
  void PrepareSheet() {
    if (refs_->current && refs_->numbers.dateOffset) return;
    WaitForWrites();
    if (!refs_->numbers.dateOffset) refs_->numbers.dateOffset = ReadDateOffset(Document());
    if (refs_->current) return;
    const Reference<css::sheet::XSpreadsheet>& sheet = Sheet();
    const OUString name = Reference<css::container::XNamed>(sheet, UNO_QUERY_THROW)->getName();
    for (const auto& known : refs_->sheets) {
      if (known->name == name) {
        refs_->current = known.get();
        return;
      }
    }
    auto state = std::make_unique<SheetState>();
    state->name = name;
    state->sheet = sheet;
    state->index = Reference<css::sheet::XCellRangeAddressable>(sheet, UNO_QUERY_THROW)->getRangeAddress().Sheet;
    const Reference<css::sheet::XCellRangesQuery> query(sheet, UNO_QUERY_THROW);
    state->occupancy = SheetOccupancy(RectsOf(query->queryContentCells(ContentFlags)->getRangeAddresses()));
    refs_->current = state.get();
    refs_->sheets.push_back(std::move(state));
  }

  SheetTarget Target() { return SheetTarget(Document(), *refs_->current, refs_->numbers); }

  std::shared_ptr<OfficeSession> session_;
  std::shared_ptr<DocumentRefs> refs_;
  PendingRows pending_;
  bool writeThrough_ = false;
};

// ---- the application -------------------------------------------------------------------

class LibreOfficeApp final : public SpreadsheetApp {
 public:
  LibreOfficeApp() : session_(OfficeSession::Start()) {}
  ~LibreOfficeApp() override { session_->Finish(); }

  std::shared_ptr<SpreadsheetBook> NewWorkbookFromTemplate(const std::string& pathUtf8) override {
    CheckReadableFile(pathUtf8, "template");
    const OUString url = FileUrlOf(pathUtf8);
    const std::string what = "Opening the template " + Quoted(pathUtf8);
    const auto document = session_->Call(what, [&] {
      const Reference<css::lang::XComponent> component = session_->Desktop()->loadComponentFromURL(
          url, "_blank", 0, Properties({{"AsTemplate", uno::Any(true)}, {"Hidden", uno::Any(true)}}));
      const Reference<css::sheet::XSpreadsheetDocument> spreadsheet(component, UNO_QUERY);
      if (component.is() && !spreadsheet.is()) Reference<css::util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
      return spreadsheet;
    });
    if (!document.is()) throw ESpreadsheetError(what + ": LibreOffice cannot open it as a spreadsheet");
    auto book = std::make_shared<LibreOfficeBook>(session_, document);
    std::erase_if(books_, [](const auto& b) { return b.expired(); });
    books_.push_back(book);
    return book;
  }

  void Show() override {
    std::vector<std::shared_ptr<LibreOfficeBook>> books;
    for (const auto& weak : books_)
      if (auto book = weak.lock()) books.push_back(std::move(book));
    for (const auto& book : books) book->Flush();
    // Headless there is no window: the instance stays ours and is ended with the program.
    if (session_->Headless() || books.empty()) return;
    for (const auto& book : books) book->ShowWindow();
    session_->HandOver();
  }

  void Quit() override { session_->End(); }

  OfficeSession& Session() { return *session_; }

 private:
  std::shared_ptr<OfficeSession> session_;
  std::vector<std::weak_ptr<LibreOfficeBook>> books_;
};

LibreOfficeApp& Concrete(SpreadsheetApp& app) {
  auto* concrete = dynamic_cast<LibreOfficeApp*>(&app);
  if (!concrete) throw ESpreadsheetError("Not a LibreOffice instance");
  return *concrete;
}

// ---- reading a stored workbook ---------------------------------------------------------

class FormatCodes {
 public:
  explicit FormatCodes(const Reference<css::sheet::XSpreadsheetDocument>& document)
      : formats_(Reference<css::util::XNumberFormatsSupplier>(document, UNO_QUERY_THROW)->getNumberFormats()) {}
  std::string Of(sal_Int32 key) {
    auto known = codes_.find(key);
    if (known == codes_.end()) {
      OUString code;
      formats_->getByKey(key)->getPropertyValue("FormatString") >>= code;
      known = codes_.emplace(key, Utf8(code)).first;
    }
    return known->second;
  }

 private:
  Reference<css::util::XNumberFormats> formats_;
  std::map<sal_Int32, std::string> codes_;
};

WorkbookSheet ReadSheet(const Reference<css::sheet::XSpreadsheet>& sheet, FormatCodes& formats) {
  WorkbookSheet result;
  result.name = Utf8(Reference<css::container::XNamed>(sheet, UNO_QUERY_THROW)->getName());
  const Reference<css::sheet::XCellRangesQuery> query(sheet, UNO_QUERY_THROW);
  const auto filled = query->queryContentCells(css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                                               css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA);
  for (const css::table::CellRangeAddress& a : filled->getRangeAddresses()) {
    const Reference<css::sheet::XCellRangeData> range(
        sheet->getCellRangeByPosition(a.StartColumn, a.StartRow, a.EndColumn, a.EndRow), UNO_QUERY_THROW);
    const uno::Sequence<uno::Sequence<uno::Any>> data = range->getDataArray();
    for (sal_Int32 r = 0; r < data.getLength(); ++r) {
      for (sal_Int32 c = 0; c < data[r].getLength(); ++c) {
        WorkbookCell read;
        read.row = a.StartRow + r + 1;
        read.column = a.StartColumn + c + 1;
        OUString text;
        read.isText = data[r][c] >>= text;
        if (read.isText) {
          read.text = Utf8(text);
        } else {
          // A number: what the cell shows, and its format, need the cell itself.
          data[r][c] >>= read.number;
          const Reference<css::table::XCell> cell = sheet->getCellByPosition(read.column - 1, read.row - 1);
          read.text = Utf8(Reference<css::text::XTextRange>(cell, UNO_QUERY_THROW)->getString());
          sal_Int32 key = 0;
          Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW)->getPropertyValue("NumberFormat") >>= key;
          read.numberFormat = formats.Of(key);
        }
        result.cells.push_back(std::move(read));
      }
    }
  }
  std::sort(result.cells.begin(), result.cells.end(), [](const WorkbookCell& a, const WorkbookCell& b) {
    return std::pair(a.row, a.column) < std::pair(b.row, b.column);
  });
  return result;
}

WorkbookCells ReadDocument(const Reference<css::sheet::XSpreadsheetDocument>& document) {
  FormatCodes formats(document);
  WorkbookCells cells;
  const Reference<css::container::XIndexAccess> sheets(document->getSheets(), UNO_QUERY_THROW);
  for (sal_Int32 i = 0; i < sheets->getCount(); ++i)
    cells.sheets.push_back(ReadSheet(Reference<css::sheet::XSpreadsheet>(sheets->getByIndex(i), UNO_QUERY_THROW), formats));
  return cells;
}

WorkbookCells LibreOfficeBook::ReadCells() {
  WaitForWrites();
  return session_->Call("Reading the workbook", [&] { return ReadDocument(Document()); });
}

}  // namespace

std::shared_ptr<SpreadsheetApp> MakeLibreOfficeApp() { return std::make_shared<LibreOfficeApp>(); }

void SetOfficeProgram(const std::string& path) { ConfiguredProgram() = path; }

void SetOfficeTimeLimits(const OfficeTimeLimits& limits) { ConfiguredLimits() = limits; }
OfficeTimeLimits CurrentOfficeTimeLimits() { return ConfiguredLimits(); }

void KillAllOfficeInstances() noexcept { KillOfficeProcessGroups(); }

std::string OfficeProgram() {
  if (!ConfiguredProgram().empty()) return ConfiguredProgram();
  return LPU_LIBREOFFICE_PROGRAM_DIR "/soffice";
}

pid_t OfficeProcessGroup(const SpreadsheetApp& app) {
  const auto* concrete = dynamic_cast<const LibreOfficeApp*>(&app);
  return concrete ? const_cast<LibreOfficeApp*>(concrete)->Session().Group() : 0;
}

std::string ActiveSheetName(SpreadsheetBook& book) {
  auto* concrete = dynamic_cast<LibreOfficeBook*>(&book);
  if (!concrete) throw ESpreadsheetError("Not a LibreOffice workbook");
  return concrete->ActiveSheetName();
}

std::shared_ptr<SpreadsheetApp> SharedLibreOfficeApp() {
  static std::shared_ptr<LibreOfficeApp> shared;
  if (!shared || !shared->Session().Running()) {
    shared.reset();
    shared = std::make_shared<LibreOfficeApp>();
  }
  return shared;
}

const WorkbookCell* WorkbookSheet::Find(int row, int column) const {
  for (const WorkbookCell& cell : cells)
    if (cell.row == row && cell.column == column) return &cell;
  return nullptr;
}

const WorkbookSheet* WorkbookCells::Sheet(const std::string& nameUtf8) const {
  for (const WorkbookSheet& sheet : sheets)
    if (sheet.name == nameUtf8) return &sheet;
  return nullptr;
}

WorkbookCells ReadWorkbookCells(SpreadsheetApp& app, const std::string& pathUtf8) {
  OfficeSession& session = Concrete(app).Session();
  CheckReadableFile(pathUtf8, "workbook");
  const OUString url = FileUrlOf(pathUtf8);
  return session.Call("Reading the workbook " + Quoted(pathUtf8), [&] {
    const Reference<css::lang::XComponent> component = session.Desktop()->loadComponentFromURL(
        url, "_blank", 0, Properties({{"Hidden", uno::Any(true)}, {"ReadOnly", uno::Any(true)}}));
    const Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
    // Closed whatever the reading does.
    struct Closer {
      Reference<css::util::XCloseable> document;
      ~Closer() {
        try {
          if (document.is()) document->close(true);
        } catch (const uno::Exception&) {
        }
      }
    } closer{closeable};
    const Reference<css::sheet::XSpreadsheetDocument> document(component, UNO_QUERY);
    if (!document.is()) throw ESpreadsheetError("LibreOffice cannot open " + Quoted(pathUtf8) + " as a spreadsheet");
    return ReadDocument(document);
  });
}

WorkbookCells ReadBookCells(SpreadsheetBook& book) {
  auto* concrete = dynamic_cast<LibreOfficeBook*>(&book);
  if (!concrete) throw ESpreadsheetError("Not a LibreOffice workbook");
  return concrete->ReadCells();
}

WorkbookCells ReadWorkbookCells(const std::string& pathUtf8) {
  return ReadWorkbookCells(*SharedLibreOfficeApp(), pathUtf8);
}
