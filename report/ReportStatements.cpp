#include "ReportStatements.h"

namespace report_statements {
namespace {

constexpr std::string_view kExamsSelect =
    " Select k.nom,k.Fam,k.Imja,k.otch,k.vozr, lpu.Name as LPU,rai.Name as Raion,k.nas_punkt,k.adres, "
    "o.date_obsled,i.Name as obsl1,i2.name as obsl2,o.vrach from Karta k left join sp_lpu lpu on "
    "k.kod_lpu=lpu.kod_lpu left join sp_raion rai on k.cod_raion=rai.cod_raion join obsled o on o.nom=k.nom join "
    "sp_issled i on o.n_issl=i.n_issl join sp_issled2 i2 on o.n_issl2=i2.n_issl2 Where o.date_obsled between '";
constexpr std::string_view kExamsOrder = " Order By o.date_obsled,k.Fam,k.Imja,k.otch";

constexpr std::string_view kLabSelect =
    " Select isl.n_lissl,isl.name as Issled,lpu.Name as LPU,o.name as OTD,f.name as FIN,count(*) as kol from "
    "ISSLED i left join sp_lpu lpu on i.cod_lpu=lpu.cod_lpu left join sp_otd o on i.cod_otd=o.cod_otd left join "
    "sp_lab_issled isl on i.n_lissl=isl.n_lissl left join sp_ist_fin f on i.n_ifin=f.n_ifin Where i.dat_rezult "
    "between '";
constexpr std::string_view kLabGroupAndOrder =
    " Group by isl.n_lissl,isl.name,lpu.Name,o.name,f.name Order By isl.n_lissl";

// A key's rows in the order of their record numbers, which is the order they were entered in:
// a record's key holds that number in its last four bytes, low byte first (as the engine
// stores it on this platform), so reversed they sort as the number does.
constexpr std::string_view kDiagnosesOfPatients =
    "Select dp.nom,d7.kod,d7.Name  from diag_pacien dp  join diag7 d7 on dp.nom7=d7.nom7 Where dp.nom in (";
constexpr std::string_view kDiagnosesOrder = ") Order By dp.nom,reverse(substring(dp.rdb$db_key from 5 for 4))";
constexpr std::string_view kSignsOfStays =
    "Select p.nom_h,s.name  from priz_bol p,sp_priz_bol s  Where p.n_prbol=s.n_prbol and p.nom_h in (";
constexpr std::string_view kSignsOrder = ") Order By p.nom_h,reverse(substring(p.rdb$db_key from 5 for 4))";

std::string KeyMarkers() {
  std::string markers;
  markers.reserve(2 * kKeysPerLookup);
  for (std::size_t i = 0; i < kKeysPerLookup; ++i) markers += i == 0 ? "?" : ",?";
  return markers;
}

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

std::string Lab(TDate from, TDate to) { return Concat({kLabSelect, Bounds(from, to), kLabGroupAndOrder}); }

std::string DiagnosesOfPatients() { return Concat({kDiagnosesOfPatients, KeyMarkers(), kDiagnosesOrder}); }

std::string SignsOfStays() { return Concat({kSignsOfStays, KeyMarkers(), kSignsOrder}); }

}  // namespace report_statements
