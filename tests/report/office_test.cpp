// The spreadsheet layer on a real headless LibreOffice: one instance shared by this binary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "CellBlocks.h"
#include "DateText.h"
#include "Encoding.h"
#include "LibreOffice.h"
#include "Spreadsheet.h"
#include "WorkbookParts.h"
#include "ZipPackage.h"

namespace fs = std::filesystem;

namespace {

// The macro must expand to a string literal, since it is joined to the file name next to it. The
// path is kept as UTF-8, and each test that calls NewBook opens the template from here.
const std::string TemplatePathUtf8 = LPU_BINARY_DIR "/bin/Отчёт ЛПУ.xlt";

// Sheet names and texts go to the spreadsheet layer as Windows-1251, while this source is UTF-8,
// so literals pass through here on the way in. ActiveSheetName gives Windows-1251 back and is
// compared with W(...); cells read back are UTF-8 and are compared with bare literals.
std::string W(const char* utf8) { return Cp1251FromUtf8(utf8); }

// Owns a fresh folder from construction to destruction. Everything a test stores below it goes
// away with the object, so a path from File must not be used after that.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "lpu-office-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer of a
    // non-const string and would not accept a plain literal.
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing, which a
    // destructor must not do.
    fs::remove_all(path_, ec);
  }
  // An empty name gives the folder itself with a trailing separator; the test of unreadable
  // templates uses that to pass a directory as a template.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Asks for both a year and a month, in capitals. "DD.MM.YYYY" passes; "0.00" has neither, and
// "HH:MM" fails because its MM comes without YY.
bool LooksLikeDateFormat(const std::string& code) {
  return code.find("YY") != std::string::npos && code.find("MM") != std::string::npos;
}

class OfficeTest : public ::testing::Test {
 protected:
  // These settings outlive a single test, so they are put back before each one:
  // TheTemplatesOwnDateFormatStays leaves year-month-day order behind. The expectations here rest
  // on this set: "05.01.2026" is 5 January and "3,25" is the number 3.25.
  void SetUp() override {
    SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','});
    SetCellByCellWrites(false);
  }
  void TearDown() override { SetCellByCellWrites(false); }

  static SpreadsheetApp& Office() { return *SharedLibreOfficeApp(); }
  std::shared_ptr<SpreadsheetBook> NewBook() { return Office().NewWorkbookFromTemplate(TemplatePathUtf8); }
  // Checks go against the file on disk and not against the open document. Callers need no Flush
  // first: StoreAs brings the pending cells into the file. A second call with the same name in one
  // test writes to the same path.
  WorkbookCells StoreAndRead(SpreadsheetBook& book, const std::string& name = "book.xlsx") {
    const std::string path = temp_.File(name);
    book.StoreAs(path);
    return ReadWorkbookCells(path);
  }

  // GoogleTest builds a new fixture object for each test, so file names may repeat between tests
  // without meeting each other.
  TempFolder temp_;
};

TEST_F(OfficeTest, TemplateHasTheThreeSheetsWithHeadingsAndLeavesTheFilledCellsFree) {
  const WorkbookCells cells = ReadWorkbookCells(TemplatePathUtf8);
  // Stops the test when the count is off, because the loop below indexes the first three sheets
  // directly.
  ASSERT_EQ(cells.sheets.size(), 4u);
  EXPECT_EQ(cells.sheets[3].name, "Сводка") << "the summary comes after the three sheets";
  EXPECT_EQ(ActiveSheetName(*NewBook()), W("Принятые")) << "a new workbook opens on its first sheet";
  struct Layout {
    const char* name;
    int headerRow, headingRow, lastColumn;
  };
  // For the first sheet: the period cell is B3 and must be empty, headings fill row 5 from column
  // 2 to 21, column 22 of that row is empty, and nothing stands below row 5, so data can start at
  // row 6. Column A is not checked for headings.
  const Layout layouts[] = {{"Принятые", 3, 5, 21}, {"Доп исследования", 3, 5, 15}, {"Лаборатория", 2, 4, 7}};
  for (std::size_t i = 0; i < 3; ++i) {
    const WorkbookSheet& sheet = cells.sheets[i];
    const Layout& layout = layouts[i];
    EXPECT_EQ(sheet.name, layout.name);
    EXPECT_NE(sheet.Find(1, 2), nullptr) << sheet.name << ": a title in B1";
    EXPECT_EQ(sheet.Find(layout.headerRow, 2), nullptr) << sheet.name << ": the period cell is free";
    for (int column = 2; column <= layout.lastColumn; ++column) {
      const WorkbookCell* heading = sheet.Find(layout.headingRow, column);
      ASSERT_NE(heading, nullptr) << sheet.name << ": heading in column " << column;
      EXPECT_TRUE(heading->isText);
    }
    EXPECT_EQ(sheet.Find(layout.headingRow, layout.lastColumn + 1), nullptr) << sheet.name;
    for (const WorkbookCell& cell : sheet.cells)
      EXPECT_LE(cell.row, layout.headingRow) << sheet.name << ": the data rows are free";
  }
}

// Repeats a whole string and not a char, because a Cyrillic letter takes two bytes in UTF-8.
std::string Repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// One value to write and what must be read back. The number is compared for non-text cells alone,
// so the 0 in text cases is just a filler.
struct WriteCase {
  CellValue value;
  bool isText;
  std::string text;  // UTF-8, what the cell shows
  double number;
  bool dateFormat;
};

// Every kind of value, on two sheets, stored as .xlsx and read back; in both write modes.
class OfficeWriteModes : public OfficeTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The base SetUp switches cell-by-cell writes off, so it has to run first; in the other order
  // the parameter would be lost and both runs would test the block mode.
  void SetUp() override {
    OfficeTest::SetUp();
    SetCellByCellWrites(GetParam());
  }
};

