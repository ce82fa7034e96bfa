// The office-free .xlsx writer: what each written value becomes once LibreOffice opens the
// stored file, that the template around the rows is kept, and the writer's refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DateText.h"
#include "Encoding.h"
#include "LibreOffice.h"
#include "Spreadsheet.h"
#include "TestDatabase.h"
#include "XlsxSpreadsheet.h"
#include "WorkbookParts.h"
#include "ZipPackage.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = LPU_BINARY_DIR "/bin";
const std::string kTemplateXlsx = kBin + "/Отчёт ЛПУ.xlsx";

enum class Kind { Text, Number, Date, Empty };

// A value written at a cell, and what a reader must find there. Expected values are spelled
// out here, not worked out with the writer's own classification.
struct CellCase {
  const char* what;
  CellValue written;
  Kind kind;
  std::string text;  // UTF-8, for Text
  double number = 0; // for Number and Date
};

std::string Repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::vector<CellCase> Cases() {
  return {
      {"whole number", std::string("42"), Kind::Number, "", 42},
      {"negative", std::string("-15"), Kind::Number, "", -15},
      {"decimal with the locale's comma", std::string("3,25"), Kind::Number, "", 3.25},
      {"running number", 7LL, Kind::Number, "", 7},
      {"large running number", 123456789012LL, Kind::Number, "", 123456789012.0},
      {"short date", std::string("05.01.2026"), Kind::Date, "05.01.2026", 46027},
      {"a day, the first that is a date cell", CellDate{61}, Kind::Date, "01.03.1900", 61},
      {"a day, the last there is", CellDate{EncodeDate(9999, 12, 31)}, Kind::Date, "31.12.9999", 2958465},
      {"a day the 1900 date system shifts", CellDate{60}, Kind::Text, "28.02.1900"},
      {"a day, day zero", CellDate{0}, Kind::Text, "30.12.1899"},
      {"a text past the cell limit", Cp1251FromUtf8(Repeated("ж", 40000)), Kind::Text, Repeated("ж", 32766) + "…"},
      {"a text at the cell limit", Cp1251FromUtf8(Repeated("ж", 32767)), Kind::Text, Repeated("ж", 32767)},
      {"an escape of an escape", std::string("_x005F_x0041_"), Kind::Text, "_x005F_x0041_"},
      {"leading zero", std::string("007"), Kind::Text, "007"},
      {"sixteen digits", std::string("1234567890123456"), Kind::Text, "1234567890123456"},
      {"the other separator", std::string("3.25"), Kind::Text, "3.25"},
      {"formula", std::string("=1+2"), Kind::Text, "=1+2"},
      {"markup", std::string("<a href=\"x\">&amp; 'q'</a>"), Kind::Text, "<a href=\"x\">&amp; 'q'</a>"},
      {"cyrillic", std::string("\xC8\xE2\xE0\xED\xEE\xE2 \xB8\xA8"), Kind::Text, "Иванов ёЁ"},
      {"blanks at both ends", std::string("  two  "), Kind::Text, "  two  "},
      {"line break", std::string("one\ntwo"), Kind::Text, "one\ntwo"},
      {"looks like an escape", std::string("_x0041_"), Kind::Text, "_x0041_"},
      {"control characters", std::string("a\x01\x1F\x0B" "b\rc\td"), Kind::Text, "a\x01\x1F\x0B" "b\rc\td"},
      {"empty", std::string(""), Kind::Empty, ""},
  };
}

WorkstationFormats Russian() { return {DateOrder::DMY, '.', true, true, ':', ','}; }

class XlsxWriter : public ::testing::Test {
 protected:
  void SetUp() override { SetWorkstationFormats(Russian()); }
  void TearDown() override {
    ExcelBook.reset();
    ExcelApp.reset();
    SetSheetRowLimit({});
    SetSpreadsheetFactory([] { return PrepareLibreOfficeApp(); });
  }
  lpu_test::TempDir dir_;
};

