#pragma once
// The bound on every call to a database: a frozen server keeps its connection open and answers
// nothing, so only a limit of our own ends the wait. Each connection marks the start and end of
// its calls in a ServerCallState (two atomic stores a call: fetches are counted in the
// hundreds of thousands); one thread of the client's looks at the marks a few times a second
// and aborts the connection under a call past its limit. Only the layer's own files see this.
#include <ibase.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FirebirdClient;

// One connection's calls, as the watch sees them.
struct ServerCallState {
  static constexpr long long kIdle = 0;
  static constexpr long long kExpired = -1;  // the watch ended the call in flight

  std::atomic<long long> startedNs{kIdle};  // steady clock of the call in flight
  std::atomic<long long> waitMs{600000};
  std::atomic<bool> cancelled{false};  // a stop asked for: every checked call fails until resumed
  std::atomic<bool> raiseSent{false};  // the engine was asked to cancel: it may still hold that
  std::atomic<bool> lost{false};       // the connection failed under a call, or was aborted
  std::atomic<bool> timedOut{false};   // the bound aborted it: its later failures say so too

  // The attached handle and the name it was attached by (for what the watch reports).
  std::mutex mutex;
  isc_db_handle handle = 0;
  std::string databaseName;
};

class ServerCallWatch {
 public:
  explicit ServerCallWatch(FirebirdClient& client);
  ~ServerCallWatch();
  ServerCallWatch(const ServerCallWatch&) = delete;
  ServerCallWatch& operator=(const ServerCallWatch&) = delete;

  void Add(const std::shared_ptr<ServerCallState>& state);
  void Remove(const std::shared_ptr<ServerCallState>& state);
  // fb_cancel_operation on the state's attachment, from any thread; nothing when detached.
  void Cancel(ServerCallState& state, unsigned short kind) noexcept;
  // A raise that reached the engine after its call had ended waits there for the next call;
  // the engine drops it when cancelling is disabled, and is then enabled again.
  void ClearPendingCancel(ServerCallState& state) noexcept;

 private:
  void Run();
  FirebirdClient& client_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<ServerCallState>> states_;
  bool stopping_ = false;
  std::thread thread_;  // started with the first connection
};

// One client call under its connection's bound, from construction to End (or destruction).
class ServerCall {
 public:
  explicit ServerCall(ServerCallState& state) : state_(state) {
    state_.startedNs.store(Now(), std::memory_order_relaxed);
  }
  ~ServerCall() { End(); }
  ServerCall(const ServerCall&) = delete;
  ServerCall& operator=(const ServerCall&) = delete;

  // True when the watch ended the call's wait.
  bool End() noexcept {
    if (!ended_) {
      ended_ = true;
      expired_ = state_.startedNs.exchange(ServerCallState::kIdle, std::memory_order_relaxed) == ServerCallState::kExpired;
    }
    return expired_;
  }
  // Ends the call and raises what it came to: the bound's own error when the watch ended it,
  // the cancellation when a stop was asked for, else the client's error in the status vector.
  void Check(const FirebirdClient& client, const ISC_STATUS* status);

  static long long Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

 private:
  ServerCallState& state_;
  bool ended_ = false;
  bool expired_ = false;
};