std::vector<WriteCase> WriteCases() {
  return {
      {W("Иванов"), true, "Иванов", 0, false},
      {std::string("42"), false, "42", 42, false},
      {7LL, false, "7", 7, false},
      {std::string("-15"), false, "-15", -15, false},
      {std::string("3,25"), false, "3,25", 3.25, false},
      {std::string("05.01.2026"), false, "05.01.2026", 46027, true},
      {std::string("007"), true, "007", 0, false},
      {std::string("=1+2"), true, "=1+2", 0, false},
      {std::string("  "), true, "  ", 0, false},
      {std::string(" 5"), true, " 5", 0, false},
      {std::string("1234567890123456"), true, "1234567890123456", 0, false},
      {std::string("31.04.2026"), true, "31.04.2026", 0, false},
      {W("Пушкино ул. Ленина, д. 1"), true, "Пушкино ул. Ленина, д. 1", 0, false},
      // Days as the database holds them: from 01.03.1900 on date cells, before that their text.
      {CellDate{61}, false, "01.03.1900", 61, true},
      {CellDate{EncodeDate(9999, 12, 31)}, false, "31.12.9999", 2958465, true},
      {CellDate{60}, true, "28.02.1900", 0, false},
      {CellDate{0}, true, "30.12.1899", 0, false},
      // Past what a cell holds: cut, "…" the last character.
      {Cp1251FromUtf8(Repeated("ж", 40000)), true, Repeated("ж", 32766) + "…", 0, false},
      {Cp1251FromUtf8(Repeated("ж", 32767)), true, Repeated("ж", 32767), 0, false},
  };
}

// Writes through the free WriteCell, so ExcelBook must be set and the wanted sheet activated
// before the call.
void WriteRowOfCases(int row) {
  const auto cases = WriteCases();
  for (std::size_t i = 0; i < cases.size(); ++i) WriteCell(row, static_cast<int>(i) + 2, cases[i].value);
}

// Rebuilds the same case list and looks for case i in column i + 2, matching WriteRowOfCases. A
// failed ASSERT here leaves this helper and not the calling test, so the checks after the call
// still run.
void ExpectRowOfCases(const WorkbookSheet& sheet, int row) {
  const auto cases = WriteCases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int column = static_cast<int>(i) + 2;
    const WorkbookCell* cell = sheet.Find(row, column);
    ASSERT_NE(cell, nullptr) << sheet.name << " row " << row << " column " << column;
    const WriteCase& expected = cases[i];
    EXPECT_EQ(cell->isText, expected.isText) << "column " << column << ": " << cell->text;
    EXPECT_EQ(cell->text, expected.text) << "column " << column;
    // A text cell's number is not part of the expectation, so it is left alone.
    if (!expected.isText) {
      EXPECT_DOUBLE_EQ(cell->number, expected.number) << "column " << column;
    }
    EXPECT_EQ(LooksLikeDateFormat(cell->numberFormat), expected.dateFormat)
        << "column " << column << ": " << cell->numberFormat;
  }
}

// Puts the same cases on two sheets at different rows, so a cell that lands on the wrong sheet or
// row shows up. The 19 cases fill columns 2 to 20, hence column 21 of row 6 must be empty on the
// first sheet.
TEST_P(OfficeWriteModes, CellsOnTwoSheetsReadBackWhereAndAsWritten) {
  ExcelBook = NewBook();
  ActivateSheet(W("Принятые"));
  WriteCell(3, 2, W("за период с 01.01.2026 по 31.01.2026"));
  WriteRowOfCases(6);
  WriteCell(7, 2, std::string("first"));
  WriteCell(7, 2, std::string("second"));  // the last write wins
  ActivateSheet(W("Лаборатория"));
  WriteRowOfCases(5);
  // Column 30 lies well past the last case, in column 20, so the row has a gap between its written
  // cells.
  WriteCell(5, 30, 1LL);

  const WorkbookCells cells = StoreAndRead(*ExcelBook);
  // The cells are already copied out of the stored file, so the global book can be let go before
  // the checks. A failing ASSERT below then leaves no book behind in ExcelBook.
  ExcelBook.reset();
  const WorkbookSheet* admissions = cells.Sheet("Принятые");
  const WorkbookSheet* laboratory = cells.Sheet("Лаборатория");
  ASSERT_TRUE(admissions && laboratory);
  ASSERT_NE(admissions->Find(3, 2), nullptr);
  EXPECT_EQ(admissions->Find(3, 2)->text, "за период с 01.01.2026 по 31.01.2026");
  ExpectRowOfCases(*admissions, 6);
  ASSERT_NE(admissions->Find(7, 2), nullptr);
  EXPECT_EQ(admissions->Find(7, 2)->text, "second");
  ExpectRowOfCases(*laboratory, 5);
  ASSERT_NE(laboratory->Find(5, 30), nullptr);
  EXPECT_EQ(laboratory->Find(5, 30)->number, 1);
  // Nothing beyond what was written and what the template has.
  EXPECT_EQ(admissions->Find(6, static_cast<int>(WriteCases().size()) + 2), nullptr);
  ASSERT_NE(cells.Sheet("Доп исследования"), nullptr);
  // The sheet that got no writes must hold as many cells as in the template file.
  EXPECT_EQ(cells.Sheet("Доп исследования")->cells.size(), ReadWorkbookCells(TemplatePathUtf8).sheets.at(1).cells.size());
}