TEST_F(XlsxWriter, EachValueReadsBackAsItsKind) {
  const auto app = MakeXlsxSpreadsheetApp();
  const auto book = app->NewWorkbookFromTemplate(kTemplateXlsx);
  book->ActivateSheet(Cp1251FromUtf8("Доп исследования"));
  // The template's period cell, emptied; a heading cell, written over.
  book->WriteCell(3, 2, std::string(""));
  book->WriteCell(5, 2, std::string("over the heading"));
  const std::vector<CellCase> cases = Cases();
  for (std::size_t i = 0; i < cases.size(); ++i) book->WriteCell(6 + static_cast<int>(i), 3, cases[i].written);
  book->ActivateSheet(Cp1251FromUtf8("Принятые"));
  const std::string stored = dir_.File("cells.xlsx");
  book->StoreAs(stored);

  const WorkbookCells cells = ReadWorkbookCells(stored);
  const WorkbookSheet* sheet = cells.Sheet("Доп исследования");
  ASSERT_TRUE(sheet);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CellCase& c = cases[i];
    SCOPED_TRACE(c.what);
    const WorkbookCell* cell = sheet->Find(6 + static_cast<int>(i), 3);
    if (c.kind == Kind::Empty) {
      EXPECT_FALSE(cell);
      continue;
    }
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->isText, c.kind == Kind::Text);
    if (c.kind == Kind::Text) {
      EXPECT_EQ(cell->text, c.text);
    } else {
      EXPECT_DOUBLE_EQ(cell->number, c.number);
    }
    if (c.kind == Kind::Date) {
      EXPECT_EQ(cell->text, c.text);
      EXPECT_EQ(cell->numberFormat, "DD.MM.YYYY");
    }
    if (c.kind == Kind::Number) {
      // LibreOffice's names of General: "General" once a chart of the workbook has named it so.
      EXPECT_THAT(cell->numberFormat, testing::AnyOf("Standard", "General"));
    }
  }
  ASSERT_TRUE(sheet->Find(5, 2));
  EXPECT_EQ(sheet->Find(5, 2)->text, "over the heading");
  EXPECT_TRUE(sheet->Find(5, 3)) << "the template's other headings stay";
  EXPECT_FALSE(sheet->Find(3, 2));
}

// ---- the template around the rows ---------------------------------------------------------

std::string PartOf(const std::vector<xlsx::PackagePart>& parts, const std::string& name) {
  for (const auto& part : parts)
    if (part.name == name) return part.data;
  ADD_FAILURE() << "no part " << name;
  return {};
}

void Replace(std::string& text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  ASSERT_NE(at, std::string::npos) << what;
  text.replace(at, what.size(), with);
}

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t start = text.find(from);
  const std::size_t end = text.find(to, start);
  if (start == std::string::npos || end == std::string::npos) return "(missing)";
  return text.substr(start, end + to.size() - start);
}

// How many cell formats the shipped template's .xlsx form has: the richer template's own date
// format comes after them.
int TemplateCellFormats() {
  const std::string styles = PartOf(xlsx::ReadPackage(kTemplateXlsx), "xl/styles.xml");
  const std::size_t at = styles.find("<cellXfs count=\"");
  return at == std::string::npos ? -1 : std::atoi(styles.c_str() + at + 16);
}

