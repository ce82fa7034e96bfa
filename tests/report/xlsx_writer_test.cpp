// The office-free .xlsx writer: what each written value becomes once LibreOffice opens the
// stored file, that the template around the rows is kept, and the writer's refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DateText.h"
#include "Encoding.h"
#include "LibreOffice.h"
#include "Spreadsheet.h"
#include "TestDatabase.h"
#include "XlsxSpreadsheet.h"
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

std::vector<CellCase> Cases() {
  return {
      {"whole number", std::string("42"), Kind::Number, "", 42},
      {"negative", std::string("-15"), Kind::Number, "", -15},
      {"decimal with the locale's comma", std::string("3,25"), Kind::Number, "", 3.25},
      {"running number", 7LL, Kind::Number, "", 7},
      {"large running number", 123456789012LL, Kind::Number, "", 123456789012.0},
      {"short date", std::string("05.01.2026"), Kind::Date, "", 46027},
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
    SetSpreadsheetFactory([] { return MakeLibreOfficeApp(); });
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
      EXPECT_EQ(cell->text, "05.01.2026");
      EXPECT_EQ(cell->numberFormat, "DD\\.MM\\.YYYY");
    }
    if (c.kind == Kind::Number) {
      EXPECT_EQ(cell->numberFormat, "Standard");  // LibreOffice's name of General
    }
  }
  ASSERT_TRUE(sheet->Find(5, 2));
  EXPECT_EQ(sheet->Find(5, 2)->text, "over the heading");
  EXPECT_TRUE(sheet->Find(5, 3)) << "the template's other headings stay";
  EXPECT_FALSE(sheet->Find(3, 2));
}

}  // namespace