// Separates two things that look alike to a caller: a cell that is not written keeps what the
// template had, while a cell written with an empty text ends up empty. Both are tried inside
// filled areas, where neighbouring cells are written and the hole must survive.
TEST_P(OfficeWriteModes, UnwrittenCellsKeepTheTemplatesContentAndAnEmptyTextClearsACell) {
  // A template with text in the data area.
  const std::string customTemplate = temp_.File("custom.ods");
  {
    const auto maker = NewBook();
    maker->ActivateSheet(W("Принятые"));
    // Row 7 becomes a hole in the middle of a filled rectangle, row 12 a hole in a single filled
    // row.
    for (const int row : {7, 12}) maker->WriteCell(row, 4, W("из шаблона"));
    maker->WriteCell(13, 3, W("очистить"));
    maker->StoreAs(customTemplate);
  }
  ExcelBook = Office().NewWorkbookFromTemplate(customTemplate);
  ActivateSheet(W("Принятые"));
  // Fills rows 6 to 8, columns 2 to 6, but leaves out row 7, column 4. The texts are digits, so
  // they come back as numbers: row 7, column 5 gives 705.
  for (int row = 6; row <= 8; ++row)
    for (int column = 2; column <= 6; ++column)
      if (row != 7 || column != 4) WriteCell(row, column, std::to_string(row * 100 + column));
  // A hole where the template has nothing, next to one where it has text.
  for (int column = 2; column <= 6; ++column)
    if (column != 3) WriteCell(11, column, std::string("x"));
  for (int column = 2; column <= 6; ++column)
    if (column != 4) WriteCell(12, column, std::string("y"));
  // Not the same as skipping the cell: this write has to remove the text the template holds here.
  WriteCell(13, 3, std::string());
  WriteCell(5, 2, W("Дата"));  // a heading row touched in one cell only

  // Pending writes are brought to the sheet before the open book is read.
  ExcelBook->Flush();
  const WorkbookCells cells = ReadBookCells(*ExcelBook);
  ASSERT_NE(cells.Sheet("Принятые"), nullptr);
  const WorkbookSheet& sheet = *cells.Sheet("Принятые");
  ASSERT_NE(sheet.Find(7, 4), nullptr);
  EXPECT_EQ(sheet.Find(7, 4)->text, "из шаблона");
  ASSERT_NE(sheet.Find(12, 4), nullptr);
  EXPECT_EQ(sheet.Find(12, 4)->text, "из шаблона");
  EXPECT_EQ(sheet.Find(11, 3), nullptr);
  EXPECT_EQ(sheet.Find(13, 3), nullptr) << "an empty text leaves the cell empty";
  ASSERT_NE(sheet.Find(7, 5), nullptr);
  EXPECT_EQ(sheet.Find(7, 5)->number, 705);
  ASSERT_NE(sheet.Find(8, 6), nullptr);
  EXPECT_EQ(sheet.Find(8, 6)->number, 806);
  ASSERT_NE(sheet.Find(12, 5), nullptr);
  EXPECT_EQ(sheet.Find(12, 5)->text, "y");
  ASSERT_NE(sheet.Find(5, 2), nullptr);
  EXPECT_EQ(sheet.Find(5, 2)->text, "Дата");
  ASSERT_NE(sheet.Find(5, 3), nullptr);
  // The neighbour of the rewritten heading is compared with the template file itself, which shows
  // that touching B5 left C5 alone.
  const WorkbookCells templateCells = ReadWorkbookCells(TemplatePathUtf8);
  const WorkbookCell* templateHeading = templateCells.sheets.at(0).Find(5, 3);
  ASSERT_NE(templateHeading, nullptr);
  EXPECT_EQ(sheet.Find(5, 3)->text, templateHeading->text);
  ExcelBook.reset();
}

// Runs each OfficeWriteModes test twice; the lambda turns the flag into a readable suffix, Blocks
// for false and CellByCell for true.
INSTANTIATE_TEST_SUITE_P(BlockAndCellByCell, OfficeWriteModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CellByCell" : "Blocks"; });

// A date written to a cell that has a date format must take the new value and keep the old look,
// while a cell without one gets the short form now in force.
TEST_F(OfficeTest, TheTemplatesOwnDateFormatStays) {
  const std::string customTemplate = temp_.File("dated.ods");
  {
    // A date format of the template's own, put there by a write of a date in the short form.
    const auto maker = NewBook();
    maker->WriteCell(10, 2, std::string("05.01.2026"));
    maker->StoreAs(customTemplate);
  }
  // Must come after the template is stored, so that its date has the day-first format, and before
  // the writes below, whose "2026-02-03" is a date in this order.
  SetWorkstationFormats({DateOrder::YMD, '-', true, true, ':', ','});
  const auto book = Office().NewWorkbookFromTemplate(customTemplate);
  book->WriteCell(10, 2, std::string("2026-02-03"));
  book->WriteCell(11, 2, std::string("2026-02-03"));
  book->Flush();
  const WorkbookCells cells = ReadBookCells(*book);
  const WorkbookCell* kept = cells.sheets.at(0).Find(10, 2);
  const WorkbookCell* fresh = cells.sheets.at(0).Find(11, 2);
  ASSERT_TRUE(kept && fresh);
  // 5 January 2026 is day 46027 and 3 February is 29 days later. The text in the next check still
  // has the template's day-first form.
  EXPECT_EQ(kept->number, 46056);
  EXPECT_EQ(kept->text, "03.02.2026");
  EXPECT_EQ(fresh->text, "2026-02-03");
}

// A one-sheet template: its cell formats after the default one (cellXfs' <xf> elements), its
// columns (<col> elements) and its cells (<row> elements).
void WriteOneSheetTemplate(const std::string& path, const std::string& numberFormats, const std::vector<std::string>& xfs,
                           const std::string& columns, const std::string& rows) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rels = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string content = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  // The default format is written first and takes index 0, so xfs[0] is style 1, xfs[1] is style 2
  // and so on; the count is one more than the list for the same reason. The style and s attributes
  // given in columns and rows must use these indexes.
  std::string cellXfs = "<cellXfs count=\"" + std::to_string(xfs.size() + 1) +
                        "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
  for (const std::string& xf : xfs) cellXfs += xf;
  cellXfs += "</cellXfs>";
  xlsx::PackageWriter writer(path);
  writer.Add("[Content_Types].xml",
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + content + "sheet.main+xml\"/>"
             "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + content + "worksheet+xml\"/>"
             "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + content + "styles+xml\"/></Types>");
  writer.Add("_rels/.rels", "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" + type +
                                "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  writer.Add("xl/workbook.xml", "<workbook xmlns=\"" + main +
                                    "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                    "<sheets><sheet name=\"Лист\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  writer.Add("xl/_rels/workbook.xml.rels",
             "<Relationships xmlns=\"" + rels + "\"><Relationship Id=\"rId1\" Type=\"" + type +
                 "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + type +
                 "styles\" Target=\"styles.xml\"/></Relationships>");
  // The order of the elements is part of the format: number formats come first, then fonts, fills,
  // borders, and the cell formats after the style formats they refer to.
  writer.Add("xl/styles.xml", "<styleSheet xmlns=\"" + main + "\">" + numberFormats +
                                  "<fonts count=\"1\"><font><sz val=\"10\"/><name val=\"Arial\"/></font></fonts>"
                                  "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill>"
                                  "<patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border>"
                                  "<left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs "
                                  "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
                                  "</cellStyleXfs>" + cellXfs + "</styleSheet>");
  writer.Add("xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><cols>" + columns + "</cols><sheetData>" +
                                             rows + "</sheetData></worksheet>");
  writer.Close();
}

