#pragma once
// The connection to one office instance of our own: its process, profile and UNO bridge, and
// every remote call made through it. For the office layer's own files only.
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/XComponentContext.hpp>

#include "CallWatchdog.h"
#include "LibreOffice.h"
#include "OfficeProcess.h"
#include "OfficeText.h"
#include "Say.h"
#include "Spreadsheet.h"

namespace office {

// The limits in force (a setting of the layer, lowered by tests).
const OfficeTimeLimits& ConfiguredLimits();
// What the user reads when the office was ended for not answering.
ESpreadsheetError StoppedAnswering(const CallWatchdog::Expiry& expiry);

// What a workbook holds of an instance; let go when the instance ends.
class SessionDocument {
 public:
  virtual ~SessionDocument() = default;
  virtual void Clear() = 0;
};

// What a start is allowed to begin with, found out where it is quick: the program is there
// (else ESpreadsheetError saying LibreOffice is not installed), and how many stops came
// before it, so that a stop after it ends the start.
struct OfficeStartTicket {
  std::string program;
  unsigned stops = 0;
};

class OfficeSession {
 public:
  // On the caller's thread: quick checks only.
  static OfficeStartTicket Prepare();
  // The profile, the process and the connection, bounded; on any thread. A stop
  // (KillAllOfficeInstances) that comes after the ticket ends it within moments, leaving
  // nothing running.
  static std::shared_ptr<OfficeSession> Start(const OfficeStartTicket& ticket);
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
    if (ended_)
      throw ESpreadsheetError(say::Format(LPU_TEXT("office", "%1: the LibreOffice instance has ended"), {what}));
    try {
      const CallWatchdog::Scope watched(*watchdog_, what, limit);
      return call();
    } catch (const css::lang::DisposedException& e) {
      if (!ConnectionLost()) throw ESpreadsheetError(what + ": " + MessageOf(e));
      throw EndedUnexpectedly(what);
    } catch (const css::uno::Exception& e) {
      if (!process_ || !process_->Alive()) throw EndedUnexpectedly(what);
      throw ESpreadsheetError(what + ": " + MessageOf(e));
    }
  }

  // The watchdog of calls made aside (block writes on the writer's thread); it lives as
  // long as the longest holder, so a job may keep it.
  const std::shared_ptr<CallWatchdog>& Watchdog() const { return watchdog_; }

  const css::uno::Reference<css::frame::XDesktop2>& Desktop() const { return desktop_; }
  // The office's own component context, for its services (a number formatter, say).
  const css::uno::Reference<css::uno::XComponentContext>& Context() const { return remote_; }
  bool Headless() const { return headless_; }
  bool Running() const { return !ended_; }
  pid_t Group() const { return ended_ || !process_ ? 0 : process_->Group(); }
  void Track(const std::shared_ptr<SessionDocument>& document) {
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
  explicit OfficeSession(unsigned stops) : stopsAtStart_(stops) {}
  bool StopCame() const { return OfficeStops() != stopsAtStart_; }
  void EndIfStopped() const;
  void Launch(const std::string& program);
  void Connect(const std::string& pipeName);
  bool ConnectionLost();
  void LetGo();
  void ReleaseReferences();
  ESpreadsheetError EndedUnexpectedly(const std::string& what) {
    const auto expired = watchdog_->Expired();
    End();
    if (expired) return StoppedAnswering(*expired);
    return ESpreadsheetError(say::Format(LPU_TEXT("office", "%1: LibreOffice has ended unexpectedly"), {what}));
  }

  std::unique_ptr<OfficeProfile> profile_;
  std::unique_ptr<OfficeProcess> process_;
  // Ends the office when a call goes past its limit. Made before the office is started, and
  // its group known once it runs.
  std::shared_ptr<std::atomic<pid_t>> watchedGroup_ = std::make_shared<std::atomic<pid_t>>(0);
  std::shared_ptr<CallWatchdog> watchdog_ = std::make_shared<CallWatchdog>([group = watchedGroup_] {
    if (const pid_t g = group->load(); g > 0) kill(-g, SIGKILL);
  });
  css::uno::Reference<css::uno::XComponentContext> local_;
  css::uno::Reference<css::uno::XComponentContext> remote_;
  css::uno::Reference<css::frame::XDesktop2> desktop_;
  std::vector<std::weak_ptr<SessionDocument>> documents_;
  unsigned stopsAtStart_;
  bool headless_ = true;
  bool handedOver_ = false;
  bool ended_ = false;
};

// The session of an instance from MakeLibreOfficeApp; ESpreadsheetError for anything else.
OfficeSession& SessionOf(SpreadsheetApp& app);

}  // namespace office
