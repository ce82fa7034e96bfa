#pragma once
// A clinical database of what real databases hold and ours do not: days the date systems
// disagree on (before 01.03.1900, 1925 and 2070 that a two-digit year moves, 9999-12-31), a
// patient whose diagnoses' names make a 40,000-character cell, and texts that look like
// numbers, dates, formulas, markup or the spreadsheet's own escapes.
//
//   lpu_test::MakeDatabase(path, {"data/schema/clinical.sql"}, lpu_test::HostileClinicSql());
//   report by admission over lpu_test::kHostileFrom .. kHostileTo
#include <string>
#include <vector>

#include "DateText.h"

namespace lpu_test {

// The stays' and examinations' days, in the order the sheets list them (rows 6, 7, ...).
struct HostileDay {
  const char* label;  // "01.01.1900"
  int year, month, day;
};
const std::vector<HostileDay>& HostileDays();

// The patient of the stay on this day holds the long diagnoses.
inline constexpr int kLongNamesYear = 2070;
// Characters of that patient's diagnosis names, joined as the sheets join them.
inline constexpr std::size_t kLongNamesLength = 40000;

// That patient's diagnosis names as the sheets join them (UTF-8).
std::string HostileLongNames();

// The SQL (UTF-8) to run after data/schema/clinical.sql.
std::string HostileClinicSql();
// The period that covers every day of it.
inline const char* const kHostileFrom = "1900-01-01";
inline const char* const kHostileTo = "9999-12-31";

}  // namespace lpu_test
