// One report through both writers, LibreOffice's and the office-free one: the same cells
// (value, type, number format), the same sheets in the same order, the same column widths and
// merged cells, and the office-free file opens in LibreOffice and reads back those cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DMod.h"
#include "HostileFixture.h"
#include "DateText.h"
#include "Globals.h"
#include "LibreOffice.h"
#include "RecordingSpreadsheet.h"
#include "ReportRun.h"
#include "SheetFillers.h"
#include "TestDatabase.h"
#include "XlsxSpreadsheet.h"
#include "XmlScan.h"
#include "ZipPackage.h"

namespace {

// LPU_BINARY_DIR has to be a string literal, as it is joined to "/bin" at compile time. The demo
// maker is run from this directory, and TemplatePath is given it for the report.
const std::string kBin = LPU_BINARY_DIR "/bin";

// Reads year, month and day in that order, so "2026-03-10" gives EncodeDate(2026, 3, 10). %d takes
// a leading zero as decimal, so "08" is 8. The result of sscanf is not looked at: pass constants
// of this form only.
TDate DayOf(const char* iso) {
  int year = 0, month = 0, day = 0;
  std::sscanf(iso, "%d-%d-%d", &year, &month, &day);
  return EncodeDate(year, month, day);
}

// What a package says about its sheets' layout, read straight from its parts.
struct SheetLayout {
  std::string name;
  std::vector<std::string> columns;  // "min-max:width" of each <col>
  std::vector<std::string> merged;   // each <mergeCell ref>
};

// Appends to the layout in document order, so the order of the elements counts when two layouts
// are compared. It keeps a reference: the layout must outlive the scan.
class LayoutScan final : public xlsx::XmlVisitor {
 public:
  explicit LayoutScan(SheetLayout& layout) : layout_(layout) {}
  void Start(const xlsx::XmlTag& tag) override {
    // A col element with min 2, max 4 and width 12.5 becomes "2-4:12.5". The width stays text, so
    // "12.5" and "12.50" count as different, and so do equal widths split into other column
    // ranges.
    if (tag.name == "col")
      layout_.columns.push_back(std::string(tag.Attribute("min")) + "-" + std::string(tag.Attribute("max")) + ":" +
                                std::string(tag.Attribute("width")));
    if (tag.name == "mergeCell") layout_.merged.emplace_back(tag.Attribute("ref"));
  }
  void End(const xlsx::XmlTag&, const xlsx::XmlTag&) override {}

