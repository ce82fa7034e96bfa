#pragma once
// The client library's entry points, looked up once when it is loaded. Only the layer's own
// files include this: it brings in ibase.h.
#include <ibase.h>

#include <memory>
#include <string>

#include "DatabaseError.h"

class ServerCallWatch;

class FirebirdClient {
 public:
  // EIBClientError with ibx_text::LibraryNotFound when the library or an entry point is missing.
  explicit FirebirdClient(const std::string& libraryName);
  ~FirebirdClient();
  FirebirdClient(const FirebirdClient&) = delete;
  FirebirdClient& operator=(const FirebirdClient&) = delete;

  decltype(&::isc_attach_database) attach_database = nullptr;
  decltype(&::isc_detach_database) detach_database = nullptr;
  decltype(&::isc_database_info) database_info = nullptr;
  decltype(&::isc_start_multiple) start_multiple = nullptr;
  decltype(&::isc_commit_transaction) commit_transaction = nullptr;
  decltype(&::isc_commit_retaining) commit_retaining = nullptr;
  decltype(&::isc_rollback_transaction) rollback_transaction = nullptr;
  decltype(&::isc_rollback_retaining) rollback_retaining = nullptr;
  decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement = nullptr;
  decltype(&::isc_dsql_free_statement) dsql_free_statement = nullptr;
  decltype(&::isc_dsql_prepare) dsql_prepare = nullptr;
  decltype(&::isc_dsql_describe) dsql_describe = nullptr;
  decltype(&::isc_dsql_describe_bind) dsql_describe_bind = nullptr;
  decltype(&::isc_dsql_execute) dsql_execute = nullptr;
  decltype(&::isc_dsql_execute2) dsql_execute2 = nullptr;
  decltype(&::isc_dsql_fetch) dsql_fetch = nullptr;
  decltype(&::isc_dsql_sql_info) dsql_sql_info = nullptr;
  decltype(&::isc_dsql_execute_immediate) dsql_execute_immediate = nullptr;
  decltype(&::isc_open_blob2) open_blob2 = nullptr;
  decltype(&::isc_get_segment) get_segment = nullptr;
  decltype(&::isc_close_blob) close_blob = nullptr;
  decltype(&::fb_interpret) interpret = nullptr;
  decltype(&::isc_sqlcode) sqlcode = nullptr;
  decltype(&::isc_vax_integer) vax_integer = nullptr;
  decltype(&::fb_cancel_operation) cancel_operation = nullptr;

  // The thread that bounds the calls of this client's connections (ServerCallWatch.h).
  ServerCallWatch& Watch() { return *watch_; }

  // The error code a status vector holds, 0 when it holds none.
  static long ErrorCode(const ISC_STATUS* status) { return status[0] == 1 ? static_cast<long>(status[1]) : 0; }
  // The error a status vector holds, as the layer raises it.
  EIBInterBaseError Error(const ISC_STATUS* status) const;
  // Throws Error(status) when the status vector holds an error.
  void Check(const ISC_STATUS* status) const;
  // The client's message lines joined by "\n", a final full stop removed.
  std::string ErrorText(const ISC_STATUS* status) const;

 private:
  struct LibraryCloser {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, LibraryCloser> library_;
  std::unique_ptr<ServerCallWatch> watch_;  // after the library: it ends first
};

// Network failures after which the client has already released the handle.
bool IsNetworkError(long gdsCode);
// An embedded database file that another process (another engine instance) holds.
bool IsDatabaseInUse(const EIBInterBaseError& error);
// A statement naming a table the database lacks; the table is the error's first text argument.
bool IsUnknownTable(const EIBInterBaseError& error);
