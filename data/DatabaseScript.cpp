/*
 * Creates databases through the client's own calls and runs scripts through TIBSQL. ExecuteScript
 * splits the whole text first, then sends the statements one by one in a transaction that is
 * committed at the end or abandoned at the first database error. Splitting works on UTF-8; each
 * statement is converted to Windows-1251 just before it is sent.
 */
#include "DatabaseScript.h"

#include <cctype>

#include "Encoding.h"
#include "FirebirdClient.h"
#include "IBX.h"

namespace {

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// "SET TERM x ;" (ended by the current terminator): the new terminator, if the line is one.
std::optional<std::string> TerminatorChange(std::string_view line, const std::string& terminator) {
  std::string_view text = TrimLeft(TrimRight(line));
  // With ";" in force, "SET TERM ^ ;" loses its first eight characters, then the closing ";", and
  // "^" is left. "SET TERM ;" leaves nothing to switch to and so counts as no change.
  if (!Upper(text.substr(0, 8)).starts_with("SET TERM")) return std::nullopt;
  text.remove_prefix(8);
  text = TrimLeft(text);
  if (!text.ends_with(terminator)) return std::nullopt;
  text.remove_suffix(terminator.size());
  text = TrimRight(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Doubles each inner quote, as an SQL literal needs: a'b becomes 'a''b'.
std::string QuotedLiteral(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Forced writes are a setting kept in the database itself, so attaching once with the wanted value
// and detaching again is enough.
void Attach(FirebirdClient& client, const std::string& path, const CreateDatabaseOptions& options,
            bool forcedWrites) {
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  auto addString = [&](char item, const std::string& value) {
    dpb += item;
    dpb += static_cast<char>(value.size());
    dpb += value;
  };
  addString(isc_dpb_user_name, options.user);
  if (options.password) addString(isc_dpb_password, *options.password);
  dpb += static_cast<char>(isc_dpb_force_write);
  dpb += static_cast<char>(1);
  dpb += static_cast<char>(forcedWrites ? 1 : 0);
  ISC_STATUS_ARRAY status{};
  isc_db_handle handle = 0;
  client.attach_database(status, 0, path.c_str(), &handle, static_cast<short>(dpb.size()), dpb.data());
  client.Check(status);
  client.detach_database(status, &handle);
  client.Check(status);
}

void Abandon(TIBSQL& sql, TIBTransaction& transaction) {
  sql.Unprepare();
  try {
    if (transaction.InTransaction()) transaction.Rollback();
  } catch (const EDatabaseError&) {
    // The first error is the one to report.
  }
}

}  // namespace

void CreateDatabase(FirebirdClient& client, const std::string& path, const CreateDatabaseOptions& options) {
  std::string statement = "create database " + QuotedLiteral(path);
  if (!options.user.empty()) statement += " user " + QuotedLiteral(options.user);
  if (options.password) statement += " password " + QuotedLiteral(*options.password);
  statement += " page_size " + std::to_string(options.pageSize);
  statement += " default character set WIN1251";
  ISC_STATUS_ARRAY status{};
  // Both handles start at zero: the statement itself opens the attachment and fills in the
  // database handle, which the detach then needs.
  isc_db_handle database = 0;
  isc_tr_handle transaction = 0;
  client.dsql_execute_immediate(status, &database, &transaction, 0, statement.c_str(),
                                static_cast<unsigned short>(options.dialect), nullptr);
  client.Check(status);
  client.detach_database(status, &database);
  client.Check(status);
  if (!options.forcedWrites) Attach(client, path, options, false);
}

std::vector<std::string> SplitScript(std::string_view script) {
  std::vector<std::string> statements;
  std::string terminator = ";";
  std::string current;
  while (!script.empty()) {
    const auto end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view content = TrimLeft(line);
    // Tested before anything else, so a comment line vanishes inside a procedure body too, not
    // just between statements.
    if (content.starts_with("--")) continue;
    if (current.empty()) {
      if (content.empty()) continue;
      // Looked for only between statements; the same words in the middle of one stay part of its
      // text.
      if (auto changed = TerminatorChange(content, terminator)) {
        terminator = *changed;
        continue;
      }
    }
    const std::string_view trimmed = TrimRight(line);
    // Only a terminator at the end of the line counts: "a; b;" on one line comes out as the single
    // statement "a; b".
    if (trimmed.ends_with(terminator)) {
      current.append(trimmed.substr(0, trimmed.size() - terminator.size()));
      // A lone terminator yields no statement. The clear after the move puts the string back into
      // a known state, empty.
      if (!TrimLeft(current).empty()) statements.push_back(std::move(current));
      current.clear();
    } else {
      current.append(line);
      current += '\n';
    }
  }
  // A last statement needs no terminator.
  if (!TrimLeft(TrimRight(current)).empty()) statements.push_back(std::string(TrimRight(current)));
  return statements;
}

void ExecuteScript(TIBDatabase& database, std::string_view utf8Script) {
  const std::vector<std::string> statements = SplitScript(utf8Script);
  TIBTransaction transaction;
  transaction.Params = {"write", "concurrency", "wait"};
  transaction.SetDefaultDatabase(&database);
  transaction.StartTransaction();
  TIBSQL sql;
  sql.ParamCheck = false;  // procedure bodies use :names of their own
  sql.SetDatabase(&database);
  sql.SetTransaction(&transaction);
  for (const std::string& statement : statements) {
    try {
      sql.SQL.SetText(Cp1251FromUtf8(statement));
      sql.ExecQuery();
      sql.Close();
      // The retaining commit keeps the transaction open for the next statement. It also commits
      // the data changes made before the definition, so a later failure undoes only what followed
      // the last definition.
      if (sql.IsDefinition()) transaction.CommitRetaining();
    } catch (const EIBInterBaseError& error) {
      Abandon(sql, transaction);
      const std::string firstLine = statement.substr(0, statement.find('\n'));
      throw EIBInterBaseError(std::string(error.what()) + "\nin statement: " + Cp1251FromUtf8(firstLine),
                              error.SQLCode(), error.IBErrorCode());
    } catch (const EDatabaseError&) {
      // Other errors of the layer pass on unchanged. The handler above must come first, since its
      // type derives from this one.
      Abandon(sql, transaction);
      throw;
    }
  }
  sql.Unprepare();
  transaction.Commit();
}
