// Every value as the database holds it, whichever reader opens the export: the hostile
// fixture exported under each locale by both writers, then read back by openpyxl, by
// LibreOffice and by gnumeric's ssconvert. The table of what each read goes to the test's
// output and, when LPU_READERS_TABLE names a file, into that file as markdown.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CellText.h"
#include "DateText.h"
#include "Encoding.h"
#include "ExportProcess.h"
#include "HostileFixture.h"
#include "LibreOffice.h"
#include "TestDatabase.h"
#include "WorkbookReader.h"

namespace {

// Each locale goes to the export as LC_ALL, and EarlyText picks the expected date order from its
// prefix. A locale added here that is neither ru_RU, de_DE nor en_GB is expected to write the
// month first.
const char* const kLocales[] = {"ru_RU.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "C", "C.UTF-8"};
// "xlsx" runs the export with its default writer; "office" adds --via-office to the same
// arguments.
const char* const kWriters[] = {"xlsx", "office"};
constexpr const char* kAdmissions = "Принятые";
// The day at index i of HostileDays() is expected in row 6 + i, so the order of the fixture's days
// fixes the rows.
constexpr int kFirstRow = 6;
constexpr int kDateColumn = 2;
constexpr int kNamesColumn = 12;

// What one reader found in one cell: a day, a number or a text.
struct Read {
  // None is the default, so a cell that a reader did not report differs from every expected value.
  // Same() looks only at the field that belongs to the kind; the others stay zero or empty.
  enum class Kind { None, Date, Number, Text } kind = Kind::None;
  TDate day = 0;
  double number = 0;
  std::string text;  // UTF-8
};
using SheetReads = std::map<std::pair<int, int>, Read>;

// Collects the command's standard output until fread returns 0. pclose waits for the command to
// end; a nonzero status fails the test, but what was printed is still returned, so the comparison
// goes on with it.
std::string Run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return output;
}

// Needs three numbers joined by hyphens, such as 2026-12-01; with fewer the result is day 0.
TDate DayOfIso(const std::string& iso) {
  int year = 0, month = 0, day = 0;
  if (std::sscanf(iso.c_str(), "%d-%d-%d", &year, &month, &day) != 3) return 0;
  return EncodeDate(year, month, day);
}

// A JSON string as openpyxl-cells.py writes it: quotes, backslash escapes, \uXXXX.
std::string FromJson(const std::string& json) {
  std::string out;
  // Starting at 1 and stopping before the last byte leaves out the enclosing quotes. Bytes other
  // than a backslash are copied as they are, so UTF-8 that was not escaped passes through.
  for (std::size_t i = 1; i + 1 < json.size(); ++i) {
    if (json[i] != '\\') {
      out += json[i];
      continue;
    }
    const char c = json[++i];
    if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'r') out += '\r';
    else if (c == 'u') {
      // Four hex digits follow the u. Moving i by 4 leaves it on the last digit, and the loop's
      // own step goes past it. The code is then packed as UTF-8 by its size: 041f gives the two
      // bytes D0 9F, and 2026 gives the three bytes E2 80 A6.
      const unsigned code = static_cast<unsigned>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
      i += 4;
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
    } else {
      // An escaped quote, backslash or slash stands for itself.
      out += c;
    }
  }
  return out;
}

// openpyxl's or gnumeric's reading, through tests/tools/read-cells.py.
SheetReads ReadWithScript(const char* reader, const std::string& path) {
  SheetReads reads;
  const std::string script = std::string(LPU_SOURCE_DIR) + "/tests/tools/read-cells.py";
  std::istringstream lines(Run("/usr/bin/python3 '" + script + "' " + reader + " '" + path + "' '" + kAdmissions + "'"));
  std::string line;
  // A line is row, column, kind and value, parted by single separators. Line breaks inside a text
  // arrive escaped, so one line is one cell.
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int row = 0, column = 0;
    std::string kind, value;
    fields >> row >> column >> kind;
    // Drops just the one separator after the kind. Reading the value with >> would skip leading
    // blanks and stop at the first space inside a text.
    fields.get();
    std::getline(fields, value);
    // A kind other than the three below leaves the cell as None, which no expected value equals.
    Read read;
    if (kind == "date") read = {Read::Kind::Date, DayOfIso(value), 0, {}};
    if (kind == "number") read = {Read::Kind::Number, 0, std::stod(value), {}};
    if (kind == "text") read = {Read::Kind::Text, 0, 0, FromJson(value)};
    reads[{row, column}] = read;
  }
  return reads;
}

