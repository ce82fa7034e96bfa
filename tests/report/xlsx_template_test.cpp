// Which .xlsx package the office-free writer fills for a template: an .xlsx or .xltx as it is,
// the shipped .xlt by its shipped .xlsx form, any other .xlt converted once by the office and
// kept in the user's cache folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Encoding.h"
#include "LibreOffice.h"
#include "Spreadsheet.h"
#include "TestDatabase.h"
#include "XlsxSpreadsheet.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = LPU_BINARY_DIR "/bin";
const std::string kShippedXlt = kBin + "/Отчёт ЛПУ.xlt";
const std::string kShippedXlsx = kBin + "/Отчёт ЛПУ.xlsx";

// Points XDG_CACHE_HOME at a folder of the test's own while it lives.
class CacheHome {
 public:
  explicit CacheHome(const std::string& folder) {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
  }
  ~CacheHome() {
    if (old_.empty()) unsetenv("XDG_CACHE_HOME");
    else setenv("XDG_CACHE_HOME", old_.c_str(), 1);
  }
  CacheHome(const CacheHome&) = delete;
  CacheHome& operator=(const CacheHome&) = delete;

 private:
  std::string old_;
};

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(XlsxTemplateFor, TakesAnXlsxOrXltxAsItIs) {
  for (const std::string path : {"/a/b/Свой.xlsx", "/a/b/Свой.xltx", "/a/b/Свой.XLTX"}) EXPECT_EQ(XlsxTemplateFor(path), path);
}

TEST(XlsxTemplateFor, TakesTheShippedFormOfTheShippedTemplate) {
  EXPECT_EQ(XlsxTemplateFor(kShippedXlt), kShippedXlsx);
  // A copy with its form beside it, in another folder, is the shipped template too.
  const lpu_test::TempDir dir;
  fs::copy_file(kShippedXlt, dir.Path() / "Отчёт ЛПУ.xlt");
  fs::copy_file(kShippedXlsx, dir.Path() / "Отчёт ЛПУ.xlsx");
  EXPECT_EQ(XlsxTemplateFor(dir.File("Отчёт ЛПУ.xlt")), dir.File("Отчёт ЛПУ.xlsx"));
}

TEST(XlsxTemplateFor, RefusesWhatIsNoTemplate) {
  const lpu_test::TempDir dir;
  EXPECT_THROW(XlsxTemplateFor(dir.File("missing.xlt")), ESpreadsheetError);
  EXPECT_THROW(XlsxTemplateFor(dir.File("report.ods")), ESpreadsheetError);
  EXPECT_THROW(XlsxTemplateFor(dir.File("report")), ESpreadsheetError);
}

