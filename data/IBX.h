#pragma once
// A thin layer over the Firebird/InterBase client C API (ibase.h), with the operations and
// effects the reports and the details editor rely on. No Qt here: text is Windows-1251 bytes.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DatabaseError.h"
#include "DateText.h"
#include "IBXText.h"

// The client library, loaded at run time. Shared by every component of one data module.
class FirebirdClient;
// The library name used by default (libfbclient.so.2 here, fbclient.dll on Windows).
std::string DefaultClientLibraryName();
// Loads the library; EIBClientError with ibx_text::LibraryNotFound when it cannot be loaded.
// Points FIREBIRD_LOCK at a folder of the user's own first, unless it is already set.
std::shared_ptr<FirebirdClient> LoadFirebirdClient(const std::string& libraryName = DefaultClientLibraryName());

namespace ibx_internal {
// The layer's own way into the classes below (IBXGate.h); nothing outside this folder uses it.
struct Gate;
}  // namespace ibx_internal

// Something that holds an open result on a transaction or connection and must be closed
// when that transaction ends or that connection closes (cursors, datasets).
class TIBResultHolder {
 public:
  virtual ~TIBResultHolder() = default;

 private:
  friend struct ibx_internal::Gate;
  virtual void CloseResult() = 0;
  // The connection is about to detach: also release what lives on it (prepared statements).
  virtual void ConnectionClosing() { CloseResult(); }
};

class TIBTransaction;
struct ServerCallState;

// How long a call waits for a database's answer unless the connection says otherwise: a long
// statement on a big server is not a frozen one.
inline constexpr std::chrono::seconds DefaultServerWait{600};

class TIBDatabase {
 public:
  explicit TIBDatabase(std::shared_ptr<FirebirdClient> client);
  ~TIBDatabase();  // closes (committing its active transactions)
  TIBDatabase(const TIBDatabase&) = delete;
  TIBDatabase& operator=(const TIBDatabase&) = delete;

  const std::string& DatabaseName() const { return databaseName_; }
  // Refused with DatabaseOpen while attached, unless the name is the same.
  void SetDatabaseName(const std::string& name);
  bool LoginPrompt = true;
  // Database parameter items: "lc_ctype=WIN1251", "sql_role_name=DOK", "user_name=sysdba", "password=...",
  // "connect_timeout=SECONDS".
  std::vector<std::string> Params;
  int SQLDialect = 3;                         // requested; DBSQLDialect() is what the database gives
  int DBSQLDialect() const;
  TIBTransaction* DefaultTransaction = nullptr;

  bool Connected() const;
  void SetConnected(bool connected);  // true: Open(), false: Close()
  void Open();                         // attaches; nothing when attached
  // Ends each active transaction of this connection by commit (rollback when that fails),
  // closes the cursors and datasets bound to it, then detaches. Nothing when not attached.
  void Close();

  // The bound on every call of this connection (statements, fetches, commits, the detach): a
  // frozen server keeps its connection open and answers nothing, so past it the connection is
  // closed under the call, which fails with EIBServerNoAnswer, and the connection is lost.
  void SetServerWait(std::chrono::milliseconds wait);
  std::chrono::milliseconds ServerWait() const;
  // From any thread, for a stop. Raise: the server is asked to cancel the call in flight, and
  // every call that checks its outcome fails as cancelled until ResumeCalls. Abort: the
  // connection is closed under the call in flight, which returns at once however frozen the
  // server is; the connection is lost.
  enum class Cancel { Raise, Abort };
  void CancelOperation(Cancel kind) noexcept;
  void ResumeCalls() noexcept;
  // Another connection that a stop of this one stops too, while it is added: an attachment of
  // the report's own beside this one is stopped by whatever stops this one. Added after a stop,
  // it takes that stop at once. It must be removed before it goes.
  void AddStopFollower(TIBDatabase& follower) noexcept;
  void RemoveStopFollower(TIBDatabase& follower) noexcept;
  // The connection failed under a call (a network failure, the bound, an abort): nothing more
  // goes through it. It counts as attached until Close, which is then quick.
  bool Lost() const;

 private:
  friend struct ibx_internal::Gate;
  friend class TIBTransaction;
  void AddTransaction(TIBTransaction* transaction);
  void ForgetHandle() noexcept;
  void RemoveTransaction(TIBTransaction* transaction);
  std::shared_ptr<FirebirdClient> client_;
  std::string databaseName_;
  std::uintptr_t handle_ = 0;
  int dbDialect_ = 3;
  std::vector<TIBTransaction*> transactions_;
  std::vector<TIBResultHolder*> holders_;
  std::shared_ptr<ServerCallState> calls_;  // shared with the client's watch
  std::mutex followersMutex_;                // a stop comes from any thread
  std::vector<TIBDatabase*> followers_;
};

class TIBTransaction {
 public:
  TIBTransaction() = default;
  ~TIBTransaction();  // an active transaction is committed (rolled back when that fails)
  TIBTransaction(const TIBTransaction&) = delete;
  TIBTransaction& operator=(const TIBTransaction&) = delete;