// LibreOffice's own value of a cell: a date cell's number counts days from 30.12.1899 (its
// null date), as the day numbers do.
SheetReads ReadWithLibreOffice(const std::string& path) {
  SheetReads reads;
  const WorkbookCells cells = ReadWorkbookCells(path);
  // Without the sheet the map is empty, and the test then reports each expected cell as
  // "(nothing)".
  const WorkbookSheet* sheet = cells.Sheet(kAdmissions);
  if (!sheet) return reads;
  for (const WorkbookCell& cell : sheet->cells) {
    Read read;
    // Text is tested first, so a text cell with a date format stays a text. Among numbers a year
    // letter in the format marks a date: DD.MM.YYYY has one, General has none.
    if (cell.isText) {
      read = {Read::Kind::Text, 0, 0, cell.text};
    } else if (cell.numberFormat.find('Y') != std::string::npos || cell.numberFormat.find('y') != std::string::npos) {
      // The cast drops a time of day: 46000.75 becomes day 46000.
      read = {Read::Kind::Date, static_cast<TDate>(cell.number), 0, {}};
    } else {
      read = {Read::Kind::Number, 0, cell.number, {}};
    }
    reads[{cell.row, cell.column}] = read;
  }
  return reads;
}

struct Exported {
  std::string locale, writer, path;
  std::string standardError;
};

// The hostile database and the Reg.INI that points to it are made once for the suite, since each
// run in each locale and by each writer exports the same data.
class ExportReaders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lpu_test::TempDir;
    lpu_test::MakeDatabase(dir_->File("hostile.fdb"), {"data/schema/clinical.sql"}, lpu_test::HostileClinicSql());
    std::ofstream(dir_->File("Reg.INI")) << "[options]\nDBPath=" << dir_->File("hostile.fdb") << "\n";
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static lpu_test::TempDir* dir_;
};
lpu_test::TempDir* ExportReaders::dir_ = nullptr;

// A day before 01.03.1900 is read as this text: the locale's order and separator, the century.
std::string EarlyText(const std::string& locale, const lpu_test::HostileDay& day) {
  char text[16];
  // 5 February 1900 becomes 05.02.1900 in Russian and German, 05/02/1900 in British English, and
  // 02/05/1900 in the rest, which takes in en_US, C and C.UTF-8.
  if (locale.starts_with("ru_RU") || locale.starts_with("de_DE"))
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day.day, day.month, day.year);
  else if (locale.starts_with("en_GB"))
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", day.day, day.month, day.year);
  else
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", day.month, day.day, day.year);
  return text;
}

// Counts UTF-16 units without decoding. Bytes of the form 10xxxxxx continue a character and are
// passed over; a lead byte counts 1, or 2 from F0 up, where a four-byte character needs a
// surrogate pair. A two-byte Cyrillic letter therefore counts 1 and an emoji of four bytes counts
// 2.
std::size_t Utf16Length(const std::string& utf8) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The first `units` characters of a text of the Basic Multilingual Plane.
std::string FirstCharacters(const std::string& utf8, std::size_t units) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < utf8.size(); ++i) {
    // seen rises only at lead bytes, and the loop stops on the lead byte of the first character
    // too many, so the cut never splits a character. For two Cyrillic letters and units 1 it stops
    // at i = 2 and keeps two bytes. A shorter text is returned whole.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && seen++ == units) break;
  }
  return utf8.substr(0, i);
}

// Walks back from the end and counts lead bytes, so the result starts on a character's first byte.
// A text of fewer than count characters comes back whole.
std::string LastCharacters(const std::string& utf8, std::size_t count) {
  std::size_t i = utf8.size();
  for (std::size_t seen = 0; i > 0 && seen < count;) {
    --i;
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++seen;
  }
  return utf8.substr(i);
}

std::string Shown(const Read& read) {
  char number[32];
  switch (read.kind) {
    case Read::Kind::None: return "(nothing)";
    case Read::Kind::Date: {
      int year = 0, month = 0, day = 0;
      DecodeDate(read.day, year, month, day);
      std::snprintf(number, sizeof number, "date %04d-%02d-%02d", year, month, day);
      return number;
    }
    case Read::Kind::Number:
      std::snprintf(number, sizeof number, "number %g", read.number);
      return number;
    case Read::Kind::Text:
      // The limit is in bytes, so a Cyrillic text is shortened after 20 letters. Showing the end
      // rather than the start makes the ellipsis of a cut text visible in the table.
      if (read.text.size() > 40)
        return "text of " + std::to_string(Utf16Length(read.text)) + " characters ending \"" +
               LastCharacters(read.text, 8) + "\"";
      return "text \"" + read.text + "\"";
  }
  return {};
}

// One case of the table: the cell, what the database holds, what each reader must read.
struct Case {
  std::string value;  // as the table names it
  int row, column;
  Read expected;
};