// A one-sheet template whose column B has the given alignment.
void WriteTemplateWithColumnB(const std::string& path, const std::string& alignment) {
  WriteOneSheetTemplate(path, "",
                        {"<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
                         "applyAlignment=\"1\">" + alignment + "</xf>"},
                        "<col min=\"2\" max=\"2\" width=\"14\" style=\"1\" customWidth=\"1\"/>", "");
}

// The row heights of a stored .xlsx sheet part, by row number.
std::map<int, double> RowHeightsOf(const std::string& path, const std::string& part) {
  std::string sheet;
  for (const auto& p : xlsx::ReadPackage(path))
    if (p.name == part) sheet = p.data;
  std::map<int, double> heights;
  for (std::size_t at = sheet.find("<row "); at != std::string::npos; at = sheet.find("<row ", at + 1)) {
    const std::string tag = sheet.substr(at, sheet.find('>', at) - at);
    const std::size_t r = tag.find(" r=\"");
    // The leading space matters: customHeight="1" also ends in ht=" and would otherwise be taken
    // for the height.
    const std::size_t ht = tag.find(" ht=\"");
    if (r == std::string::npos || ht == std::string::npos) continue;
    heights[std::stoi(tag.substr(r + 4))] = std::stod(tag.substr(ht + 5));
  }
  return heights;
}

// A date's short form is wider than its day number: in a column that turns its text upright,
// the shown date is what sets the row's height, so the heights are worked out again once the
// date format is on; in a column that does not, the rows keep one height.
TEST_F(OfficeTest, RowHeightsFollowTheShownDatesWhereTheDateColumnTurnsItsText) {
  for (const bool turned : {true, false}) {
    const std::string templatePath = temp_.File(turned ? "turned.xlsx" : "plain.xlsx");
    WriteTemplateWithColumnB(templatePath, turned ? "<alignment textRotation=\"90\"/>" : "<alignment/>");
    const auto book = Office().NewWorkbookFromTemplate(templatePath);
    book->WriteCell(10, 2, CellValue(CellDate{EncodeDate(2023, 3, 15)}));
    book->WriteCell(11, 2, CellValue(45000LL));
    book->WriteCell(12, 2, CellValue(CellDate{EncodeDate(2024, 12, 31)}));
    book->Flush();
    const std::string stored = temp_.File(turned ? "turned-out.xlsx" : "plain-out.xlsx");
    book->StoreAs(stored);
    const WorkbookCells cells = ReadWorkbookCells(stored);
    const WorkbookCell* date = cells.sheets.at(0).Find(10, 2);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->text, "15.03.2023");
    const std::map<int, double> heights = RowHeightsOf(stored, "xl/worksheets/sheet1.xml");
    // Guards the at() calls below, which throw on a missing row.
    ASSERT_TRUE(heights.count(10) && heights.count(11) && heights.count(12)) << stored;
    if (turned) {
      // The margin of one point keeps a rounding difference from passing for a taller row.
      EXPECT_GT(heights.at(10), heights.at(11) + 1) << "the date's row keeps the height of its day number";
      EXPECT_GT(heights.at(12), heights.at(11) + 1);
    } else {
      EXPECT_DOUBLE_EQ(heights.at(10), heights.at(11));
      EXPECT_DOUBLE_EQ(heights.at(12), heights.at(11));
    }
  }
}

// The part of a stored .xlsx package of that name.
std::string PartOf(const std::string& path, const std::string& name) {
  for (const auto& part : xlsx::ReadPackage(path))
    if (part.name == name) return part.data;
  return {};
}

