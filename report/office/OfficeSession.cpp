#include "OfficeSession.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/digest.h>

#include "OfficeExit.h"
#include "Say.h"

#ifndef LPU_LIBREOFFICE_PROGRAM_DIR
#define LPU_LIBREOFFICE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace office {

namespace {

constexpr auto QuitBound = 15s;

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

OfficeTimeLimits& Limits() {
  static OfficeTimeLimits limits;
  return limits;
}

std::string Seconds(std::chrono::milliseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return seconds > 0 ? say::Format(LPU_TEXT("office", "%1 s"), {std::to_string(seconds)})
                     : say::Format(LPU_TEXT("office", "%1 ms"), {std::to_string(duration.count())});
}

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

}  // namespace

const OfficeTimeLimits& ConfiguredLimits() { return Limits(); }

ESpreadsheetError StoppedAnswering(const CallWatchdog::Expiry& expiry) {
  return ESpreadsheetError(say::Format(
      LPU_TEXT("office", "%1: LibreOffice stopped answering (no answer within %2) and has been ended"),
      {expiry.what, Seconds(expiry.limit)}));
}

OfficeStartTicket OfficeSession::Prepare() {
  OfficeStartTicket ticket{OfficeProgram(), OfficeStops()};
  if (access(ticket.program.c_str(), X_OK) != 0)
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("office", "LibreOffice is not installed: cannot run \"%1\""), {ticket.program}));
  // A write to the pipe of an office that has died must be an error of the call, not the
  // silent end of this program.
  std::signal(SIGPIPE, SIG_IGN);
  // The local bootstrap finds the UNO runtime through URE_BOOTSTRAP (kept out of the office's
  // own environment). Set here, on the caller's thread, not beside the report's threads.
  setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:" LPU_LIBREOFFICE_PROGRAM_DIR "/fundamentalrc", 1);
  return ticket;
}

std::shared_ptr<OfficeSession> OfficeSession::Start(const OfficeStartTicket& ticket) {
  OfficeProfile::RemoveLeftovers();
  RemoveStalePipeSockets();
  for (int attempt = 0;; ++attempt) {
    std::shared_ptr<OfficeSession> session(new OfficeSession(ticket.stops));
    try {
      session->EndIfStopped();
      session->Launch(ticket.program);
      RegisterForExit(session);
      session->EndIfStopped();
      return session;
    } catch (const ESpreadsheetError&) {
      const bool fromWarmCopy = session->profile_ && session->profile_->FromWarmCopy();
      const bool stopped = session->StopCame();
      session->End();
      // A cached profile that does not start is dropped, and the start made once more afresh;
      // not when a stop ended it: the profile is sound, and the stop is meant.
      if (fromWarmCopy && attempt == 0 && !stopped) {
        OfficeProfile::DropWarmCopy();
        continue;
      }
      throw;
    }
  }
}

void OfficeSession::EndIfStopped() const {
  if (StopCame()) throw ESpreadsheetError(say::Tr(LPU_TEXT("office", "The start of LibreOffice was stopped")));
}

void OfficeSession::Launch(const std::string& program) {
  profile_ = std::make_unique<OfficeProfile>();
  // The office speaks the user's language where it has the interface pack for it.
  std::error_code ec;
  profile_->SetInterfaceLanguage(OfficeInterfaceLanguage(fs::canonical(program, ec).parent_path()));
  headless_ = !HasDisplay();
  const std::string pipeName = UniquePipeName();
  std::vector<std::string> arguments;
  if (headless_) arguments.push_back("--headless");
  for (const char* option : {"--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck"})
    arguments.push_back(option);
  arguments.push_back("--accept=pipe,name=" + pipeName + ";urp;StarOffice.ComponentContext");
  arguments.push_back("-env:UserInstallation=" + profile_->Url());
  const std::vector<fs::path> outsideFiles{PipeSocket(pipeName), SingleInstanceSocket(profile_->Url())};
  EndIfStopped();
  process_ = std::make_unique<OfficeProcess>(program, arguments, OfficeEnvironment(profile_->TemporaryFolder()),
                                             std::make_unique<OfficeWatcher>(profile_->Folder(), outsideFiles));
  watchedGroup_->store(process_->Group());
  profile_->RecordOffice(process_->Group(), outsideFiles);
  // A stop between the spawn and the group's registration did not reach it.
  EndIfStopped();
  Connect(pipeName);
}

void OfficeSession::Connect(const std::string& pipeName) {
  try {
    local_ = cppu::defaultBootstrap_InitialComponentContext();
  } catch (const cppu::BootstrapException& e) {
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("office", "Cannot load the UNO runtime of LibreOffice: %1"), {Utf8(e.getMessage())}));
  } catch (const uno::Exception& e) {
    throw ESpreadsheetError(
        say::Format(LPU_TEXT("office", "Cannot load the UNO runtime of LibreOffice: %1"), {MessageOf(e)}));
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
        EndIfStopped();
        if (!process_->Alive()) {
          if (const auto expired = watchdog_->Expired()) throw StoppedAnswering(*expired);
          throw ESpreadsheetError(say::Tr(LPU_TEXT("office", "LibreOffice ended before it accepted a connection")));
        }
        if (std::chrono::steady_clock::now() >= deadline)
          throw ESpreadsheetError(
              say::Format(LPU_TEXT("office", "LibreOffice did not accept a connection within %1"), {Seconds(bound)}));
        std::this_thread::sleep_for(25ms);
      }
    }
    desktop_ = css::frame::Desktop::create(remote);
    remote_ = remote;
  } catch (const uno::Exception& e) {
    EndIfStopped();
    if (const auto expired = watchdog_->Expired()) throw StoppedAnswering(*expired);
    throw ESpreadsheetError(say::Format(LPU_TEXT("office", "Cannot connect to LibreOffice: %1"), {MessageOf(e)}));
  }
}

bool OfficeSession::ConnectionLost() {
  if (!process_ || !process_->Alive() || !desktop_.is()) return true;
  try {
    const CallWatchdog::Scope watched(*watchdog_, say::Tr(LPU_TEXT("office", "Checking the connection to LibreOffice")),
                                      ConfiguredLimits().call);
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
  remote_.clear();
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

}  // namespace office

using office::ConfiguredProgram;
using office::Limits;

void SetOfficeProgram(const std::string& path) { ConfiguredProgram() = path; }

std::string OfficeProgram() {
  if (!ConfiguredProgram().empty()) return ConfiguredProgram();
  return LPU_LIBREOFFICE_PROGRAM_DIR "/soffice";
}

void SetOfficeTimeLimits(const OfficeTimeLimits& limits) { Limits() = limits; }
OfficeTimeLimits CurrentOfficeTimeLimits() { return Limits(); }

void KillAllOfficeInstances() noexcept { KillOfficeProcessGroups(); }