// The shipped template's .xlsx form with what an institution's template may add: a merged
// title, a footer row below the data area, a date format of its own on one cell, and the
// content type of an .xltx.
void MakeRicherTemplate(const std::string& path) {
  std::vector<xlsx::PackagePart> parts = xlsx::ReadPackage(kTemplateXlsx);
  const int formats = TemplateCellFormats();
  ASSERT_GT(formats, 0);
  const std::string dateStyle = std::to_string(formats);
  for (auto& part : parts) {
    if (part.name == "xl/worksheets/sheet1.xml") {
      Replace(part.data, "</sheetData>",
              "<row r=\"7\"><c r=\"E7\" s=\"" + dateStyle + "\"/></row>"
              "<row r=\"9\" ht=\"30\" customHeight=\"true\"><c r=\"B9\" t=\"inlineStr\"><is><t>template footer text</t></is></c>"
              "<c r=\"D9\" s=\"3\"/><c r=\"H9\" t=\"inlineStr\"><is><t>kept</t></is></c></row>"
              "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"B1:F1\"/></mergeCells>");
    } else if (part.name == "xl/worksheets/sheet3.xml") {
      const std::size_t start = part.data.find("<sheetData>");
      const std::size_t end = part.data.find("</sheetData>");
      ASSERT_TRUE(start != std::string::npos && end != std::string::npos);
      part.data.replace(start, end + 12 - start, "<sheetData/>");  // a sheet without rows
    } else if (part.name == "xl/styles.xml") {
      Replace(part.data, "<cellXfs count=\"" + dateStyle + "\">", "<cellXfs count=\"" + std::to_string(formats + 1) + "\">");
      Replace(part.data, "</cellXfs>",
              "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"true\"/></cellXfs>");
    } else if (part.name == "[Content_Types].xml") {
      Replace(part.data, "spreadsheetml.sheet.main+xml", "spreadsheetml.template.main+xml");
    }
  }
  xlsx::PackageWriter writer(path);
  for (const auto& part : parts) writer.Add(part.name, part.data);
  writer.Close();
}