// The number format code of a cell in a stored .xlsx sheet, "" when the cell has no format of its own.
std::string NumberFormatOf(const std::string& path, const std::string& cell) {
  const std::string sheet = PartOf(path, "xl/worksheets/sheet1.xml");
  const std::size_t at = sheet.find("<c r=\"" + cell + "\"");
  if (at == std::string::npos) return "";
  const std::string tag = sheet.substr(at, sheet.find('>', at) - at);
  const std::size_t s = tag.find(" s=\"");
  if (s == std::string::npos) return "";
  const int index = std::stoi(tag.substr(s + 4));
  const std::string styles = PartOf(path, "xl/styles.xml");
  // Starts from cellXfs because the style formats listed before it are made of xf elements too,
  // and counting those would shift the index.
  std::size_t xf = styles.find("<xf ", styles.find("<cellXfs"));
  for (int i = 0; i < index && xf != std::string::npos; ++i) xf = styles.find("<xf ", xf + 1);
  if (xf == std::string::npos) return "";
  const std::string element = styles.substr(xf, styles.find('>', xf) - xf);
  const std::size_t at_id = element.find("numFmtId=\"");
  if (at_id == std::string::npos) return "";
  const std::string id = element.substr(at_id + 10, element.find('"', at_id + 10) - at_id - 10);
  if (id == "0") return "General";
  const std::size_t own = styles.find("<numFmt numFmtId=\"" + id + "\"");
  // An id with no numFmt element of its own has no code in the file, so the id itself is returned,
  // as in "builtin 14".
  if (own == std::string::npos) return "builtin " + id;
  const std::size_t code = styles.find("formatCode=\"", own) + 12;
  return styles.substr(code, styles.find('"', code) - code);
}

// While texts land, columns whose texts the office cannot read as values carry the Text format
// for a moment: the workbook must come out as if they never had. Columns of the template's
// default format, of a number format, of the Text format, of a format of their own; a column
// whose cells differ in format, one that wraps its text; texts the office would read as a
// time, a formula, a percent or a truth value, which get the Text format as typing them would.
TEST_F(OfficeTest, TextsLandWithTheFormatsTheirColumnsHadAndTheTextFormatWhereTheyReadAsValues) {
  const std::string templatePath = temp_.File("formats.xlsx");
  // An unfinished element: each entry below adds its numFmtId and closes the tag. They become
  // style 1 for column C and cell F12, 2 for D, 3 for H and 4 for G. F12 differs from the rest of
  // its column, which makes F the column of mixed formats.
  const std::string xf = "<xf fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" ";
  WriteOneSheetTemplate(
      templatePath, "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.000\"/></numFmts>",
      {xf + "numFmtId=\"2\" applyNumberFormat=\"1\"/>", xf + "numFmtId=\"49\" applyNumberFormat=\"1\"/>",
       xf + "numFmtId=\"164\" applyNumberFormat=\"1\"/>",
       xf + "numFmtId=\"0\" applyAlignment=\"1\"><alignment wrapText=\"1\"/></xf>"},
      "<col min=\"3\" max=\"3\" width=\"12\" style=\"1\" customWidth=\"1\"/>"
      "<col min=\"4\" max=\"4\" width=\"12\" style=\"2\" customWidth=\"1\"/>"
      "<col min=\"7\" max=\"7\" width=\"12\" style=\"4\" customWidth=\"1\"/>"
      "<col min=\"8\" max=\"8\" width=\"12\" style=\"3\" customWidth=\"1\"/>",
      "<row r=\"12\"><c r=\"F12\" s=\"1\"/></row>");
  const char* plain[] = {"Иванов", "Постельный", "Кардиологическое отделение", "Выписан", "закончен"};
  // Column by column from B: the texts of rows 10 to 29, with the odd ones at their rows.
  struct Odd {
    int column, row;
    CellValue value;
  };
  // Each odd value has a column to itself, so one text that reads as a value stands among 19 plain
  // ones. The forty spaces before a truth value check that padding does not hide it.
  const std::vector<Odd> odd = {{3, 13, CellValue(7LL)},           {5, 15, std::string("12:30")},
                                {8, 20, W("истина")},              {9, 11, std::string("=1+2")},
                                {10, 17, std::string("5%")},       {11, 22, std::string("TRUE")},
                                {12, 19, std::string("007")},      {13, 24, std::string("- ")},
                                {14, 27, W((std::string(40, ' ') + "ИСТИНА").c_str())},
                                {15, 28, std::string(40, ' ') + "TRUE "}};
  std::map<bool, std::string> stored;
  for (const bool asText : {false, true}) {
    SetPlainTextColumnsAsText(asText);
    const auto book = Office().NewWorkbookFromTemplate(templatePath);
    // The index (row + column) % 5 changes the text from one cell to the next in both directions,
    // so a shifted row or column would show in the comparison.
    for (int row = 10; row <= 29; ++row)
      for (int column = 2; column <= 15; ++column) book->WriteCell(row, column, W(plain[(row + column) % 5]));
    // Comes after the plain texts on purpose: the last write to a cell wins, so each odd value
    // replaces the one at its place.
    for (const Odd& cell : odd) book->WriteCell(cell.row, cell.column, cell.value);
    stored[asText] = temp_.File(asText ? "as-text.xlsx" : "as-typed.xlsx");
    book->StoreAs(stored[asText]);
  }
  // The setting outlasts the books, so it is set back for the tests that run after this one.
  SetPlainTextColumnsAsText(true);
  // Comparing with == inside EXPECT_TRUE keeps a failure message to the part's name; EXPECT_EQ
  // would print both parts in full.
  for (const char* part : {"xl/worksheets/sheet1.xml", "xl/styles.xml", "xl/sharedStrings.xml"})
    EXPECT_TRUE(PartOf(stored[true], part) == PartOf(stored[false], part)) << part;
  EXPECT_EQ(NumberFormatOf(stored[true], "E15"), "@") << "a time typed in stays a text";
  EXPECT_EQ(NumberFormatOf(stored[true], "I11"), "@") << "a formula typed in stays a text";
  EXPECT_EQ(NumberFormatOf(stored[true], "C10"), "0.00");
  EXPECT_EQ(NumberFormatOf(stored[true], "D10"), "@");
  EXPECT_EQ(NumberFormatOf(stored[true], "H10"), "#,##0.000");
  EXPECT_EQ(NumberFormatOf(stored[true], "B10"), "General");
  const WorkbookCells cells = ReadWorkbookCells(stored[true]);
  const WorkbookCell* number = cells.sheets.at(0).Find(13, 3);
  ASSERT_NE(number, nullptr);
  // Column C has a two-decimal format, so the number 7 shows as "7,00" with the decimal comma. A
  // column left in the Text format would not show it so.
  EXPECT_EQ(number->text, "7,00");
}