// An institution's own .xlt, put in place of the shipped one beside the old .xlsx form:
// converted by the office once, then taken from the cache.
TEST(XlsxTemplateFor, ConvertsAnotherXltOnceAndKeepsItInTheCache) {
  const lpu_test::TempDir dir;
  const std::string own = dir.File("Отчёт ЛПУ.xlt");
  {
    const auto book = SharedLibreOfficeApp()->NewWorkbookFromTemplate(kShippedXlt);
    book->ActivateSheet(Cp1251FromUtf8("Принятые"));
    book->WriteCell(2, 2, Cp1251FromUtf8("Своя больница"));
    book->StoreAs(dir.File("own.xls"));  // the same file format as an .xlt
    fs::rename(dir.File("own.xls"), own);
  }
  fs::copy_file(kShippedXlsx, dir.Path() / "Отчёт ЛПУ.xlsx");
  const CacheHome cache(dir.File("cache"));
  // What a killed conversion left long ago goes; a conversion under way elsewhere stays.
  const fs::path folder = dir.Path() / "cache" / "lpu-report" / "templates";
  fs::create_directories(folder);
  const std::string hash(64, 'a');
  std::ofstream(folder / (hash + ".Ab3dEf.xlsx")) << "left by a killed run";
  fs::last_write_time(folder / (hash + ".Ab3dEf.xlsx"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  std::ofstream(folder / (hash + ".Xy9zWv.xlsx")) << "under way";

  const std::string converted = XlsxTemplateFor(own);
  EXPECT_EQ(fs::path(converted).parent_path(), dir.Path() / "cache" / "lpu-report" / "templates");
  EXPECT_EQ(fs::path(converted).extension(), ".xlsx");
  std::vector<std::string> expected{fs::path(converted).filename().string(), hash + ".Xy9zWv.xlsx"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FilesIn(folder), expected) << "no temporary of its own left beside it";
  const WorkbookCells cells = ReadWorkbookCells(converted);
  ASSERT_EQ(cells.sheets.size(), 4u);  // the three sheets and "Сводка"
  ASSERT_TRUE(cells.sheets[0].Find(2, 2));
  EXPECT_EQ(cells.sheets[0].Find(2, 2)->text, "Своя больница");

  // The second time it is the same file, not converted again.
  const ino_t first = InodeOf(converted);
  EXPECT_EQ(XlsxTemplateFor(own), converted);
  EXPECT_EQ(InodeOf(converted), first);

  // A cached conversion cut short (a full disk, a copy that stopped) is made again, not trusted.
  const auto size = fs::file_size(converted);
  fs::resize_file(converted, size / 2);
  EXPECT_EQ(XlsxTemplateFor(own), converted);
  EXPECT_GT(fs::file_size(converted), size / 2) << "converted again (its times make it differ by a few bytes)";
  EXPECT_NO_THROW(CheckXlsxTemplate(converted));
  EXPECT_EQ(FilesIn(folder), expected) << "nothing of the conversion left beside it";

  // And the writer fills it.
  const auto book = MakeXlsxSpreadsheetApp()->NewWorkbookFromTemplate(own);
  book->ActivateSheet(Cp1251FromUtf8("Принятые"));
  book->WriteCell(6, 2, std::string("written"));
  book->StoreAs(dir.File("filled.xlsx"));
  const WorkbookCells filled = ReadWorkbookCells(dir.File("filled.xlsx"));
  ASSERT_TRUE(filled.sheets[0].Find(2, 2) && filled.sheets[0].Find(6, 2));
  EXPECT_EQ(filled.sheets[0].Find(2, 2)->text, "Своя больница");
}

// The .xlsx beside a template that looks shipped is taken only when it is the shipped form.
TEST(XlsxTemplateFor, ConvertsTheShippedXltWhenTheFormBesideItIsAnother) {
  const lpu_test::TempDir dir;
  fs::copy_file(kShippedXlt, dir.Path() / "Отчёт ЛПУ.xlt");
  std::ofstream(dir.Path() / "Отчёт ЛПУ.xlsx") << "not the shipped form";
  const CacheHome cache(dir.File("cache"));
  const std::string taken = XlsxTemplateFor(dir.File("Отчёт ЛПУ.xlt"));
  EXPECT_EQ(fs::path(taken).parent_path(), dir.Path() / "cache" / "lpu-report" / "templates");
  EXPECT_NO_THROW(CheckXlsxTemplate(taken));
}

// A conversion that fails leaves nothing in the cache: no temporary, no lock file of the office.
TEST(XlsxTemplateFor, AFailedConversionLeavesNothingInTheCache) {
  const lpu_test::TempDir dir;
  std::ofstream(dir.File("broken.xlt")) << "no spreadsheet at all";
  const CacheHome cache(dir.File("cache"));
  EXPECT_THROW(XlsxTemplateFor(dir.File("broken.xlt")), ESpreadsheetError);
  EXPECT_EQ(FilesIn(dir.Path() / "cache" / "lpu-report" / "templates"), std::vector<std::string>{});
}

// A FIFO would hold the reading until someone writes to it.
TEST(XlsxTemplateFor, RefusesAFifoAtOnce) {
  const lpu_test::TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo.xlt").c_str(), 0600), 0);
  try {
    XlsxTemplateFor(dir.File("fifo.xlt"));
    ADD_FAILURE() << "taken";
  } catch (const ESpreadsheetError& e) {
    EXPECT_NE(std::string(e.what()).find("is not a regular file"), std::string::npos) << e.what();
  }
}

}  // namespace
