/*
 * Loads the Firebird client library at run time and turns its status vectors into the layer's
 * exceptions. The constructor settles the lock folder, opens the library, resolves the entry
 * points into member pointers and, last, creates the watch. Calls then go through those pointers,
 * and their status vector is handed to Check, which throws what Error builds from it. The
 * predicates further down sort errors by code.
 */
#include "FirebirdClient.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "IBXText.h"
#include "ServerCallWatch.h"

// The library is opened with RTLD_NODELETE, so closing the handle gives up the reference but
// leaves the code mapped.
void FirebirdClient::LibraryCloser::operator()(void* handle) const {
  if (handle) dlclose(handle);
}

namespace {

// The target's own type drives the cast, so each member keeps the signature that ibase.h declares.
// A missing symbol throws out of the constructor; library_ is a complete member by then and closes
// the handle.
template <typename Function>
void Resolve(void* library, const char* name, Function& target) {
  target = reinterpret_cast<Function>(dlsym(library, name));
  if (!target) throw EIBClientError(ibx_text::LibraryNotFound);
}

// The embedded engine refuses a lock folder of another user, so each user gets one of their own.
void PointLockFolderAtOwnFolder() {
  if (std::getenv("FIREBIRD_LOCK")) return;
  std::string folder;
  // With XDG_RUNTIME_DIR=/run/user/1000 the folder is /run/user/1000/firebird; when it is unset or
  // empty, user 1000 gets /tmp/firebird-1000.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    folder = std::string(runtime) + "/firebird";
  } else {
    folder = "/tmp/firebird-" + std::to_string(getuid());
  }
  // The result is ignored because the folder may exist already; the lstat test decides instead.
  // lstat does not follow links, so a symbolic link of that name fails the directory test.
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  // A folder of that name that belongs to somebody else is not ours to use.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return;
  setenv("FIREBIRD_LOCK", folder.c_str(), 0);
}

}  // namespace

FirebirdClient::FirebirdClient(const std::string& libraryName) {
  static std::once_flag lockFolderOnce;
  // The environment belongs to the whole process, so it is set once, and before dlopen so that the
  // library finds it.
  std::call_once(lockFolderOnce, PointLockFolderAtOwnFolder);
  // NODELETE: the library starts threads and registers exit handlers that must outlive us.
  library_.reset(dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  void* const library = library_.get();
  if (!library) throw EIBClientError(ibx_text::LibraryNotFound);
  Resolve(library, "isc_attach_database", attach_database);
  Resolve(library, "isc_detach_database", detach_database);
  Resolve(library, "isc_database_info", database_info);
  Resolve(library, "isc_start_multiple", start_multiple);
  Resolve(library, "isc_commit_transaction", commit_transaction);
  Resolve(library, "isc_commit_retaining", commit_retaining);
  Resolve(library, "isc_rollback_transaction", rollback_transaction);
  Resolve(library, "isc_rollback_retaining", rollback_retaining);
  Resolve(library, "isc_dsql_allocate_statement", dsql_allocate_statement);
  Resolve(library, "isc_dsql_free_statement", dsql_free_statement);
  Resolve(library, "isc_dsql_prepare", dsql_prepare);
  Resolve(library, "isc_dsql_describe", dsql_describe);
  Resolve(library, "isc_dsql_describe_bind", dsql_describe_bind);
  Resolve(library, "isc_dsql_execute", dsql_execute);
  Resolve(library, "isc_dsql_execute2", dsql_execute2);
  Resolve(library, "isc_dsql_fetch", dsql_fetch);
  Resolve(library, "isc_dsql_sql_info", dsql_sql_info);
  Resolve(library, "isc_dsql_execute_immediate", dsql_execute_immediate);
  Resolve(library, "isc_open_blob2", open_blob2);
  Resolve(library, "isc_get_segment", get_segment);
  Resolve(library, "isc_close_blob", close_blob);
  Resolve(library, "fb_interpret", interpret);
  Resolve(library, "isc_sqlcode", sqlcode);
  Resolve(library, "isc_vax_integer", vax_integer);
  Resolve(library, "fb_cancel_operation", cancel_operation);
  // Comes last because the watch is given this client, whose pointers are all resolved by now.
  watch_ = std::make_unique<ServerCallWatch>(*this);
}

// Defaulted here because unique_ptr needs the complete ServerCallWatch type to delete it.
FirebirdClient::~FirebirdClient() = default;

std::string FirebirdClient::ErrorText(const ISC_STATUS* status) const {
  std::string text;
  const ISC_STATUS* cursor = status;
  char line[1024];
  // Each call writes one line and moves the cursor on; 0 means that no message is left.
  while (interpret(line, sizeof line, &cursor) > 0) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

EIBInterBaseError FirebirdClient::Error(const ISC_STATUS* status) const {
  std::vector<long> codes;
  std::vector<std::string> texts;
  // The vector is a run of clusters, a type word and its values, so each step must have the right
  // width or a value is read as a type. For example {gds, code, string, pointer, end} gives one
  // code and one text in two steps of two.
  for (const ISC_STATUS* item = status; *item != isc_arg_end && *item != isc_arg_warning;) {
    switch (item[0]) {
      case isc_arg_gds:
        codes.push_back(static_cast<long>(item[1]));
        item += 2;
        break;
      case isc_arg_string:
      case isc_arg_interpreted:
        texts.emplace_back(reinterpret_cast<const char*>(item[1]));
        item += 2;
        break;
      // This cluster has three words, type, length and pointer, and its text is bounded by the
      // length, not by a final zero.
      case isc_arg_cstring:
        texts.emplace_back(reinterpret_cast<const char*>(item[2]), static_cast<std::size_t>(item[1]));
        item += 3;
        break;
      default:  // a number, an SQL state, an operating system's code: one word of value each
        item += 2;
        break;
    }
  }
  return EIBInterBaseError(ErrorText(status), sqlcode(status), ErrorCode(status), std::move(codes), std::move(texts));
}

void FirebirdClient::Check(const ISC_STATUS* status) const {
  if (ErrorCode(status) != 0) throw Error(status);
}

bool IsNetworkError(long gdsCode) {
  switch (gdsCode) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_shutdown:
    case isc_att_shutdown:
      return true;
    default:
      return false;
  }
}

bool IsDatabaseInUse(const EIBInterBaseError& error) { return error.Has(isc_already_opened); }

bool IsUnknownTable(const EIBInterBaseError& error) { return error.Has(isc_dsql_relation_err); }

std::string DefaultClientLibraryName() { return "libfbclient.so.2"; }

std::shared_ptr<FirebirdClient> LoadFirebirdClient(const std::string& libraryName) {
  return std::make_shared<FirebirdClient>(libraryName);
}
