// Connections, transactions and statement text.
#include "IBX.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include "IBXGate.h"

using ibx_internal::Gate;

namespace {

template <typename T>
void Erase(std::vector<T*>& items, T* item) {
  // Does nothing if the item is not in the list, so removing twice is harmless.
  items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// "name=value" as written in the parameter lists; the isc_dpb_/isc_tpb_ prefix is optional.
std::pair<std::string, std::string> SplitParameter(std::string_view item, std::string_view prefix) {
  // Only the first '=' separates, so 'password=a=b' has the value 'a=b'. Without any '=' the whole
  // text is the name and the value is empty.
  const auto equals = item.find('=');
  std::string name = LowerAscii(TrimBlanks(item.substr(0, equals)));
  if (name.starts_with(prefix)) name.erase(0, prefix.size());
  // The value is not trimmed: in 'lc_ctype= X' the blank belongs to it.
  std::string value = equals == std::string_view::npos ? std::string() : std::string(item.substr(equals + 1));
  return {name, value};
}

void AppendStringItem(std::string& block, char item, const std::string& value, const std::string& name) {
  // The length is stored in a single byte, which limits a value to 255 characters.
  if (value.size() > 255) throw EIBClientError(ibx_text::Format(ibx_text::DatabaseParameterTooLong, {name}));
  block += item;
  block += static_cast<char>(value.size());
  block += value;
}

void AppendIntegerItem(std::string& block, char item, const std::string& value, const std::string& name) {
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The number must fill the whole value: '30' passes, while '30s', ' 30', an empty value and a
  // negative one are refused.
  if (error != std::errc() || end != value.data() + value.size() || number < 0)
    throw EIBClientError(ibx_text::Format(ibx_text::DatabaseParameterNotANumber, {name}));
  block += item;
  block += static_cast<char>(4);
  // Lowest byte first, as the parameter block requires: 300 is written as 44, 1, 0, 0.
  for (int shift = 0; shift < 32; shift += 8) block += static_cast<char>((number >> shift) & 0xFF);
}

std::string DatabaseParameterBlock(const std::vector<std::string>& params, int dialect) {
  std::string dpb;
  // The version byte has to open the block; the items after it each carry a code, a length and a
  // value.
  dpb += static_cast<char>(isc_dpb_version1);
  dpb += static_cast<char>(isc_dpb_sql_dialect);
  dpb += static_cast<char>(4);
  for (int shift = 0; shift < 32; shift += 8) dpb += static_cast<char>((dialect >> shift) & 0xFF);
  for (const std::string& param : params) {
    if (TrimBlanks(param).empty()) continue;
    const auto [name, value] = SplitParameter(param, "isc_dpb_");
    if (name == "user_name") {
      AppendStringItem(dpb, isc_dpb_user_name, value, name);
    } else if (name == "password") {
      AppendStringItem(dpb, isc_dpb_password, value, name);
    } else if (name == "lc_ctype") {
      AppendStringItem(dpb, isc_dpb_lc_ctype, value, name);
    } else if (name == "sql_role_name") {
      AppendStringItem(dpb, isc_dpb_sql_role_name, value, name);
    } else if (name == "connect_timeout") {
      AppendIntegerItem(dpb, isc_dpb_connect_timeout, value, name);
    } else {
      // An unknown name stops the connection attempt, so a misspelt parameter does not go
      // unnoticed.
      throw EIBClientError(ibx_text::Format(ibx_text::UnknownDatabaseParameter, {name}));
    }
  }
  return dpb;
}

std::string TransactionParameterBlock(const std::vector<std::string>& params) {
  static const std::pair<const char*, char> kItems[] = {
      {"read", isc_tpb_read},
      {"write", isc_tpb_write},
      {"read_committed", isc_tpb_read_committed},
      {"rec_version", isc_tpb_rec_version},
      {"no_rec_version", isc_tpb_no_rec_version},
      {"concurrency", isc_tpb_concurrency},
      {"consistency", isc_tpb_consistency},
      {"nowait", isc_tpb_nowait},
      {"wait", isc_tpb_wait},
  };
  std::string tpb(1, static_cast<char>(isc_tpb_version3));
  for (const std::string& param : params) {
    if (TrimBlanks(param).empty()) continue;
    // Only the name counts in a transaction parameter; anything after '=' is ignored.
    const std::string name = SplitParameter(param, "isc_tpb_").first;
    const auto known = std::find_if(std::begin(kItems), std::end(kItems),
                                    [&](const auto& item) { return name == item.first; });
    if (known == std::end(kItems))
      throw EIBClientError(ibx_text::Format(ibx_text::UnknownTransactionParameter, {name}));
    tpb += known->second;
  }
  return tpb;
}

// One database of isc_start_multiple, laid out as the client library reads it.
struct TransactionExistenceBlock {
  isc_db_handle* database;
  int tpbLength;
  const char* tpb;
};

int QueryDatabaseDialect(FirebirdClient& client, ServerCallState& calls, isc_db_handle handle) {
  ISC_STATUS_ARRAY status{};
  const char items[] = {isc_info_db_sql_dialect, isc_info_end};
  char buffer[64]{};
  ServerCall call(calls);
  client.database_info(status, &handle, sizeof items, items, sizeof buffer, buffer);
  call.Check(client, status);
  // The reply repeats the item code, then gives two bytes of length and the number.
  if (buffer[0] != isc_info_db_sql_dialect) return 1;  // databases from before dialects
  const short length = static_cast<short>(client.vax_integer(buffer + 1, 2));
  return static_cast<int>(client.vax_integer(buffer + 3, length));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStrings

void TStrings::Clear() {
  lines_.clear();
  if (OnChange) OnChange();
}

void TStrings::Add(std::string line) {
  lines_.push_back(std::move(line));
  if (OnChange) OnChange();
}

void TStrings::SetText(std::string text) {
  // Listeners are told once, after all lines are in place, not once per line as repeated Add calls
  // would do.
  lines_.clear();
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Accepts both kinds of line end. A final line break adds no empty line: 'a' with a break
    // gives one line, while an empty line between two others is kept.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines_.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (OnChange) OnChange();
}

std::string TStrings::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines_[i];
  }
  return text;
}

bool TStrings::Empty() const {
  // True for no lines at all and for lines of blanks only. Prepare relies on it to refuse an empty
  // query.
  return std::all_of(lines_.begin(), lines_.end(), [](const std::string& line) { return TrimBlanks(line).empty(); });
}

// ---------------------------------------------------------------------------------------------
// TIBDatabase

TIBDatabase::TIBDatabase(std::shared_ptr<FirebirdClient> client)
    : client_(std::move(client)), calls_(std::make_shared<ServerCallState>()) {
  calls_->waitMs = std::chrono::milliseconds(DefaultServerWait).count();
  client_->Watch().Add(calls_);
}

TIBDatabase::~TIBDatabase() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report, and must not end the program over it; the transactions
    // are let go below regardless.
  }
  // Goes over a copy, because SetDefaultDatabase(nullptr) takes the transaction off transactions_
  // during the loop.
  for (TIBTransaction* transaction : std::vector<TIBTransaction*>(transactions_)) {
    // Has to come first: it clears the transaction's handle, and SetDefaultDatabase throws while a
    // transaction is still active.
    transaction->DatabaseClosing();
    transaction->SetDefaultDatabase(nullptr);
  }
  client_->Watch().Remove(calls_);
}