 private:
  SheetLayout& layout_;
};

// One visitor for two parts: the workbook gives the sheets with their relationship ids, the
// relationships part gives the target of each id. LayoutOf runs both through the same object and
// then joins them.
class WorkbookScan final : public xlsx::XmlVisitor {
 public:
  void Start(const xlsx::XmlTag& tag) override {
    // The id is asked for by namespace, because the prefix in front of it is the generating tool's
    // choice.
    if (tag.name == "sheet") sheets.emplace_back(tag.Attribute("name"), tag.Attribute(xlsx::DocumentRelationshipsNs, "id"));
    if (tag.name == "Relationship") targets[std::string(tag.Attribute("Id"))] = tag.Attribute("Target");
  }
  void End(const xlsx::XmlTag&, const xlsx::XmlTag&) override {}
  // A vector, because the order of the sheets is part of what is compared; the targets are only
  // looked up by id.
  std::vector<std::pair<std::string, std::string>> sheets;
  std::map<std::string, std::string> targets;
};

// Also checks that every XML part is well-formed (the zip's checksums are checked on reading).
std::vector<SheetLayout> LayoutOf(const std::string& path) {
  const std::vector<xlsx::PackagePart> parts = xlsx::ReadPackage(path);
  std::map<std::string, const std::string*> byName;
  for (const auto& part : parts) {
    // The map points into parts, which must stay alive and unchanged for as long as byName is
    // used.
    byName[part.name] = &part.data;
    if (part.name.ends_with(".xml") || part.name.ends_with(".rels")) {
      xlsx::XmlVisitor* none = nullptr;
      // Does nothing with the tags: the scan is run only to see whether it throws.
      struct Nothing final : xlsx::XmlVisitor {
        void Start(const xlsx::XmlTag&) override {}
        void End(const xlsx::XmlTag&, const xlsx::XmlTag&) override {}
      } nothing;
      none = &nothing;
      EXPECT_NO_THROW(xlsx::ScanXml(part.data, part.name, *none)) << path << ": " << part.name;
    }
  }
  WorkbookScan workbook;
  EXPECT_TRUE(byName.count("xl/workbook.xml") && byName.count("xl/_rels/workbook.xml.rels")) << path;
  // A fatal assertion cannot be used in a function that returns a value, hence the EXPECT above
  // and this return. Without it, byName[...] would insert a null pointer for the absent part and
  // the scan would dereference it.
  if (!byName.count("xl/workbook.xml") || !byName.count("xl/_rels/workbook.xml.rels")) return {};
  xlsx::ScanXml(*byName["xl/workbook.xml"], "workbook", workbook);
  xlsx::ScanXml(*byName["xl/_rels/workbook.xml.rels"], "rels", workbook);
  std::vector<SheetLayout> layouts;
  for (const auto& [name, id] : workbook.sheets) {
    SheetLayout layout{name, {}, {}};
    const std::string target = workbook.targets[id];
    // A target with a leading slash counts from the package root, any other from the workbook's
    // folder: "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both give
    // "xl/worksheets/sheet1.xml".
    const std::string part = target.starts_with("/") ? target.substr(1) : "xl/" + target;
    EXPECT_TRUE(byName.count(part)) << path << ": " << part;
    // A sheet whose part is absent still gets a layout, with empty lists, so that later sheets
    // keep their positions.
    if (byName.count(part)) {
      LayoutScan scan(layout);
      xlsx::ScanXml(*byName[part], part, scan);
    }
    layouts.push_back(std::move(layout));
  }
  return layouts;
}

void ExpectSameLayout(const std::string& actualPath, const std::string& expectedPath) {
  const std::vector<SheetLayout> actual = LayoutOf(actualPath);
  const std::vector<SheetLayout> expected = LayoutOf(expectedPath);
  // Fatal, because the loop indexes both lists by the expected size. It leaves this function only;
  // the test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].name, expected[i].name);
    EXPECT_EQ(actual[i].columns, expected[i].columns) << expected[i].name;
    EXPECT_EQ(actual[i].merged, expected[i].merged) << expected[i].name;
  }
}

// Surplus cells on either side are in both counts, so differing is 0 only when the sheets match in
// length too.
struct CellCount {
  std::size_t compared = 0, differing = 0;
};

// Cell by cell; the first 20 differences of a sheet are reported.
CellCount ExpectSameCells(const WorkbookCells& actual, const WorkbookCells& expected) {
  CellCount count;
  EXPECT_EQ(actual.sheets.size(), expected.sheets.size());
  // Sheets are paired by position, so with unequal numbers none is compared and both counts stay
  // 0.
  if (actual.sheets.size() != expected.sheets.size()) return count;
  for (std::size_t s = 0; s < expected.sheets.size(); ++s) {
    const WorkbookSheet& a = actual.sheets[s];
    const WorkbookSheet& e = expected.sheets[s];
    EXPECT_EQ(a.name, e.name);
    EXPECT_EQ(a.cells.size(), e.cells.size()) << e.name;
    // With 100 cells against 97, 100 count as compared and 3 as differing at once; the loop then
    // goes through the 97 pairs.
    count.compared += std::max(a.cells.size(), e.cells.size());
    count.differing += std::max(a.cells.size(), e.cells.size()) - std::min(a.cells.size(), e.cells.size());
    std::size_t differing = 0;
    // Pairs by position in the list, not by address: one cell absent in the middle shifts all that
    // follow, and each later pair may then differ.
    for (std::size_t c = 0; c < std::min(a.cells.size(), e.cells.size()); ++c) {
      const WorkbookCell& x = a.cells[c];
      const WorkbookCell& y = e.cells[c];
      // Numbers must be equal exactly, without a tolerance.
      const bool same = x.row == y.row && x.column == y.column && x.isText == y.isText && x.text == y.text &&
                        x.number == y.number && x.numberFormat == y.numberFormat;
      if (same) continue;
      ++count.differing;
      // The total is raised before this check, so the 21st and later differences are still
      // counted, just not printed.
      if (++differing > 20) continue;
      ADD_FAILURE() << e.name << ": cell " << c << " is (" << x.row << ", " << x.column << ") "
                    << (x.isText ? "text " : "number ") << x.text << " [" << x.numberFormat << "], the office has ("
                    << y.row << ", " << y.column << ") " << (y.isText ? "text " : "number ") << y.text << " ["
                    << y.numberFormat << "]";
    }
  }
  return count;
}

