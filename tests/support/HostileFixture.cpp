/*
 * Builds the rows of a test database as one SQL script, together with the values a test expects to
 * read back. The day list and the long-name rules feed both the inserts and the expected text, so
 * the two sides stay in step. Everything comes from fixed lists and running numbers, so repeated
 * calls give the same script.
 */
#include "HostileFixture.h"

#include <cstdio>

namespace lpu_test {

// The position of a day sets its key in the script: index i becomes record i + 1, so 15.06.2070 at
// index 4 is record 5. A day put in the middle renumbers those after it.
const std::vector<HostileDay>& HostileDays() {
  static const std::vector<HostileDay> days = {
      {"01.01.1900", 1900, 1, 1},   {"28.02.1900", 1900, 2, 28}, {"01.03.1900", 1900, 3, 1},
      {"05.01.1925", 1925, 1, 5},   {"15.06.2070", 2070, 6, 15}, {"31.12.9999", 9999, 12, 31},
  };
  return days;
}

namespace {

std::string Iso(const HostileDay& d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// A diagnosis name of exactly `length` characters, Cyrillic so that its UTF-8 is twice as long.
std::string LongName(int number, std::size_t length) {
  std::string name = "Диагноз " + std::to_string(number) + " ";
  // Counted by hand because size() gives bytes: 8 characters for the word and its space, 1 for the
  // space after the number, plus the digits, so number 12 starts at 11.
  std::size_t characters = 9 + std::to_string(number).size();
  while (characters < length) {
    // For lengths 248 and 250 the last character is added at counts 247 and 249, with remainders 2
    // and 4, so a name ends in a letter and trimming cannot shorten it.
    name += characters % 7 == 6 ? " " : "ж";
    ++characters;
  }
  return name;
}

// 160 names: 159 of 248 characters and one of 250, joined by ", ": 40,000 characters.
constexpr int kLongCount = 160;
std::size_t LongNameLength(int number) { return number == 1 ? 250 : 248; }

}  // namespace

std::string HostileLongNames() {
  std::string names;
  for (int n = 1; n <= kLongCount; ++n) {
    if (n > 1) names += ", ";
    names += LongName(n, LongNameLength(n));
  }
  return names;
}

std::string HostileClinicSql() {
  std::string sql =
      "insert into RECV_ST (COD, NAME, NAME_FULL) values (1, 'ЦРБ _x0041_', 'Больница');\n"
      "insert into SP_LPU values (1, '=1+2');\n"
      "insert into SP_RAION values (1, '007');\n"
      "insert into SP_VR values (1, '<Врач & \"Ко\">', 'Я', 'Б');\n"
      "insert into SP_REGIM values (1, '3,25');\n"
      "insert into SP_RESULT values (1, '05.01.2026');\n"
      "insert into SP_ISHOD values (1, '  с пробелами  ');\n"
      "insert into SP_PRIZ_BOL values (1, 'знак_x00e9_');\n"
      "insert into SP_ISSLED values (1, 'УЗИ');\n"
      "insert into SP_ISSLED2 values (1, '01.01.1900');\n";
  for (int n = 1; n <= kLongCount; ++n) {
    sql += "insert into DIAG7 values (" + std::to_string(n) + ", 'Z" + std::to_string(n) + "', '" +
           LongName(n, LongNameLength(n)) + "');\n";
  }
  // The Cyrillic letter after \x01 ends the escape; a Latin c there would be read as one more hex
  // digit.
  sql += "insert into DIAG7 values (1000, '1e5', 'строка\x01с\x1Fуправляющими\tзнаками');\n";
  const std::vector<HostileDay>& days = HostileDays();
  for (std::size_t i = 0; i < days.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::string day = Iso(days[i]);
    const bool longNames = days[i].year == kLongNamesYear;
    sql += "insert into KARTA values (" + n + ", 'Фамилия" + n + "', '_x0041_', ' Отчество ', " + n +
           ", 1, 1, '=A1', 'кв. 5 <b>&amp;</b>');\n";
    sql += "insert into HIST_BOL values (" + n + ", " + n + ", '" + day + "', '" + day + "', 1, '1,5', 0, 1, 1, 1, 1);\n";
    sql += "insert into OBSLED values (" + n + ", '" + day + "', 1, 1, '" + day + "');\n";
    sql += "insert into PRIZ_BOL values (" + n + ", 1);\n";
    if (longNames) {
      for (int d = 1; d <= kLongCount; ++d)
        sql += "insert into DIAG_PACIEN values (" + n + ", " + std::to_string(d) + ");\n";
    } else {
      sql += "insert into DIAG_PACIEN values (" + n + ", 1000);\n";
    }
  }
  return sql;
}

}  // namespace lpu_test