void TIBDatabase::SetServerWait(std::chrono::milliseconds wait) {
  // Zero and negative waits become one millisecond.
  calls_->waitMs = std::max<long long>(wait.count(), 1);
}

std::chrono::milliseconds TIBDatabase::ServerWait() const { return std::chrono::milliseconds(calls_->waitMs.load()); }

void TIBDatabase::CancelOperation(Cancel kind) noexcept {
  // Only Raise leaves this mark behind; ResumeCalls takes it away again. An abort is passed on
  // without it.
  if (kind == Cancel::Raise) calls_->cancelled = true;
  client_->Watch().Cancel(*calls_, kind == Cancel::Raise ? fb_cancel_raise : fb_cancel_abort);
  const std::lock_guard lock(followersMutex_);
  // The stop travels down through followers of followers with the lock held, so connections must
  // not follow each other in a ring.
  for (TIBDatabase* follower : followers_) follower->CancelOperation(kind);
}

void TIBDatabase::ResumeCalls() noexcept {
  client_->Watch().ClearPendingCancel(*calls_);
  calls_->cancelled = false;
  const std::lock_guard lock(followersMutex_);
  for (TIBDatabase* follower : followers_) follower->ResumeCalls();
}

void TIBDatabase::AddStopFollower(TIBDatabase& follower) noexcept {
  const std::lock_guard lock(followersMutex_);
  followers_.push_back(&follower);
  // A follower that joins after the stop still gets it, since it wasn't in the list when
  // CancelOperation went through.
  if (calls_->cancelled.load()) follower.CancelOperation(Cancel::Raise);
  // Aborted, or lost under a call: this connection's report is failing.
  if (calls_->lost.load()) follower.CancelOperation(Cancel::Abort);
}

// The list holds plain pointers, so a follower has to be taken off before it is destroyed.
void TIBDatabase::RemoveStopFollower(TIBDatabase& follower) noexcept {
  const std::lock_guard lock(followersMutex_);
  Erase(followers_, &follower);
}