TEST_F(XlsxWriter, KeepsTheTemplateAroundTheRows) {
  const std::string templatePath = dir_.File("richer.xltx");
  ASSERT_NO_FATAL_FAILURE(MakeRicherTemplate(templatePath));
  const auto book = MakeXlsxSpreadsheetApp()->NewWorkbookFromTemplate(templatePath);
  book->ActivateSheet(Cp1251FromUtf8("Принятые"));
  book->WriteCell(3, 2, std::string("period"));
  for (int row = 6; row <= 10; ++row) {
    book->WriteCell(row, 2, std::string("10.03.2026"));
    book->WriteCell(row, 3, static_cast<long long>(row));
  }
  book->WriteCell(7, 5, std::string("11.03.2026"));  // the cell with a date format of its own
  book->ActivateSheet(Cp1251FromUtf8("Лаборатория"));
  book->WriteCell(2, 2, std::string("on a sheet without rows"));
  book->ActivateSheet(Cp1251FromUtf8("Доп исследования"));
  const std::string stored = dir_.File("richer.xlsx");
  book->StoreAs(stored);

  const std::vector<xlsx::PackagePart> before = xlsx::ReadPackage(templatePath);
  const std::vector<xlsx::PackagePart> after = xlsx::ReadPackage(stored);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].name, before[i].name) << "the parts and their order";
  const std::string sheet = PartOf(after, "xl/worksheets/sheet1.xml");
  const std::string original = PartOf(before, "xl/worksheets/sheet1.xml");
  // Everything after the rows (merged cells, print settings, header and footer), the
  // columns and the sheet's format stay byte for byte.
  EXPECT_EQ(sheet.substr(sheet.find("</sheetData>")), original.substr(original.find("</sheetData>")));
  EXPECT_EQ(Between(sheet, "<cols>", "</cols>"), Between(original, "<cols>", "</cols>"));
  EXPECT_EQ(Between(sheet, "<sheetFormatPr", ">"), Between(original, "<sheetFormatPr", ">"));
  // The template's rows keep their own attributes; written cells go in among their cells.
  EXPECT_NE(sheet.find(Between(original, "<row r=\"5\"", "</row>")), std::string::npos) << "the heading row";
  EXPECT_NE(sheet.find("<row r=\"9\" ht=\"30\" customHeight=\"true\"><c r=\"B9\""), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"D9\" s=\"3\"/><c r=\"H9\" t=\"inlineStr\"><is><t>kept</t></is></c></row>"), std::string::npos);
  EXPECT_EQ(sheet.find("template footer text"), std::string::npos) << "a written cell replaces the template's";
  EXPECT_NE(sheet.find("<c r=\"E7\" s=\"" + std::to_string(TemplateCellFormats()) + "\"><v>46092</v></c>"), std::string::npos) << "the template's date format is kept";
  EXPECT_NE(sheet.find("<dimension ref=\"B1:U10\"/>"), std::string::npos);
  // The sheet made active last is the active one; an .xltx becomes a workbook.
  EXPECT_NE(PartOf(after, "xl/workbook.xml").find("activeTab=\"1\""), std::string::npos);
  EXPECT_NE(sheet.find("tabSelected=\"false\""), std::string::npos);
  EXPECT_NE(PartOf(after, "xl/worksheets/sheet2.xml").find("tabSelected=\"true\""), std::string::npos);
  const std::string types = PartOf(after, "[Content_Types].xml");
  EXPECT_EQ(types.find("template.main+xml"), std::string::npos);
  EXPECT_NE(types.find("spreadsheetml.sheet.main+xml"), std::string::npos);

  // And LibreOffice reads it so.
  const WorkbookCells cells = ReadWorkbookCells(stored);
  ASSERT_EQ(cells.sheets.size(), 4u);
  EXPECT_EQ(cells.sheets[0].name, "Принятые");
  EXPECT_EQ(cells.sheets[1].name, "Доп исследования");
  EXPECT_EQ(cells.sheets[2].name, "Лаборатория");
  EXPECT_EQ(cells.sheets[3].name, "Сводка");
  const WorkbookSheet& first = cells.sheets[0];
  ASSERT_TRUE(first.Find(9, 2) && first.Find(9, 8) && first.Find(7, 5) && first.Find(10, 3) && first.Find(1, 2));
  EXPECT_DOUBLE_EQ(first.Find(9, 2)->number, 46091);
  EXPECT_EQ(first.Find(9, 8)->text, "kept");
  EXPECT_DOUBLE_EQ(first.Find(7, 5)->number, 46092);
  EXPECT_DOUBLE_EQ(first.Find(10, 3)->number, 10);
  EXPECT_EQ(first.Find(1, 2)->text, "Пациенты стационара за период");
  ASSERT_TRUE(cells.sheets[2].Find(2, 2));
  EXPECT_EQ(cells.sheets[2].Find(2, 2)->text, "on a sheet without rows");
  EXPECT_EQ(cells.sheets[2].cells.size(), 1u);
}

// A template of the shipped one's parts, changed by `edit` (part name, its text).
void MakeTemplate(const std::string& path, const std::function<void(const std::string&, std::string&)>& edit) {
  std::vector<xlsx::PackagePart> parts = xlsx::ReadPackage(kTemplateXlsx);
  for (auto& part : parts) edit(part.name, part.data);
  xlsx::PackageWriter writer(path);
  for (const auto& part : parts) writer.Add(part.name, part.data);
  writer.Close();
}

std::string StoredPart(const std::string& stored, const std::string& name) { return PartOf(xlsx::ReadPackage(stored), name); }