std::vector<Case> CasesFor(const std::string& locale) {
  std::vector<Case> cases;
  const std::vector<lpu_test::HostileDay>& days = lpu_test::HostileDays();
  for (std::size_t i = 0; i < days.size(); ++i) {
    const lpu_test::HostileDay& day = days[i];
    const TDate stored = EncodeDate(day.year, day.month, day.day);
    const int row = kFirstRow + static_cast<int>(i);
    // Spreadsheets that follow the 1900 date system count a 29 February 1900 that never was, so
    // day numbers before 1 March 1900 mean different days to different readers. Those days are
    // expected as text, later ones as real dates.
    if (stored >= EncodeDate(1900, 3, 1)) {
      cases.push_back({day.label, row, kDateColumn, {Read::Kind::Date, stored, 0, {}}});
    } else {
      cases.push_back({day.label, row, kDateColumn, {Read::Kind::Text, 0, 0, EarlyText(locale, day)}});
    }
    // The row of this year also holds the overlong names, so it gives a second case in another
    // column.
    if (day.year == lpu_test::kLongNamesYear) {
      const std::string names = lpu_test::HostileLongNames();
      EXPECT_EQ(Utf16Length(names), lpu_test::kLongNamesLength);
      // The ellipsis takes one of the cell's places: MaxCellCharacters - 1 characters of the names
      // plus one make exactly MaxCellCharacters.
      const std::string cut = FirstCharacters(names, MaxCellCharacters - 1) + "…";
      cases.push_back({"a 40,000-character text", row, kNamesColumn, {Read::Kind::Text, 0, 0, cut}});
    }
  }
  return cases;
}

// Numbers are compared exactly, with no tolerance.
bool Same(const Read& a, const Read& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == Read::Kind::Date) return a.day == b.day;
  if (a.kind == Read::Kind::Number) return a.number == b.number;
  return a.text == b.text;
}

TEST_F(ExportReaders, EveryReaderReadsTheStoredValues) {
  std::string table =
      "| locale | writer | value | stored | openpyxl | LibreOffice | gnumeric |\n|---|---|---|---|---|---|---|\n";
  int cases = 0, wrong = 0;
  for (const char* locale : kLocales) {
    for (const char* writer : kWriters) {
      SCOPED_TRACE(std::string(locale) + ", " + writer);
      // Writer and locale are both in the name, so no run writes over the workbook of another.
      const std::string output = dir_->File(std::string(writer) + "-" + locale + ".xlsx");
      std::vector<std::string> arguments = {"--basis", "admission", "--from", lpu_test::kHostileFrom, "--to",
                                            lpu_test::kHostileTo, "--output", output, "--settings", dir_->File("Reg.INI")};
      if (std::string(writer) == "office") arguments.push_back("--via-office");
      const ExportResult result = RunExportProgram(arguments, {std::string("LC_ALL=") + locale});
      // A failed run ends the whole test here, before the table is printed.
      ASSERT_EQ(result.exitCode, 0) << result.standardError;
      // One warning a cut cell: the names on both clinical sheets.
      EXPECT_EQ(result.standardError,
                "lpu-report-export: warning: sheet \"Принятые\", row 10, column 12: a text of 40000 characters is cut "
                "to the 32767 a cell holds\n"
                "lpu-report-export: warning: sheet \"Доп исследования\", row 10, column 11: a text of 40000 characters "
                "is cut to the 32767 a cell holds\n");

      const SheetReads byOpenpyxl = ReadWithScript("openpyxl", output);
      const SheetReads byLibreOffice = ReadWithLibreOffice(output);
      const SheetReads byGnumeric = ReadWithScript("gnumeric", output);
      for (const Case& c : CasesFor(locale)) {
        const std::pair<int, int> at{c.row, c.column};
        std::string line = std::string("| ") + locale + " | " + writer + " | " + c.value + " | " + Shown(c.expected);
        for (const SheetReads* reads : {&byOpenpyxl, &byLibreOffice, &byGnumeric}) {
          const auto found = reads->find(at);
          // A cell missing from the map counts as a default Read, shown as "(nothing)", and fails
          // like a wrong value.
          const Read read = found == reads->end() ? Read{} : found->second;
          const bool same = Same(read, c.expected);
          // EXPECT rather than ASSERT, so that one wrong reading does not keep the rest out of the
          // table.
          EXPECT_TRUE(same) << c.value << ": read " << Shown(read) << ", stored " << Shown(c.expected);
          line += std::string(" | ") + (same ? "" : "**WRONG** ") + Shown(read);
          ++cases;
          wrong += same ? 0 : 1;
        }
        table += line + " |\n";
      }
    }
  }
  table += "\n" + std::to_string(cases) + " readings, " + std::to_string(wrong) + " not the stored value.\n";
  std::fputs(table.c_str(), stdout);
  // The file gets the same text as standard output, wrong readings included; with the variable
  // unset nothing is written.
  if (const char* file = std::getenv("LPU_READERS_TABLE")) std::ofstream(file) << table;
}

}  // namespace