bool TIBDatabase::Lost() const { return Connected() && calls_->lost.load(); }

void TIBDatabase::SetDatabaseName(const std::string& name) {
  // Setting the same name again is allowed even while connected; only a real change needs a closed
  // connection.
  if (name == databaseName_) return;
  if (Connected()) throw EIBClientError(ibx_text::DatabaseOpen);
  databaseName_ = name;
}

int TIBDatabase::DBSQLDialect() const { return dbDialect_; }

bool TIBDatabase::Connected() const { return handle_ != 0; }

void TIBDatabase::SetConnected(bool connected) {
  if (connected) {
    Open();
  } else {
    Close();
  }
}

void TIBDatabase::Open() {
  if (Connected()) return;
  if (TrimBlanks(databaseName_).empty()) throw EIBClientError(ibx_text::DatabaseNameMissing);
  // LoginPrompt asks nothing here: the parameters are always used as they are.
  const std::string dpb = DatabaseParameterBlock(Params, SQLDialect);
  ISC_STATUS_ARRAY status{};
  isc_db_handle handle = 0;
  client_->attach_database(status, 0, databaseName_.c_str(), &handle, static_cast<short>(dpb.size()), dpb.data());
  client_->Check(status);
  {
    // The shared call state gets the handle under its mutex, before the dialect query below, which
    // is already a bounded call.
    const std::lock_guard lock(calls_->mutex);
    calls_->handle = handle;
    calls_->databaseName = databaseName_;
  }
  // Marks left from an earlier connection would otherwise make the new one look lost.
  calls_->lost = false;
  calls_->timedOut = false;
  try {
    dbDialect_ = QueryDatabaseDialect(*client_, *calls_, handle);
  } catch (const EDatabaseError&) {
    ISC_STATUS_ARRAY ignored{};
    {
      const ServerCall call(*calls_);
      client_->detach_database(ignored, &handle);
    }
    // handle_ has not been set yet, so after a failed dialect query the object simply stays
    // unconnected; only the shared copy must be cleared.
    ForgetHandle();
    throw;
  }
  handle_ = handle;
}

void TIBDatabase::ForgetHandle() noexcept {
  const std::lock_guard lock(calls_->mutex);
  calls_->handle = 0;
}

void TIBDatabase::Close() {
  if (!Connected()) return;
  // Default action commit; a transaction that cannot commit is rolled back.
  for (TIBTransaction* transaction : std::vector<TIBTransaction*>(transactions_)) {
    // The returned failure is dropped: closing goes on even if a transaction could not be
    // committed.
    CommitIfActive(*transaction, IfCommitFails::RollBack);
    transaction->DatabaseClosing();
  }
  // Results were closed with their transactions; what remains are holders such as prepared
  // statements, which must let go while the connection is still attached. The copy is needed
  // because they leave holders_ meanwhile.
  for (TIBResultHolder* holder : std::vector<TIBResultHolder*>(holders_)) Gate::ConnectionClosing(*holder);
  ISC_STATUS_ARRAY status{};
  isc_db_handle handle = static_cast<isc_db_handle>(handle_);
  bool expired = false;
  {
    ServerCall call(*calls_);
    client_->detach_database(status, &handle);
    expired = call.End();
  }
  // A lost connection (the bound's abort included) is let go whatever the detach said.
  const long code = FirebirdClient::ErrorCode(status);
  // Any other detach error is thrown here, before the handle is forgotten, so the object still
  // counts as connected and Close can be called again.
  if (code != 0 && !IsNetworkError(code) && !expired) client_->Check(status);
  ForgetHandle();
  handle_ = 0;
  calls_->lost = false;
  calls_->timedOut = false;
}

void TIBDatabase::AddTransaction(TIBTransaction* transaction) {
  if (std::find(transactions_.begin(), transactions_.end(), transaction) == transactions_.end())
    transactions_.push_back(transaction);
}

void TIBDatabase::RemoveTransaction(TIBTransaction* transaction) { Erase(transactions_, transaction); }

void Gate::Add(std::vector<TIBResultHolder*>& holders, TIBResultHolder* holder) {
  if (std::find(holders.begin(), holders.end(), holder) == holders.end()) holders.push_back(holder);
}

void Gate::Remove(std::vector<TIBResultHolder*>& holders, TIBResultHolder* holder) noexcept { Erase(holders, holder); }

// ---------------------------------------------------------------------------------------------
// TIBTransaction


