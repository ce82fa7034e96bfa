#include "ReportStatements.h"

namespace report_statements {
namespace {

constexpr std::string_view kExamsSelect =
    " Select k.nom,k.Fam,k.Imja,k.otch,k.vozr, lpu.Name as LPU,rai.Name as Raion,k.nas_punkt,k.adres, "
    "o.date_obsled,i.Name as obsl1,i2.name as obsl2,o.vrach from Karta k left join sp_lpu lpu on "
    "k.kod_lpu=lpu.kod_lpu left join sp_raion rai on k.cod_raion=rai.cod_raion join obsled o on o.nom=k.nom join "
    "sp_issled i on o.n_issl=i.n_issl join sp_issled2 i2 on o.n_issl2=i2.n_issl2 Where o.date_obsled between date '";
constexpr std::string_view kExamsOrder = " Order By o.date_obsled,k.Fam,k.Imja,k.otch";

// The laboratory summary groups the period's tests by their four keys first, on the narrow
// key columns, and only then joins the directories and groups the few key groups by the
// names: over a million tests the same rows, counts and order as grouping every joined test
// by its wide names (which sorts the joined rows and fetches the directory pages once per
// test) at a fifth of the time and a tenth of the page fetches. The outer grouping and order
// are the system's own, so the engine orders the groups as it always did; a directory key
// held twice multiplies the key group's count as the joined tests did. The cast keeps the
// count a BIGINT on servers whose SUM of BIGINT is wider.
constexpr std::string_view kLabSelect =
    " Select isl.n_lissl,isl.name as Issled,lpu.Name as LPU,o.name as OTD,f.name as FIN,cast(sum(g.kol) as bigint) "
    "as kol from (Select i.n_lissl,i.cod_lpu,i.cod_otd,i.n_ifin,count(*) as kol from ISSLED i Where i.dat_rezult "
    "between date '";
constexpr std::string_view kLabKeyGroups =
    " Group by i.n_lissl,i.cod_lpu,i.cod_otd,i.n_ifin) g left join sp_lpu lpu on g.cod_lpu=lpu.cod_lpu left join "
    "sp_otd o on g.cod_otd=o.cod_otd left join sp_lab_issled isl on g.n_lissl=isl.n_lissl left join sp_ist_fin f on "
    "g.n_ifin=f.n_ifin";
constexpr std::string_view kLabGroupAndOrder =
    " Group by isl.n_lissl,isl.name,lpu.Name,o.name,f.name Order By isl.n_lissl";

// A block of keys goes in as one parameter, the keys as decimal text separated by commas; the
// block walks them and runs the per-row look-up's joins for each. Each row carries the key of
// its entry's record (RDB$DB_KEY): the client orders a key's rows by the record numbers they
// hold, the order they were entered in. Ordered on the server, every key cost a sort of its
// own, and eight reports at once on one server spent their time on those sorts' shared memory.
// The results take the columns' own types. (An IN list of as many keys costs the engine time
// that grows with the square of the keys.)
constexpr std::string_view kKeysBlockStart =
    "execute block (keys varchar(4000) character set octets = ?) returns (";
constexpr std::string_view kKeysBlockWalk =
    " declare p integer = 1; declare q integer; declare k bigint; begin while (p <= octet_length(keys)) do "
    "begin q = position(',', keys, p); if (q = 0) then q = octet_length(keys) + 1; k = cast(substring(keys from p "
    "for q - p) as bigint); p = q + 1; ";
constexpr std::string_view kKeysBlockEnd = " do suspend; end end";
// A key's entries by its index, with their directory keys; the directories' rows come from
// statements of their own, once per directory key of a block (see the header).
constexpr std::string_view kDiagnosesResults =
    "nom type of column diag_pacien.nom, nom7 type of column diag_pacien.nom7, entry char(8) character set "
    "octets) as";
constexpr std::string_view kDiagnosesOfKey =
    "for select dp.nom,dp.nom7,dp.rdb$db_key from diag_pacien dp where dp.nom = :k into nom, nom7, entry";
constexpr std::string_view kDiagnosisNamesResults =
    "nom7 type of column diag7.nom7, kod type of column diag7.kod, name type of column diag7.name) as";
constexpr std::string_view kDiagnosisNamesOfKey =
    "for select d7.nom7,d7.kod,d7.Name from diag7 d7 where d7.nom7 = :k into nom7, kod, name";
constexpr std::string_view kSignsResults =
    "nom_h type of column priz_bol.nom_h, n_prbol type of column priz_bol.n_prbol, entry char(8) character set "
    "octets) as";
constexpr std::string_view kSignsOfKey =
    "for select p.nom_h,p.n_prbol,p.rdb$db_key from priz_bol p where p.nom_h = :k into nom_h, n_prbol, entry";
constexpr std::string_view kSignNamesResults =
    "n_prbol type of column sp_priz_bol.n_prbol, name type of column sp_priz_bol.name) as";
constexpr std::string_view kSignNamesOfKey =
    "for select s.n_prbol,s.name from sp_priz_bol s where s.n_prbol = :k into n_prbol, name";

// "<from>' and date '<to>'": what follows "between date '" in the statements. Typed date
// literals, which the engine reads once when it prepares the statement: a plain text bound
// is read again for every row it is compared with, and each reading asks the C library for
// the local time, behind one lock per process; on a server in Super or SuperClassic every
// connection waited on that lock, about 3.4 million times per report.
std::string Bounds(TDate from, TDate to) {
  return Concat({StatementDateText(from), "' and date '", StatementDateText(to), "'"});
}

std::string_view StayDateColumn(char basis) { return basis == '2' ? "h.date_vip" : "h.date_pos"; }

}  // namespace

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text += part;
  return text;
}

