#include "ReportStatements.h"

namespace report_statements {
namespace {

constexpr std::string_view kExamsSelect =
    " Select k.nom,k.Fam,k.Imja,k.otch,k.vozr, lpu.Name as LPU,rai.Name as Raion,k.nas_punkt,k.adres, "
    "o.date_obsled,i.Name as obsl1,i2.name as obsl2,o.vrach from Karta k left join sp_lpu lpu on "
    "k.kod_lpu=lpu.kod_lpu left join sp_raion rai on k.cod_raion=rai.cod_raion join obsled o on o.nom=k.nom join "
    "sp_issled i on o.n_issl=i.n_issl join sp_issled2 i2 on o.n_issl2=i2.n_issl2 Where o.date_obsled between '";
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
    "between '";
constexpr std::string_view kLabKeyGroups =
    " Group by i.n_lissl,i.cod_lpu,i.cod_otd,i.n_ifin) g left join sp_lpu lpu on g.cod_lpu=lpu.cod_lpu left join "
    "sp_otd o on g.cod_otd=o.cod_otd left join sp_lab_issled isl on g.n_lissl=isl.n_lissl left join sp_ist_fin f on "
    "g.n_ifin=f.n_ifin";
constexpr std::string_view kLabGroupAndOrder =
    " Group by isl.n_lissl,isl.name,lpu.Name,o.name,f.name Order By isl.n_lissl";

// A look-up walks its key's index entries, which gives the key's rows in the order of their
// record numbers; a record's key holds that number in its last four bytes, low byte first
// (as the engine stores it on this platform), so reversed they sort as the number does.
constexpr std::string_view kDiagnosesOfPatients = "Select dp.nom,d7.kod,d7.Name  from (Select distinct ";
constexpr std::string_view kDiagnosesJoin =
    " between ? and ?) pk join diag_pacien dp on dp.nom=pk.nom  join diag7 d7 on dp.nom7=d7.nom7"
    " Order By dp.nom,reverse(substring(dp.rdb$db_key from 5 for 4))";
constexpr std::string_view kStayPatients = "h.nom as nom from hist_bol h Where ";
constexpr std::string_view kExamPatients = "o.nom as nom from obsled o Where o.date_obsled";
constexpr std::string_view kSignsOfStays = "Select p.nom_h,s.name  from (Select distinct h.nom_h from hist_bol h Where ";
constexpr std::string_view kSignsJoin =
    " between ? and ?) sk,priz_bol p,sp_priz_bol s  Where p.nom_h=sk.nom_h and p.n_prbol=s.n_prbol"
    " Order By p.nom_h,reverse(substring(p.rdb$db_key from 5 for 4))";

// "<from>' and '<to>'": what follows "between '" in the rows' statements.
std::string Bounds(TDate from, TDate to) {
  return Concat({StatementDateText(from), "' and '", StatementDateText(to), "'"});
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
  return Concat({"Where ", date, " between '", Bounds(from, to), " Order By ", date, ",k.Fam,k.Imja,k.otch"});
}

std::string Exams(TDate from, TDate to) { return Concat({kExamsSelect, Bounds(from, to), kExamsOrder}); }

std::string Lab(TDate from, TDate to) { return Concat({kLabSelect, Bounds(from, to), kLabKeyGroups, kLabGroupAndOrder}); }

std::string StayDiagnosesInBulk(char basis) {
  return Concat({kDiagnosesOfPatients, kStayPatients, StayDateColumn(basis), kDiagnosesJoin});
}

std::string ExamDiagnosesInBulk() { return Concat({kDiagnosesOfPatients, kExamPatients, kDiagnosesJoin}); }

std::string StaySignsInBulk(char basis) { return Concat({kSignsOfStays, StayDateColumn(basis), kSignsJoin}); }

}  // namespace report_statements