// Writes 50 rows of 14 cells and then asks for a sheet that does not exist. The error must not
// cost the cells written before it, nor change the active sheet.
TEST_F(OfficeTest, AnErrorInTheMiddleOfAFillLeavesTheEarlierCellsOnTheSheet) {
  ExcelBook = NewBook();
  ActivateSheet(W("Доп исследования"));
  for (int row = 6; row < 56; ++row)
    for (int column = 2; column <= 15; ++column) WriteCell(row, column, W("ячейка"));
  try {
    ActivateSheet(W("Нет такого листа"));
    FAIL() << "a missing sheet must raise";
  } catch (const ESpreadsheetError& e) {
    // The name was passed as Windows-1251 but is looked for in UTF-8, so this also checks that the
    // message converts it.
    EXPECT_NE(std::string(e.what()).find("\"Нет такого листа\""), std::string::npos) << e.what();
  }
  // Read without any further flush: the cells are on the sheet already.
  const WorkbookCells cells = ReadBookCells(*ExcelBook);
  ASSERT_NE(cells.Sheet("Доп исследования"), nullptr);
  const WorkbookSheet& sheet = *cells.Sheet("Доп исследования");
  for (int row = 6; row < 56; ++row)
    for (int column = 2; column <= 15; ++column) ASSERT_NE(sheet.Find(row, column), nullptr) << row << "," << column;
  EXPECT_EQ(ActiveSheetName(*ExcelBook), W("Доп исследования"));
  ExcelBook.reset();
}

TEST_F(OfficeTest, ActivateSheetMakesItTheActiveSheetOfTheWindow) {
  const auto book = NewBook();
  // The first sheet is already active in a new workbook, so the round starts with another one;
  // each step is then a real change.
  for (const char* name : {"Лаборатория", "Принятые", "Доп исследования"}) {
    book->ActivateSheet(W(name));
    EXPECT_EQ(ActiveSheetName(*book), W(name));
  }
}

// A sheet change does not wait for the cells before it: each cell still lands on its own
// sheet, and the last sheet asked for is the active one.
TEST_F(OfficeTest, SheetChangesWhileCellsAreOnTheirWayKeepEachCellOnItsSheet) {
  const auto book = NewBook();
  const std::vector<std::pair<std::string, int>> sheets = {{"Принятые", 2500}, {"Доп исследования", 300}, {"Лаборатория", 40}};
  // Puts the byte length of the sheet's name in front: 16, 31 and 22 for the three names. The same
  // row and column therefore have a different text on each sheet, and a cell that strays is
  // noticed.
  const auto text = [](const std::string& sheet, int row, int column) {
    return std::to_string(sheet.size()) + ":" + std::to_string(row) + ":" + std::to_string(column);
  };
  for (const auto& [name, rows] : sheets) {
    book->ActivateSheet(W(name.c_str()));
    for (int row = 6; row < 6 + rows; ++row)
      for (int column = 2; column <= 17; ++column) book->WriteCell(row, column, text(name, row, column));
  }
  // Goes back to an earlier sheet, so the active one is not simply the last that was filled; the
  // failed change after it must leave this choice in force.
  book->ActivateSheet(W("Доп исследования"));
  EXPECT_THROW(book->ActivateSheet(W("Нет такого листа")), ESpreadsheetError);
  EXPECT_EQ(ActiveSheetName(*book), W("Доп исследования"));
  const WorkbookCells cells = ReadBookCells(*book);
  for (const auto& [name, rows] : sheets) {
    ASSERT_NE(cells.Sheet(name), nullptr);
    const WorkbookSheet& sheet = *cells.Sheet(name);
    // Samples the first, middle and last row in the last column: for 300 rows these are 6, 156 and
    // 305. Row 306 must then be empty.
    for (const int row : {6, 6 + rows / 2, 6 + rows - 1}) {
      ASSERT_NE(sheet.Find(row, 17), nullptr) << name << " " << row;
      EXPECT_EQ(sheet.Find(row, 17)->text, text(name, row, 17)) << name;
    }
    EXPECT_EQ(sheet.Find(6 + rows, 17), nullptr) << name;
  }
}

TEST_F(OfficeTest, ATemplateThatIsMissingOrUnreadableGivesAClearError) {
  const std::string garbage = temp_.File("garbage.xlt");
  std::ofstream(garbage) << std::string(2000, '\x01');
  const std::string empty = temp_.File("empty.xlt");
  std::ofstream{empty};
  const std::string fifo = temp_.File("fifo.xlt");
  // Opening a named pipe for reading waits until someone writes to it, so it has to be refused by
  // its type; a plain attempt to read it could hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* says;
  };
  // Each case pairs a path with the words its error must contain. The empty name stands for the
  // folder itself, which exists but is no regular file.
  for (const Case& c : {Case{temp_.File("нет.xlt"), "does not exist"}, Case{temp_.File(""), "is not a regular file"},
                        Case{fifo, "is not a regular file"},
                        Case{empty, "cannot be read"}, Case{garbage, "cannot open it as a spreadsheet"}}) {
    try {
      Office().NewWorkbookFromTemplate(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const ESpreadsheetError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      EXPECT_NE(text.find("template"), std::string::npos) << text;
    }
  }
  // The instance is still fine afterwards.
  EXPECT_NO_THROW(NewBook());
}