// The template's formulas are worked out again when the file opens (their stored results are
// the empty template's), a row's spans do not hide the written cells, and the file says it
// was made now.
TEST_F(XlsxWriter, FormulasSpansAndDatesOfTheFileFollowTheWrittenCells) {
  const std::string withFormula = dir_.File("formula.xlsx");
  MakeTemplate(withFormula, [](const std::string& name, std::string& xml) {
    if (name == "xl/worksheets/sheet3.xml") {
      Replace(xml, "</sheetData>", "<row r=\"40\" spans=\"2:3\"><c r=\"B40\"><f>SUM(B5:B39)</f><v>0</v></c>"
                                   "<c r=\"C40\" t=\"inlineStr\"><is><t>total</t></is></c></row></sheetData>");
    } else if (name == "docProps/core.xml") {
      Replace(xml, "</cp:coreProperties>",
              "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2001-02-03T04:05:06Z</dcterms:created></cp:coreProperties>");
    }
  });
  const std::string before = xlsx::W3cdtfNow();
  const auto book = MakeXlsxSpreadsheetApp()->NewWorkbookFromTemplate(withFormula);
  book->ActivateSheet(Cp1251FromUtf8("Лаборатория"));
  book->WriteCell(40, 5, 7LL);  // past the row's spans
  book->WriteCell(5, 2, 5LL);
  const std::string stored = dir_.File("formula-filled.xlsx");
  book->StoreAs(stored);
  const std::string after = xlsx::W3cdtfNow();

  const std::string workbook = StoredPart(stored, "xl/workbook.xml");
  EXPECT_NE(Between(workbook, "<calcPr", ">").find("fullCalcOnLoad=\"1\""), std::string::npos) << workbook;
  const std::string sheet = StoredPart(stored, "xl/worksheets/sheet3.xml");
  EXPECT_NE(sheet.find("<row r=\"40\"><c r=\"B40\"><f>SUM(B5:B39)</f>"), std::string::npos) << "the spans go";
  const std::string core = StoredPart(stored, "docProps/core.xml");
  for (const char* element : {"created", "modified"}) {
    SCOPED_TRACE(element);
    const std::string text = Between(core, std::string("<dcterms:") + element, std::string("</dcterms:") + element);
    const std::size_t start = text.find('>') + 1;
    const std::string time = text.substr(start, text.find('<', start) - start);
    EXPECT_TRUE(time >= before && time <= after) << core;
    EXPECT_NE(text.find("xsi:type=\"dcterms:W3CDTF\""), std::string::npos) << core;
  }
  EXPECT_EQ(core.find("2001-02-03"), std::string::npos);
  // LibreOffice reads the row whole. (It keeps a formula's stored result on loading a file its
  // own application name is in; the flag is for the applications that follow it.)
  const WorkbookCells cells = ReadWorkbookCells(stored);
  const WorkbookSheet* lab = cells.Sheet("Лаборатория");
  ASSERT_TRUE(lab && lab->Find(40, 2) && lab->Find(40, 5));
  EXPECT_DOUBLE_EQ(lab->Find(40, 5)->number, 7);

  // Without a formula the calculation settings stay; spans that hold the written cells stay.
  const std::string plain = dir_.File("plain.xlsx");
  MakeTemplate(plain, [](const std::string& name, std::string& xml) {
    if (name == "xl/worksheets/sheet3.xml")
      Replace(xml, "</sheetData>", "<row r=\"40\" spans=\"2:6\"><c r=\"B40\" t=\"inlineStr\"><is><t>x</t></is></c></row></sheetData>");
    if (name == "xl/workbook.xml") {
      const std::size_t start = xml.find("<calcPr");
      ASSERT_NE(start, std::string::npos);
      xml.erase(start, xml.find("/>", start) + 2 - start);
    }
  });
  const auto plainBook = MakeXlsxSpreadsheetApp()->NewWorkbookFromTemplate(plain);
  plainBook->ActivateSheet(Cp1251FromUtf8("Лаборатория"));
  plainBook->WriteCell(40, 5, 7LL);
  const std::string plainStored = dir_.File("plain-filled.xlsx");
  plainBook->StoreAs(plainStored);
  EXPECT_EQ(StoredPart(plainStored, "xl/workbook.xml").find("calcPr"), std::string::npos);
  EXPECT_NE(StoredPart(plainStored, "xl/worksheets/sheet3.xml").find("<row r=\"40\" spans=\"2:6\">"), std::string::npos);

  // A formula where the workbook has no calculation settings: they are added in their place.
  const std::string noCalc = dir_.File("no-calc.xlsx");
  MakeTemplate(noCalc, [](const std::string& name, std::string& xml) {
    if (name == "xl/worksheets/sheet1.xml")
      Replace(xml, "</sheetData>", "<row r=\"50\"><c r=\"B50\"><f>1+1</f><v>2</v></c></row></sheetData>");
    if (name == "xl/workbook.xml") {
      const std::size_t start = xml.find("<calcPr");
      ASSERT_NE(start, std::string::npos);
      xml.erase(start, xml.find("/>", start) + 2 - start);
    }
  });
  const auto noCalcBook = MakeXlsxSpreadsheetApp()->NewWorkbookFromTemplate(noCalc);
  const std::string noCalcStored = dir_.File("no-calc-filled.xlsx");
  noCalcBook->StoreAs(noCalcStored);
  EXPECT_NE(StoredPart(noCalcStored, "xl/workbook.xml").find("</sheets><calcPr fullCalcOnLoad=\"1\"/><extLst>"),
            std::string::npos)
      << StoredPart(noCalcStored, "xl/workbook.xml");
  EXPECT_NO_THROW(ReadWorkbookCells(noCalcStored));
}