// Paths of the database files, in the order in which StoreReport hands them to the three
// connections.
struct Databases {
  std::string main, second, lab;
};

// The databases are built once for the suite, while the formats, the period and the spreadsheet
// globals are set and cleared around each test.
class BothWriters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new lpu_test::TempDir;
    lpu_test::MakeDatabase(dir_->File("main.fdb"), {"data/schema/clinical.sql", "tests/fixtures/clinic_main.sql"});
    lpu_test::MakeDatabase(dir_->File("second.fdb"), {"data/schema/clinical.sql", "tests/fixtures/clinic_second.sql"});
    lpu_test::MakeDatabase(dir_->File("lab.fdb"), {"data/schema/laboratory.sql", "tests/fixtures/laboratory_tests.sql"});
    // The seed and the last day are fixed, so the set does not depend on the day of the run.
    // Standard output is dropped; error messages still reach the console.
    const std::string command = "'" + kBin + "/lpu-demo-maker' --output '" + dir_->File("demo") +
                                "' --stays 300 --seed 11 --last-day 2026-06-30 --ini '" + dir_->File("demo.ini") +
                                "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Needed before each test, because the hostile one puts a locale's formats in place of these.
  void SetUp() override { SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','}); }
  // Runs after a failed test too, when StoreReport may have thrown before its own resets. The
  // workbook is let go before the application, as there.
  void TearDown() override {
    SecondDbPath.clear();
    LabDbPath.clear();
    PeriodFrom = PeriodTo = 0;
    ExcelBook.reset();
    ExcelApp.reset();
    SetSpreadsheetFactory([] { return PrepareLibreOfficeApp(); });
  }

  // Stores the report of these databases through the writer the factory makes.
  static void StoreReport(const Databases& databases, char basis, SpreadsheetFactory factory, const std::string& output) {
    SecondDbPath = databases.second;
    LabDbPath = databases.lab;
    TDMv dm;
    TIBDatabase* connections[] = {&dm.IBDatabase1, &dm.IBDatabase2, &dm.IBDatabase3};
    // Goes by index with the connections above: files[i] is opened on connections[i].
    const std::string files[] = {databases.main, databases.second, databases.lab};
    for (int i = 0; i < 3; ++i) {
      // Set before Open, so that an unattended run does not stop at a login dialog.
      connections[i]->LoginPrompt = false;
      connections[i]->SetDatabaseName(files[i]);
      connections[i]->Open();
    }
    lpu_test::RecordingProgress progress;
    ReportFillers fillers(dm, progress);
    // The factory has to be in place before the sheets are run, since that run leaves the workbook
    // in ExcelBook, which is then stored.
    SetSpreadsheetFactory(std::move(factory));
    RunReportSheets(fillers, basis, TemplatePath(kBin));
    ExcelBook->StoreAs(output);
    ExcelBook.reset();
    ExcelApp.reset();
  }

  // The office's file is the expected one, the office-free file the actual one. All tests share
  // one directory, so each call needs its own label or it would overwrite earlier files.
  static CellCount Compare(const Databases& databases, char basis, const std::string& label) {
    const std::string office = dir_->File(label + "-office.xlsx");
    const std::string free = dir_->File(label + "-free.xlsx");
    StoreReport(databases, basis, [] { return SharedLibreOfficeApp(); }, office);
    StoreReport(databases, basis, [] { return MakeXlsxSpreadsheetApp(); }, free);
    const WorkbookCells expected = ReadWorkbookCells(office);
    const WorkbookCells actual = ReadWorkbookCells(free);
    const CellCount count = ExpectSameCells(actual, expected);
    ExpectSameLayout(free, office);
    // Not an empty match: the rows of every sheet are there.
    EXPECT_EQ(actual.sheets.size(), 4u);  // the three sheets and "Сводка"
    for (const WorkbookSheet& sheet : actual.sheets) {
      // Either cell will do, as the sheets do not all begin their rows at the same place.
      EXPECT_TRUE(sheet.Find(6, 3) || sheet.Find(5, 2)) << sheet.name << " has no rows";
    }
    // Printed on success as well, since not every caller looks at the counts returned.
    std::printf("%s: %zu cells compared, %zu differences\n", label.c_str(), count.compared, count.differing);
    return count;
  }

  // Shared by all tests of the suite, hence static; null outside the time between the suite's
  // set-up and tear-down.
  static lpu_test::TempDir* dir_;
};