TEST_F(OfficeTest, StoreAsFollowsTheExtension) {
  const auto book = NewBook();
  book->WriteCell(6, 2, W("Петров"));
  // The last name checks that the case of the extension does not matter.
  for (const char* name : {"b.xlsx", "b.ods", "b.xls", "B.XLSX"}) {
    const std::string path = temp_.File(name);
    // Taken just before the store, so that the creation time in the file can be held between this
    // moment and the one after. The times are compared as strings, which needs both sides to have
    // the same layout and zone.
    const std::string before = xlsx::W3cdtfNow();
    book->StoreAs(path);
    if (std::string(name) == "b.xlsx") {
      // The file is made now, not when the template was.
      std::string core;
      for (const auto& part : xlsx::ReadPackage(path))
        if (part.name == "docProps/core.xml") core = part.data;
      // Finds the element by part of its name, whatever its prefix, and takes the text between the
      // end of the opening tag and the next one.
      const std::size_t created = core.find("created");
      ASSERT_NE(created, std::string::npos) << core;
      const std::size_t start = core.find('>', created) + 1;
      const std::string time = core.substr(start, core.find('<', start) - start);
      EXPECT_TRUE(time >= before && time <= xlsx::W3cdtfNow()) << core;
    }
    const WorkbookCells storedCells = ReadWorkbookCells(path);
    const WorkbookCell* stored = storedCells.sheets.at(0).Find(6, 2);
    ASSERT_NE(stored, nullptr) << name;
    EXPECT_EQ(stored->text, "Петров") << name;
  }
  EXPECT_THROW(book->StoreAs(temp_.File("b.pdf")), ESpreadsheetError);
  std::ofstream(temp_.File("plain-file")) << "x";
  // The parent in this path is an ordinary file, so nothing can be created below it and the store
  // must report an error.
  EXPECT_THROW(book->StoreAs(temp_.File("plain-file/b.xlsx")), ESpreadsheetError);
  try {
    book->StoreAs(temp_.File("b.csv"));
    ADD_FAILURE() << "a .csv name must be refused";
  } catch (const ESpreadsheetError& e) {
    EXPECT_NE(std::string(e.what()).find(".xlsx, .ods or .xls"), std::string::npos) << e.what();
  }
}

// Rows and columns count from 1, so 0 is outside in either place. The book is read with no Flush
// in between, and the cell written before the errors must be there.
TEST_F(OfficeTest, ACellOutsideTheSheetIsAnErrorAfterTheEarlierCellsAreWritten) {
  const auto book = NewBook();
  book->WriteCell(6, 2, std::string("kept"));
  EXPECT_THROW(book->WriteCell(0, 2, std::string("x")), ESpreadsheetError);
  EXPECT_THROW(book->WriteCell(6, 0, std::string("x")), ESpreadsheetError);
  const WorkbookCells cells = ReadBookCells(*book);
  const WorkbookCell* kept = cells.sheets.at(0).Find(6, 2);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->text, "kept");
}

// A report's worth of rows, with an unwritten flag column in every other row.
TEST_F(OfficeTest, ALargeFillLandsCompletely) {
  const auto book = NewBook();
  book->ActivateSheet(W("Принятые"));
  constexpr int Rows = 3000;
  // The time is printed for information and no limit is checked. Flush belongs inside the measured
  // span, since cells may still be pending when the loop ends.
  const auto start = std::chrono::steady_clock::now();
  for (int row = 6; row < 6 + Rows; ++row) {
    book->WriteCell(row, 2, std::string("05.01.2026"));
    book->WriteCell(row, 3, static_cast<long long>(row - 5));
    for (int column = 4; column <= 21; ++column)
      if (column != 13 || row % 2 == 0) book->WriteCell(row, column, W("текст"));
  }
  book->Flush();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "[ measure ] " << Rows * 20 - Rows / 2 << " cells in " << seconds << " s\n";
  const WorkbookCells cells = ReadBookCells(*book);
  ASSERT_NE(cells.Sheet("Принятые"), nullptr);
  const WorkbookSheet& sheet = *cells.Sheet("Принятые");
  const std::size_t templateCells = ReadWorkbookCells(TemplatePathUtf8).sheets.at(0).cells.size();
  // Twenty columns in 3000 rows make 60000 cells, less column 13 in the 1500 odd rows: 58500 on
  // top of the template's own. An exact count catches both lost and extra cells.
  EXPECT_EQ(sheet.cells.size(), templateCells + Rows * 20 - Rows / 2);
  ASSERT_NE(sheet.Find(6 + Rows - 1, 3), nullptr);
  // Column 3 holds row - 5, so the last row, 3005, has 3000. Row 7 is odd, which is why its column
  // 13 is expected to be empty.
  EXPECT_EQ(sheet.Find(6 + Rows - 1, 3)->number, Rows);
  EXPECT_EQ(sheet.Find(7, 13), nullptr);
  ASSERT_NE(sheet.Find(6 + Rows - 1, 2), nullptr);
  EXPECT_TRUE(LooksLikeDateFormat(sheet.Find(6 + Rows - 1, 2)->numberFormat));
}

// Names the cell's own place, as in "r11c5", so a value that lands elsewhere is recognised; the
// leading letter keeps it from being read as a number.
std::string Label(int row, int column) { return "r" + std::to_string(row) + "c" + std::to_string(column); }

// Enough rows for several blocks, so that later blocks meet what earlier ones wrote.
constexpr int ManyRows = 3000;

// Fills columns 2 to 21 of the given rows, both ends included. A hole gets no write call at all,
// while an empty text is a real write of "". A position in both lists counts as a hole.
void WriteLabels(SpreadsheetBook& book, int firstRow, int lastRow, std::initializer_list<CellPosition> holes,
                 std::initializer_list<CellPosition> emptyTexts) {
  const auto in = [](std::initializer_list<CellPosition> list, int row, int column) {
    return std::find(list.begin(), list.end(), CellPosition{row, column}) != list.end();
  };
  for (int row = firstRow; row <= lastRow; ++row)
    for (int column = 2; column <= 21; ++column)
      if (!in(holes, row, column)) book.WriteCell(row, column, in(emptyTexts, row, column) ? std::string() : Label(row, column));
}