std::string StaysSecondLine(char basis, TDate from, TDate to) {
  const std::string_view date = StayDateColumn(basis);
  return Concat({"Where ", date, " between date '", Bounds(from, to), " Order By ", date, ",k.Fam,k.Imja,k.otch"});
}

std::string StaysCount(char basis, TDate from, TDate to) {
  return Concat({"Select count(*) from hist_bol h join karta k on h.nom=k.nom Where ", StayDateColumn(basis),
                 " between date '", Bounds(from, to)});
}

std::string ExamsCount(TDate from, TDate to) {
  return Concat({"Select count(*) from Karta k join obsled o on o.nom=k.nom join sp_issled i on o.n_issl=i.n_issl "
                 "join sp_issled2 i2 on o.n_issl2=i2.n_issl2 Where o.date_obsled between date '",
                 Bounds(from, to)});
}

std::string StaysBound(char basis, TDate from, TDate to) {
  return Concat({"Select count(*) from hist_bol h Where ", StayDateColumn(basis), " between date '", Bounds(from, to)});
}

std::string ExamsBound(TDate from, TDate to) {
  return Concat({"Select count(*) from obsled o Where o.date_obsled between date '", Bounds(from, to)});
}

std::string Exams(TDate from, TDate to) { return Concat({kExamsSelect, Bounds(from, to), kExamsOrder}); }

std::string Lab(TDate from, TDate to) { return Concat({kLabSelect, Bounds(from, to), kLabKeyGroups, kLabGroupAndOrder}); }

std::string DiagnosesOfPatients() {
  return Concat({kKeysBlockStart, kDiagnosesResults, kKeysBlockWalk, kDiagnosesOfKey, kKeysBlockEnd});
}

std::string SignsOfStays() { return Concat({kKeysBlockStart, kSignsResults, kKeysBlockWalk, kSignsOfKey, kKeysBlockEnd}); }

std::string DiagnosisNames() {
  return Concat({kKeysBlockStart, kDiagnosisNamesResults, kKeysBlockWalk, kDiagnosisNamesOfKey, kKeysBlockEnd});
}

std::string SignNames() {
  return Concat({kKeysBlockStart, kSignNamesResults, kKeysBlockWalk, kSignNamesOfKey, kKeysBlockEnd});
}

std::optional<std::uint64_t> RecordNumberOfKey(std::string_view key) {
  if (key.size() != 8) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])); };
  return byte(3) << 32 | byte(7) << 24 | byte(6) << 16 | byte(5) << 8 | byte(4);
}

std::vector<std::string> KeyLists(const std::vector<long long>& keys) {
  static_assert(kKeyListBytes >= 20, "a list holds at least one key");
  std::vector<std::string> lists;
  std::string list;
  for (const long long key : keys) {
    const std::string text = std::to_string(key);
    if (!list.empty() && list.size() + 1 + text.size() > kKeyListBytes) {
      lists.push_back(std::move(list));
      list.clear();
    }
    if (!list.empty()) list += ',';
    list += text;
  }
  if (!list.empty()) lists.push_back(std::move(list));
  return lists;
}

}  // namespace report_statements