lpu_test::TempDir* BothWriters::dir_ = nullptr;

TEST_F(BothWriters, GiveTheSameWorkbookOnTheFixtures) {
  PeriodFrom = EncodeDate(2026, 3, 10);
  PeriodTo = EncodeDate(2026, 3, 12);
  const Databases fixtures{dir_->File("main.fdb"), dir_->File("second.fdb"), dir_->File("lab.fdb")};
  for (const char basis : {'1', '2'}) {
    SCOPED_TRACE(std::string("basis ") + basis);
    // The basis is part of the label, so the second pass stores "fixtures-2-office.xlsx" beside
    // the files of the first.
    Compare(fixtures, basis, std::string("fixtures-") + basis);
  }
}

// Days the date systems disagree on, texts past a cell's limit, texts that look like numbers,
// dates, formulas, markup or escapes: under a day-first and a two-digit-year month-first locale.
TEST_F(BothWriters, GiveTheSameWorkbookOnAHostileFixture) {
  const std::string first = dir_->File("hostile.fdb");
  const std::string second = dir_->File("hostile2.fdb");
  // Both clinics get the same hostile rows; the laboratory is the ordinary one from the suite's
  // set-up.
  for (const std::string& path : {first, second})
    lpu_test::MakeDatabase(path, {"data/schema/clinical.sql"}, lpu_test::HostileClinicSql());
  PeriodFrom = DayOf(lpu_test::kHostileFrom);
  PeriodTo = DayOf(lpu_test::kHostileTo);
  for (const char* locale : {"ru_RU.UTF-8", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    WorkstationFormats formats;
    // An absent locale fails the test instead of skipping it, so a machine without it cannot pass
    // unnoticed.
    ASSERT_TRUE(WorkstationFormatsOfLocale(locale, formats)) << locale << " is not installed (scripts/setup)";
    SetWorkstationFormats(formats);
    const CellCount count = Compare({first, second, dir_->File("lab.fdb")}, '1', std::string("hostile-") + locale);
    EXPECT_EQ(count.differing, 0u);
    // Keeps the zero above from being met by sheets with next to nothing in them.
    EXPECT_GT(count.compared, 300u);
  }
}

TEST_F(BothWriters, GiveTheSameWorkbookOnADemoSet) {
  PeriodFrom = EncodeDate(2024, 7, 1);
  // The same day as the demo maker's --last-day, so the two years asked for end where the set
  // ends.
  PeriodTo = EncodeDate(2026, 6, 30);
  const std::string demo = dir_->File("demo");
  Compare({demo + "/clinic.fdb", demo + "/clinic2.fdb", demo + "/lab.fdb"}, '1', "demo");
}

}  // namespace
