#include "ServerCallWatch.h"

#include <algorithm>

#include "FirebirdClient.h"
#include "IBXText.h"

using namespace std::chrono_literals;

namespace {
// How often the marks are looked at: the bound is kept to within this.
constexpr auto kLookEvery = 100ms;
}  // namespace

ServerCallWatch::ServerCallWatch(FirebirdClient& client) : client_(client) {}

ServerCallWatch::~ServerCallWatch() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ServerCallWatch::Add(const std::shared_ptr<ServerCallState>& state) {
  {
    const std::lock_guard lock(mutex_);
    states_.push_back(state);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  changed_.notify_all();
}

void ServerCallWatch::Remove(const std::shared_ptr<ServerCallState>& state) {
  const std::lock_guard lock(mutex_);
  std::erase(states_, state);
}

void ServerCallWatch::Cancel(ServerCallState& state, unsigned short kind) noexcept {
  isc_db_handle handle = 0;
  {
    const std::lock_guard lock(state.mutex);
    handle = state.handle;
  }
  if (handle == 0) return;
  // A cancel with no call in flight would wait in the engine for whatever call comes next (a
  // commit of the close, say); the flag alone refuses the next call.
  if (kind == fb_cancel_raise && state.startedNs.load() <= ServerCallState::kIdle) return;
  if (kind == fb_cancel_abort) state.lost = true;
  if (kind == fb_cancel_raise) state.raiseSent = true;
  // A handle detached meanwhile is refused by the client's handle table, nothing worse.
  ISC_STATUS_ARRAY ignored{};
  client_.cancel_operation(ignored, &handle, kind);
}

void ServerCallWatch::ClearPendingCancel(ServerCallState& state) noexcept {
  if (!state.raiseSent.exchange(false)) return;
  isc_db_handle handle = 0;
  {
    const std::lock_guard lock(state.mutex);
    handle = state.handle;
  }
  if (handle == 0 || state.lost.load()) return;
  ISC_STATUS_ARRAY ignored{};
  client_.cancel_operation(ignored, &handle, fb_cancel_disable);
  client_.cancel_operation(ignored, &handle, fb_cancel_enable);
}

void ServerCallWatch::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (states_.empty()) {
      changed_.wait(lock);
      continue;
    }
    const long long now = ServerCall::Now();
    std::vector<std::shared_ptr<ServerCallState>> expired;
    for (const auto& state : states_) {
      long long started = state->startedNs.load(std::memory_order_relaxed);
      if (started <= ServerCallState::kIdle) continue;
      const long long limitNs = state->waitMs.load(std::memory_order_relaxed) * 1'000'000;
      // Only the call that was seen: one that ended meanwhile has changed the mark.
      if (now - started > limitNs &&
          state->startedNs.compare_exchange_strong(started, ServerCallState::kExpired, std::memory_order_relaxed))
        expired.push_back(state);
    }
    lock.unlock();
    // Closing the connection under the call is what makes a frozen server's call return.
    for (const auto& state : expired) {
      state->timedOut = true;
      Cancel(*state, fb_cancel_abort);
    }
    lock.lock();
    changed_.wait_for(lock, kLookEvery);
  }
}

void ServerCall::Check(const FirebirdClient& client, const ISC_STATUS* status) {
  const long code = FirebirdClient::ErrorCode(status);
  const bool network = code != 0 && IsNetworkError(code);
  if (network) state_.lost = true;
  if (End() || (network && state_.timedOut.load())) {
    std::string name;
    {
      const std::lock_guard lock(state_.mutex);
      name = state_.databaseName;
    }
    const long long waitMs = state_.waitMs.load();
    const std::string seconds = std::to_string((waitMs + 999) / 1000);
    throw EIBServerNoAnswer(ibx_text::Format(ibx_text::NoAnswer, {seconds}), isc_network_error, std::move(name),
                            std::chrono::milliseconds(waitMs));
  }
  if (state_.cancelled.load() && code == 0) {
    const ISC_STATUS cancelled[] = {isc_arg_gds, isc_cancelled, isc_arg_end};
    client.Check(cancelled);
  }
  client.Check(status);
}