std::exception_ptr CommitIfActive(TIBTransaction& transaction, IfCommitFails ifCommitFails) noexcept {
  // An inactive transaction is no failure: the result is an empty pointer, just as after a
  // successful commit.
  if (!transaction.InTransaction()) return {};
  try {
    transaction.Commit();
    return {};
  } catch (...) {
    // Any type: the callers are destructors and closes, which must go on whatever happened.
    const std::exception_ptr failure = std::current_exception();
    if (ifCommitFails == IfCommitFails::RollBack) {
      try {
        transaction.Rollback();
      } catch (...) {
        // Nothing more can be done for it here; the detach releases what the server holds.
      }
    }
    // The commit's error is returned even when the rollback worked, so the caller can tell that
    // the changes were not saved.
    return failure;
  }
}

TIBTransaction::~TIBTransaction() {
  if (InTransaction()) {
    // A transaction destroyed while active is committed, not rolled back; rollback is only the
    // fallback.
    CommitIfActive(*this, IfCommitFails::RollBack);
    CloseResults();
    handle_ = 0;
  }
  if (database_) database_->RemoveTransaction(this);
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database) {
  if (database == database_) return;
  // The handle belongs to the current database, so the transaction must end before it can move to
  // another.
  if (InTransaction()) throw EIBClientError(ibx_text::TransactionActive);
  if (database_) database_->RemoveTransaction(this);
  database_ = database;
  if (database_) database_->AddTransaction(this);
}

void TIBTransaction::StartTransaction() {
  if (InTransaction()) throw EIBClientError(ibx_text::TransactionActive);
  if (!database_) throw EIBClientError(ibx_text::NoDatabaseInTransaction);
  if (!database_->Connected()) throw EIBClientError(ibx_text::DatabaseClosed);
  // Built before the server is called, so a wrong parameter name raises its error with nothing
  // started.
  const std::string tpb = TransactionParameterBlock(Params);
  isc_db_handle db = Gate::Handle(*database_);
  TransactionExistenceBlock teb{&db, static_cast<int>(tpb.size()), tpb.data()};
  ISC_STATUS_ARRAY status{};
  isc_tr_handle handle = 0;
  FirebirdClient& client = Gate::Client(*database_);
  ServerCall call(Gate::Calls(*database_));
  client.start_multiple(status, &handle, 1, &teb);
  call.Check(client, status);
  // Stored only after Check has passed, so a failed start leaves the transaction inactive.
  handle_ = handle;
}

void TIBTransaction::Commit() { Finish(Ending::Commit); }

void TIBTransaction::CommitRetaining() { Finish(Ending::CommitRetaining); }

void TIBTransaction::Rollback() { Finish(Ending::Rollback); }

void TIBTransaction::RollbackRetaining() { Finish(Ending::RollbackRetaining); }

void TIBTransaction::Finish(Ending ending) {
  if (!InTransaction()) throw EIBClientError(ibx_text::TransactionNotActive);
  // A hard end closes what is open on the transaction first; a retaining one keeps it open.
  const bool ends = ending == Ending::Commit || ending == Ending::Rollback;
  // Comes before the server call, because the cursors end with the transaction and their owners
  // must know they are closed.
  if (ends) CloseResults();
  FirebirdClient& client = Gate::Client(*database_);
  const auto call = ending == Ending::Commit            ? client.commit_transaction
                    : ending == Ending::CommitRetaining ? client.commit_retaining
                    : ending == Ending::Rollback        ? client.rollback_transaction
                                                        : client.rollback_retaining;
  ISC_STATUS_ARRAY status{};
  isc_tr_handle handle = static_cast<isc_tr_handle>(handle_);
  ServerCall bounded(Gate::Calls(*database_));
  call(status, &handle);
  // After a network error (the bound's abort included) the client has already let it go.
  if (bounded.End() || IsNetworkError(FirebirdClient::ErrorCode(status))) handle_ = 0;
  // On any other error handle_ is still set when this throws, so the transaction stays active and
  // can be rolled back, as CommitIfActive does.
  bounded.Check(client, status);
  // Reached only by commits that succeeded; retaining ones count too, rollbacks don't.
  if (ending == Ending::Commit || ending == Ending::CommitRetaining) ++commits_;
  if (ends) handle_ = 0;
}

// Makes no attempt to commit or roll back: it only closes results and forgets the handle. Whoever
// wants the work saved must commit before.
void TIBTransaction::DatabaseClosing() {
  CloseResults();
  handle_ = 0;
}

void TIBTransaction::CloseResults() {
  // A copy again, since a holder may leave the list while it is being closed.
  for (TIBResultHolder* holder : std::vector<TIBResultHolder*>(holders_)) {
    try {
      Gate::CloseResult(*holder);
    } catch (...) {
      // The transaction ends anyway, and the server drops its cursors with it; a destructor
      // comes through here too.
    }
    // Taken off even if closing it failed, so the list is empty of these holders afterwards.
    Erase(holders_, holder);
  }
}
