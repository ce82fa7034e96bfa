#pragma once
// The layer's own way into its connections, transactions and result holders: the client and
// its handles, and the lists of what a commit or a detach must close. Only the files of this
// folder include it; IBX.h shows none of it.
#include <optional>

#include "FirebirdClient.h"
#include "IBX.h"
#include "ServerCallWatch.h"

namespace ibx_internal {

struct Gate {
  static FirebirdClient& Client(const TIBDatabase& database) { return *database.client_; }
  static isc_db_handle Handle(const TIBDatabase& database) { return static_cast<isc_db_handle>(database.handle_); }
  static isc_tr_handle Handle(const TIBTransaction& transaction) {
    return static_cast<isc_tr_handle>(transaction.handle_);
  }

  static ServerCallState& Calls(const TIBDatabase& database) { return *database.calls_; }

  static void CloseResult(TIBResultHolder& holder) { holder.CloseResult(); }
  static void ConnectionClosing(TIBResultHolder& holder) { holder.ConnectionClosing(); }

  static void AddHolder(TIBDatabase& database, TIBResultHolder& holder) { Add(database.holders_, &holder); }
  static void RemoveHolder(TIBDatabase& database, TIBResultHolder& holder) noexcept {
    Remove(database.holders_, &holder);
  }
  static void AddHolder(TIBTransaction& transaction, TIBResultHolder& holder) { Add(transaction.holders_, &holder); }
  static void RemoveHolder(TIBTransaction& transaction, TIBResultHolder& holder) noexcept {
    Remove(transaction.holders_, &holder);
  }

 private:
  static void Add(std::vector<TIBResultHolder*>& holders, TIBResultHolder* holder);
  static void Remove(std::vector<TIBResultHolder*>& holders, TIBResultHolder* holder) noexcept;
};

// A result holder on the list of the transaction or connection whose end must close it: on
// the list from construction to destruction. Its owner keeps it in a std::optional, so that
// emplace puts the holder on and reset takes it off, and no path can miss the second.
template <typename Owner>
class HolderRegistration {
 public:
  HolderRegistration(Owner& owner, TIBResultHolder& holder) : owner_(owner), holder_(holder) {
    Gate::AddHolder(owner_, holder_);
  }
  ~HolderRegistration() { Gate::RemoveHolder(owner_, holder_); }
  HolderRegistration(const HolderRegistration&) = delete;
  HolderRegistration& operator=(const HolderRegistration&) = delete;

  Owner& On() const { return owner_; }

 private:
  Owner& owner_;
  TIBResultHolder& holder_;
};

template <typename Owner>
using OptionalRegistration = std::optional<HolderRegistration<Owner>>;

}  // namespace ibx_internal