// A text that reads as the spreadsheet's escape of a character keeps its underscore escaped, so
// that it reads back as written (LibreOffice reads either form the same, so the XML is what
// tells); the last row and column of a sheet are written where they are.
TEST_F(XlsxWriter, EscapesLookalikeEscapesAndReachesTheLastCell) {
  const auto book = MakeXlsxSpreadsheetApp()->NewWorkbookFromTemplate(kTemplateXlsx);
  book->ActivateSheet(Cp1251FromUtf8("Принятые"));
  book->WriteCell(6, 2, std::string("_x0041_"));
  book->WriteCell(6, 3, std::string("_x005F_x0041_"));
  book->WriteCell(6, 4, std::string("a_x00e9_b _x12_ _xZZZZ_"));
  book->WriteCell(6, 5, std::string("[_x1_][_x123_][_x00411_][_x_][_x4_]"));
  book->WriteCell(1048576, 16384, std::string("the last cell"));
  const std::string stored = dir_.File("escapes.xlsx");
  book->StoreAs(stored);
  const std::string sheet = StoredPart(stored, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<c r=\"B6\" t=\"inlineStr\"><is><t>_x005F_x0041_</t></is></c>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<c r=\"C6\" t=\"inlineStr\"><is><t>_x005F_x005F_x005F_x0041_</t></is></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"D6\" t=\"inlineStr\"><is><t>a_x005F_x00e9_b _x005F_x12_ _xZZZZ_</t></is></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<t>[_x005F_x1_][_x005F_x123_][_x00411_][_x_][_x005F_x4_]</t>"), std::string::npos);
  EXPECT_NE(sheet.find("<row r=\"1048576\"><c r=\"XFD1048576\" t=\"inlineStr\"><is><t>the last cell</t></is></c></row>"),
            std::string::npos);
  EXPECT_NE(sheet.find("<dimension ref=\"B1:XFD1048576\"/>"), std::string::npos);
  // And LibreOffice reads the escapes back as written (its sheets end at column 1024).
  const WorkbookCells cells = ReadWorkbookCells(stored);
  const WorkbookSheet* first = cells.Sheet("Принятые");
  ASSERT_TRUE(first && first->Find(6, 2) && first->Find(6, 3) && first->Find(6, 4));
  EXPECT_EQ(first->Find(6, 2)->text, "_x0041_");
  EXPECT_EQ(first->Find(6, 3)->text, "_x005F_x0041_");
  EXPECT_EQ(first->Find(6, 4)->text, "a_x00e9_b _x12_ _xZZZZ_");
  EXPECT_EQ(first->Find(6, 5)->text, "[_x1_][_x123_][_x00411_][_x_][_x4_]");
}

// ---- refusals ----------------------------------------------------------------------------

