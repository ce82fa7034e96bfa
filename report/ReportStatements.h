#pragma once
// The statements of the manager's report, as the sheet fillers run them; the tests that run
// them on their own take them from here. Every text is built from the constants below and the
// period's days, which go in as DD.MM.YYYY date literals; the look-ups take their keys as
// parameters: nothing read from outside reaches a statement's text.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DateText.h"

namespace report_statements {

// The texts one after another, without separators.
std::string Concat(std::initializer_list<std::string_view> parts);

inline constexpr std::string_view kInstitutionName = "Select name from recv_st";

// The stays' statement is given to the cursor as two lines: this one, then StaysSecondLine.
inline constexpr std::string_view kStaysFirstLine =
    " Select k.nom,h.nom_h,h.date_pos,h.date_vip,k.nom,k.Fam,k.Imja,k.otch,k.vozr,h.pr_end,h.mesto_lech, "
    "lpu.Name as LPU,rai.Name as Raion,k.nas_punkt,k.adres, doc.fam as Fam_vr,doc.Nam as Nam_vr,doc.Otch as "
    "Otch_vr,h.vpervye, reg.Name as REGIM,res.name as result,ish.name as ishod from hist_bol h join karta k on "
    "h.nom=k.nom left join sp_lpu lpu on k.kod_lpu=lpu.kod_lpu left join sp_raion rai on k.cod_raion=rai.cod_raion "
    "left join sp_vr doc on h.cod_vr=doc.cod_vr left join sp_regim reg on h.n_reg=reg.n_reg left join sp_result res "
    "on h.cod_res=res.cod_res left join sp_ishod ish on h.cod_ish=ish.cod_ish";
// basis '2' selects and orders by discharge date, anything else by admission date.
std::string StaysSecondLine(char basis, TDate from, TDate to);
std::string Exams(TDate from, TDate to);
std::string Lab(TDate from, TDate to);

// What the rows' statements will list, counted: the same driving table, inner joins and period
// (the outer joins add no rows). The driving table's rows of the period alone bound it from
// above and cost a fifth of it: counted first, the joins only when that bound does not fit.
std::string StaysCount(char basis, TDate from, TDate to);
std::string ExamsCount(TDate from, TDate to);
std::string StaysBound(char basis, TDate from, TDate to);
std::string ExamsBound(TDate from, TDate to);

// The per-row look-ups, with one parameter marker for the patient's or the stay's number.
inline constexpr std::string_view kDiagnosesByKey =
    "Select d7.kod,d7.Name  from diag_pacien dp  join diag7 d7 on dp.nom7=d7.nom7 Where dp.nom=?";
inline constexpr std::string_view kSignsByKey =
    "Select s.name  from priz_bol p,sp_priz_bol s  Where p.n_prbol=s.n_prbol    and p.nom_h=?";

// The look-ups of a block of rows, for up to kKeysPerLookup keys at once, given as one
// parameter (KeyList). The entries of the patients (DiagnosesOfPatients: NOM, NOM7, the entry's
// RDB$DB_KEY) and of the stays (SignsOfStays: NOM_H, N_PRBOL, RDB$DB_KEY) come grouped by key, in
// no particular order: ordered by their entries' record numbers (RecordNumberOfKey) they are in
// the order they were entered, whatever the database's indexes. Their directory rows come from
// DiagnosisNames (NOM7, KOD, NAME) and SignNames (N_PRBOL, NAME), each directory key's rows as
// the engine hands them, for the directory keys of the block's entries, read after them: the
// per-row look-ups' inner joins, with each directory row read once per block instead of once
// per entry (every report at once on a server fetched those few pages). The texts hold ':k', a
// variable of their own: run them with ParamCheck off.
inline constexpr std::size_t kKeysPerLookup = 1500;
std::string DiagnosesOfPatients();
std::string SignsOfStays();
std::string DiagnosisNames();
std::string SignNames();
// The record number an RDB$DB_KEY holds, as a little-endian server lays it out (the
// relation's id in bytes 1-2, the number's upper 8 of 40 bits in byte 4, its lower 32 in
// bytes 5-8, low byte first); none for a text of another size.
std::optional<std::uint64_t> RecordNumberOfKey(std::string_view key);
// The parameter's size. Through a server a text parameter of more than about 7 KB costs the
// server a fresh 64 KB allocation for every few rows it sends (about 150 map/unmap calls and
// 2,000 page faults a statement): kept well under that, a block's keys take a few statements.
inline constexpr std::size_t kKeyListBytes = 4000;
// "1,5,22", the keys cut into lists of at most kKeyListBytes each, in their order.
std::vector<std::string> KeyLists(const std::vector<long long>& keys);

}  // namespace report_statements