  void SetDefaultDatabase(TIBDatabase* database);
  TIBDatabase* DefaultDatabase() const { return database_; }
  // Transaction parameter items, sent after isc_tpb_version3 in this order:
  // "read", "write", "read_committed", "rec_version", "no_rec_version", "concurrency",
  // "consistency", "nowait", "wait".
  std::vector<std::string> Params;

  bool InTransaction() const { return handle_ != 0; }
  void StartTransaction();
  // Closes every cursor and dataset on this transaction first.
  void Commit();
  void CommitRetaining();
  void Rollback();
  void RollbackRetaining();
  // Commits that succeeded, retaining or not, since the object was made: a retaining commit
  // keeps the handle and, on Firebird 3, even the transaction's number, so only this tells one.
  long long Commits() const { return commits_; }

 private:
  friend struct ibx_internal::Gate;
  friend class TIBDatabase;
  enum class Ending { Commit, CommitRetaining, Rollback, RollbackRetaining };
  void Finish(Ending ending);
  // Called by the database when it detaches.
  void DatabaseClosing();
  void CloseResults();
  TIBDatabase* database_ = nullptr;
  std::uintptr_t handle_ = 0;
  std::vector<TIBResultHolder*> holders_;
  long long commits_ = 0;
};

// What ending an active transaction by commit does when the commit fails.
enum class IfCommitFails {
  RollBack,    // undo instead; when that fails too, nothing more is tried and the detach releases it
  KeepActive,  // leave the transaction active, so that the caller can report it and the user try again
};

// Commits the transaction when it is active: how the layer's closes, its destructors and the
// program's exit end a transaction. Never throws, so that destructors can use it: the commit's
// failure is handed back, whatever its type (empty when it committed or was not active).
std::exception_ptr CommitIfActive(TIBTransaction& transaction, IfCommitFails ifCommitFails) noexcept;

// Statement text, replaced by Clear and Add; any change discards the prepared statement.
class TStrings {
 public:
  void Clear();
  void Add(std::string line);
  void SetText(std::string text);  // the whole text, lines separated by line breaks
  std::string Text() const;        // lines joined by "\n"
  const std::vector<std::string>& Lines() const { return lines_; }
  bool Empty() const;
  std::function<void()> OnChange;

 private:
  std::vector<std::string> lines_;
};

// One value of the current row, or one parameter.
class TIBXSQLVAR {
 public:
  virtual ~TIBXSQLVAR() = default;
  virtual const std::string& Name() const = 0;  // alias, else column name
  virtual bool IsNull() const = 0;
  // The text form of the value (null as empty text; see the column-type table of the layer).
  virtual std::string AsString() const = 0;
  virtual long long AsInt64() const = 0;
  // The day of a DATE value (day 0 is 30.12.1899, a day like any other here); none for null
  // or for another type.
  virtual std::optional<TDate> AsDay() const = 0;
};

class TIBXSQLParam {
 public:
  virtual ~TIBXSQLParam() = default;
  virtual const std::string& Name() const = 0;  // the :NAME of the marker, empty for '?'
  virtual void SetString(const std::string& value) = 0;  // the server converts it to the column type
  virtual void SetInt64(long long value) = 0;
  virtual void SetNull() = 0;
};

class TIBSQL : public TIBResultHolder {
 public:
  TIBSQL();
  ~TIBSQL() override;
  TIBSQL(const TIBSQL&) = delete;
  TIBSQL& operator=(const TIBSQL&) = delete;

  void SetDatabase(TIBDatabase* database);
  void SetTransaction(TIBTransaction* transaction);
  TIBDatabase* Database() const { return database_; }
  TIBTransaction* Transaction() const { return transaction_; }

  TStrings SQL;
  // Markers '?' and ':NAME' in the text become statement parameters (names case-blind).
  bool ParamCheck = true;

  void Prepare();
  bool Prepared() const;
  // Prepares when needed, then runs; a selecting statement stands on its first row after it.
  void ExecQuery();
  bool Eof() const;  // also true while closed
  bool Open() const;
  void Next();
  void Close();
  void Unprepare();
  // A definition statement (create, alter, drop...): its effect is visible after a commit.
  bool IsDefinition() const;
  // Rows changed by the last insert, update or delete.
  long long RowsAffected() const;

  const TIBXSQLVAR& FieldByName(std::string_view name) const;
  std::size_t FieldCount() const;
  const TIBXSQLVAR& Field(std::size_t index) const;

  std::size_t ParamCount() const;  // after Prepare
  TIBXSQLParam& Param(std::size_t index);
  TIBXSQLParam& ParamByName(std::string_view name);  // the first marker of that name; all of them are set

 private:
  void CloseResult() override { Close(); }
  void ConnectionClosing() override;  // closes and frees the prepared statement
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TIBDatabase* database_ = nullptr;
  TIBTransaction* transaction_ = nullptr;
};