TEST_F(OfficeTest, WritesBackOverRowsOfAnEarlierBlockKeepWhatTheyDoNotTouch) {
  const auto book = NewBook();
  book->ActivateSheet(W("Принятые"));
  WriteLabels(*book, 6, 5 + ManyRows, {}, {});
  // Back up the sheet: an empty text clears a cell, a hole keeps the earlier value.
  WriteLabels(*book, 10, 11, {{11, 5}}, {{10, 5}});
  book->WriteCell(12, 7, std::string("last"));
  book->Flush();
  const WorkbookCells cells = ReadBookCells(*book);
  ASSERT_NE(cells.Sheet("Принятые"), nullptr);
  const WorkbookSheet& sheet = *cells.Sheet("Принятые");
  EXPECT_EQ(sheet.Find(10, 5), nullptr);
  ASSERT_NE(sheet.Find(11, 5), nullptr);
  EXPECT_EQ(sheet.Find(11, 5)->text, Label(11, 5));
  ASSERT_NE(sheet.Find(11, 6), nullptr);
  EXPECT_EQ(sheet.Find(11, 6)->text, Label(11, 6));
  ASSERT_NE(sheet.Find(12, 7), nullptr);
  EXPECT_EQ(sheet.Find(12, 7)->text, "last");
  ASSERT_NE(sheet.Find(12, 8), nullptr);
  EXPECT_EQ(sheet.Find(12, 8)->text, Label(12, 8));
  ASSERT_NE(sheet.Find(5 + ManyRows, 21), nullptr);
  EXPECT_EQ(sheet.Find(5 + ManyRows, 21)->text, Label(5 + ManyRows, 21));
}

// Four cases deep in a long fill: a hole over template text (row 2500) and over nothing (1500), an
// empty text over template text (2600) and over nothing (1600). Just the first leaves a cell
// behind.
TEST_F(OfficeTest, TemplateContentFarDownTheDataAreaIsKeptUnderHolesAndClearedByEmptyTexts) {
  const std::string customTemplate = temp_.File("far.ods");
  {
    const auto maker = NewBook();
    maker->ActivateSheet(W("Принятые"));
    maker->WriteCell(2500, 4, W("из шаблона"));
    maker->WriteCell(2600, 4, W("очистить"));
    maker->StoreAs(customTemplate);
  }
  const auto book = Office().NewWorkbookFromTemplate(customTemplate);
  book->ActivateSheet(W("Принятые"));
  WriteLabels(*book, 6, 5 + ManyRows, {{2500, 4}, {1500, 4}}, {{2600, 4}, {1600, 4}});
  book->Flush();
  const WorkbookCells cells = ReadBookCells(*book);
  ASSERT_NE(cells.Sheet("Принятые"), nullptr);
  const WorkbookSheet& sheet = *cells.Sheet("Принятые");
  ASSERT_NE(sheet.Find(2500, 4), nullptr);
  EXPECT_EQ(sheet.Find(2500, 4)->text, "из шаблона");
  EXPECT_EQ(sheet.Find(2600, 4), nullptr) << "an empty text clears what the template had";
  EXPECT_EQ(sheet.Find(1500, 4), nullptr);
  EXPECT_EQ(sheet.Find(1600, 4), nullptr);
  ASSERT_NE(sheet.Find(2501, 4), nullptr);
  EXPECT_EQ(sheet.Find(2501, 4)->text, Label(2501, 4));
  const std::size_t templateCells = ReadWorkbookCells(TemplatePathUtf8).sheets.at(0).cells.size();
  // Of the 60000 positions four get no label, and the template text at row 2500 remains as one
  // extra cell, so 59997 are added to the template's count.
  EXPECT_EQ(sheet.cells.size(), templateCells + 1 + ManyRows * 20 - 4);
}

}  // namespace

namespace {

// A byte of Windows-1251 text is the same character in a cell as in the data layer, whatever
// the office's own converter would make of it (0x98 has no character of its own).
TEST_F(OfficeTest, EveryByteReachesTheCellAsTheDataLayerReadsIt) {
  const auto book = NewBook();
  // The brackets give each byte a neighbour on both sides, so a space, a digit or a control
  // character is part of a longer text and is not read as a value or trimmed away at the end.
  const auto textOf = [](int byte) { return std::string("<") + static_cast<char>(byte) + ">"; };
  // Lays the 256 bytes out as 16 rows of 16 columns from B6. Byte 0x98 is 152, so it goes to row 6
  // + 9 = 15, column 2 + 8 = 10, where the last check looks for it.
  for (int byte = 0; byte < 256; ++byte) book->WriteCell(6 + byte / 16, 2 + byte % 16, textOf(byte));
  book->Flush();
  const WorkbookCells cells = ReadBookCells(*book);
  const WorkbookSheet& sheet = cells.sheets.at(0);
  for (int byte = 0; byte < 256; ++byte) {
    const WorkbookCell* cell = sheet.Find(6 + byte / 16, 2 + byte % 16);
    ASSERT_NE(cell, nullptr) << "byte " << byte;
    // A carriage return is a line break to the office, which keeps line breaks as LF.
    const std::string expected = byte == '\r' ? "<\n>" : Utf8FromCp1251(textOf(byte));
    EXPECT_EQ(cell->text, expected) << "byte " << byte;
  }
  const WorkbookCell* unassigned = sheet.Find(6 + 0x98 / 16, 2 + 0x98 % 16);
  ASSERT_NE(unassigned, nullptr);
  EXPECT_EQ(unassigned->text, "<\xC2\x98>") << "0x98 is U+0098";
}

}  // namespace