TEST_F(XlsxWriter, RefusesWhatItCannotDo) {
  const auto app = MakeXlsxSpreadsheetApp();
  EXPECT_THROW(app->Show(), ESpreadsheetError);
  const auto book = app->NewWorkbookFromTemplate(kTemplateXlsx);
  EXPECT_THROW(book->ActivateSheet(Cp1251FromUtf8("Нет такого")), ESpreadsheetError);
  book->ActivateSheet(Cp1251FromUtf8("Принятые"));
  struct Refused {
    const char* what;
    int row, column;
  };
  for (const Refused& r : {Refused{"row 0", 0, 2}, Refused{"column 0", 6, 0}, Refused{"past the last row", 1048577, 2},
                           Refused{"past the last column", 6, 16385}}) {
    EXPECT_THROW(book->WriteCell(r.row, r.column, std::string("x")), ESpreadsheetError) << r.what;
  }
  // Rows may come back within the last 64 rows; a row that has gone out is refused.
  book->WriteCell(7, 2, std::string("x"));
  book->WriteCell(70, 2, std::string("x"));
  book->WriteCell(6, 2, std::string("x"));
  book->WriteCell(71, 2, std::string("x"));
  EXPECT_THROW(book->WriteCell(6, 3, std::string("x")), ESpreadsheetError) << "a row that has gone out";
  for (const char* other : {"report.ods", "report.xls", "report.XLS", "report", "report.xlsx.tmp"}) {
    EXPECT_THROW(book->StoreAs(dir_.File(other)), ESpreadsheetError) << other;
    EXPECT_FALSE(fs::exists(dir_.File(other))) << other;
  }
  EXPECT_THROW(book->StoreAs(dir_.File("no such folder/report.xlsx")), ESpreadsheetError);
  app->Quit();  // nothing to end: the workbook stays usable
  book->StoreAs(dir_.File("report.XLSX"));
  book->StoreAs(dir_.File("again.xlsx"));
  book->StoreAs(dir_.File("again.xlsx"));  // over a file that is there
  EXPECT_THROW(book->WriteCell(8, 2, std::string("x")), ESpreadsheetError) << "after the store";
  EXPECT_EQ(xlsx::ReadPackage(dir_.File("again.xlsx")).size(), xlsx::ReadPackage(kTemplateXlsx).size());
  // Nothing but the two workbooks is left in the folder.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_.Path())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"again.xlsx", "report.XLSX"}));

  const std::string notAPackage = dir_.File("text.xlsx");
  std::ofstream(notAPackage) << "not a zip";
  EXPECT_THROW(app->NewWorkbookFromTemplate(notAPackage), ESpreadsheetError);
  EXPECT_THROW(app->NewWorkbookFromTemplate(dir_.File("missing.xlsx")), ESpreadsheetError);
}

// A stand-in row limit through the spreadsheet layer that the fillers write to.
TEST_F(XlsxWriter, RefusesARowPastTheDestinationsLimit) {
  SetSpreadsheetFactory([] { return MakeXlsxSpreadsheetApp(); });
  StartSpreadsheet();
  NewWorkbookFromTemplate(kTemplateXlsx);
  SetSheetRowLimit({8, ".xlsx"});
  const std::string sheet = Cp1251FromUtf8("Принятые");
  ActivateSheet(sheet);
  for (int row = 6; row <= 8; ++row) WriteCell(row, 2, std::string("row"));
  try {
    WriteCell(9, 2, std::string("row"));
    ADD_FAILURE() << "row 9 was taken";
  } catch (const ESheetRowLimit& e) {
    EXPECT_EQ(e.Sheet(), sheet);
    EXPECT_EQ(e.Row(), 9);
    EXPECT_EQ(e.LastRow(), 8);
  }
  const std::string stored = dir_.File("limited.xlsx");
  ExcelBook->StoreAs(stored);
  const std::string xml = PartOf(xlsx::ReadPackage(stored), "xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find("<row r=\"8\">"), std::string::npos);
  EXPECT_EQ(xml.find("<row r=\"9\""), std::string::npos);
}

}  // namespace
