#pragma once
// What the details tests share: a RECV_ST as a deployment may define it, a filled row, and a
// connection of its own as another workstation would have.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Encoding.h"
#include "IBX.h"
#include "TestDatabase.h"

namespace details_fixture {

using Row = std::vector<std::optional<std::string>>;

// RECV_ST as the clinical schema script defines it: no primary key, so that two rows can share
// a COD.
inline const std::vector<std::string> kSchemaScripts = {"data/schema/clinical.sql"};

// What the tests add to the script's tables: UPDATE_LOG counts the statements that reach
// RECV_ST; a commit trigger can be told to fail.
inline constexpr const char* kSchema = R"(
create table UPDATE_LOG (N integer);
insert into UPDATE_LOG values (0);
create table FAIL_COMMIT (ON_COMMIT integer);
insert into FAIL_COMMIT values (0);
create exception E_COMMIT_REFUSED 'commit refused by test';
set term ^ ;
create trigger RECV_ST_LOG for RECV_ST after insert or update or delete as
begin
  update UPDATE_LOG set N = N + 1;
  rdb$set_context('USER_TRANSACTION', 'RECV_ST_TOUCHED', '1');
end^
create trigger REFUSE_COMMIT on transaction commit as
begin
  if (rdb$get_context('USER_TRANSACTION', 'RECV_ST_TOUCHED') = '1'
      and exists (select * from FAIL_COMMIT where ON_COMMIT = 1)) then
    exception E_COMMIT_REFUSED;
end^
set term ; ^
)";

inline constexpr const char* kFilledRow = R"(
insert into RECV_ST values (7, 'ГБУЗ ЦРБ', 'Государственное бюджетное учреждение здравоохранения «Центральная районная больница»',
  '40102810445370000059', 'Отделение Тула Банка России', 'г. Тула, ул. Мира, 1', 'Иванов И. И.',
  'Иванову Ивану Ивановичу', '1027100000000', '7100000000', '710001001', '30101810000000000001',
  '047003001', 'Петрова А. А.');
)";

// Run after the rows, so that the log counts only what the tests do.
inline constexpr const char* kResetLog = "\nupdate UPDATE_LOG set N = 0;";

// The scripts to run before `schema`: the schema script with the tests' own additions, none
// with a table definition of a test's own.
inline std::vector<std::string> ScriptsFor(const char* schema) {
  return schema == kSchema ? kSchemaScripts : std::vector<std::string>{};
}

// The columns of RECV_ST in the table's order, as a Row holds them.
enum Column : std::size_t {
  kCod, kName, kNameFull, kRCh, kBank, kAdres, kGlavVr, kGlavVrDatpad, kKodOgrn, kInn, kKpp, kKorSchet, kBik, kGlavBuh,
  kColumns
};

inline std::string Cp(const char* utf8) { return Cp1251FromUtf8(utf8); }

// A connection of its own, as another workstation would have.
class OtherConnection {
 public:
  explicit OtherConnection(const std::string& name, const std::optional<std::string>& password = std::nullopt)
      : database_(lpu_test::Connect(name, password)) {
    transaction_.SetDefaultDatabase(database_.get());
    transaction_.Params = {"read_committed", "rec_version", "nowait"};
    sql_.SetDatabase(database_.get());
    sql_.SetTransaction(&transaction_);
  }
  ~OtherConnection() {
    if (transaction_.InTransaction()) transaction_.Rollback();
  }

  void Begin() {
    if (!transaction_.InTransaction()) transaction_.StartTransaction();
  }
  void Run(const std::string& statement) {
    Begin();
    sql_.Close();
    sql_.SQL.SetText(Cp1251FromUtf8(statement));
    sql_.ExecQuery();
  }
  void Commit() { transaction_.Commit(); }
  void Rollback() { transaction_.Rollback(); }

  // The committed rows, in the order the server gives them.
  std::vector<Row> Rows() {
    Run("select * from RECV_ST");
    std::vector<Row> rows;
    for (; !sql_.Eof(); sql_.Next()) {
      Row row;
      for (std::size_t i = 0; i < sql_.FieldCount(); ++i)
        row.push_back(sql_.Field(i).IsNull() ? std::nullopt : std::optional<std::string>(sql_.Field(i).AsString()));
      rows.push_back(row);
    }
    Commit();
    return rows;
  }
  long long Statements() {
    Run("select N from UPDATE_LOG");
    const long long n = sql_.FieldByName("N").AsInt64();
    Commit();
    return n;
  }

 private:
  std::unique_ptr<TIBDatabase> database_;
  TIBTransaction transaction_;
  TIBSQL sql_;
};

}  // namespace details_fixture
