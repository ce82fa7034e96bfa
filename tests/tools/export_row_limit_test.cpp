// A workbook that cannot hold the period's rows: the export refuses and writes nothing, for
// each kind of file, rather than let the office's store drop the rows past the last one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <string>
#include <vector>

#include "ExportProcess.h"
#include "IBX.h"
#include "LibreOffice.h"
#include "TestDatabase.h"

namespace {

const char* const kPreviousReport = "the report of last month";
constexpr int kFirstStayRow = 6;  // "Принятые" lists the stays from here on

struct Demo {
  ScratchFolder folder;
  std::string settings;
  Demo(int stays, int seed) : settings(MakeDemoDatabases(folder, stays, seed)) {}
};

int LastRow(const WorkbookSheet& sheet) {
  int last = 0;
  for (const WorkbookCell& cell : sheet.cells) last = std::max(last, cell.row);
  return last;
}

// The stays of the whole demo period as the admissions sheet lists them: those with a card.
long long CountStays(const std::string& databasePath) {
  const auto database = lpu_test::Connect(databasePath);
  TIBTransaction transaction;
  transaction.SetDefaultDatabase(database.get());
  transaction.StartTransaction();
  TIBSQL count;
  count.SetDatabase(database.get());
  count.SetTransaction(&transaction);
  count.SQL.Add(
      "select count(*) as N from HIST_BOL h join KARTA k on h.nom = k.nom"
      " where h.date_pos between '01.01.2000' and '31.12.2100'");
  count.ExecQuery();
  const long long stays = count.FieldByName("N").AsInt64();
  count.Close();
  transaction.Commit();
  return stays;
}

// The rows of the first sheet of a stored .xlsx from `firstRow` on that hold a value, read from
// the package itself: reading 1.3 million cells back through the office takes minutes.
std::vector<int> XlsxFirstSheetRowsWithValues(const std::string& path, int firstRow) {
  const std::string command = "unzip -p '" + path + "' xl/worksheets/sheet1.xml";
  std::string xml;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) xml.append(buffer, got);
    ::pclose(pipe);
  }
  std::vector<int> rows;
  for (std::size_t at = xml.find("<row "); at != std::string::npos; at = xml.find("<row ", at + 1)) {
    const std::size_t number = xml.find(" r=\"", at);
    const std::size_t tagEnd = xml.find('>', at);
    if (number == std::string::npos || number > tagEnd || xml[tagEnd - 1] == '/') continue;
    const int row = std::atoi(xml.c_str() + number + 4);
    const std::size_t rowEnd = xml.find("</row>", tagEnd);
    const std::string_view content(xml.data() + tagEnd, rowEnd - tagEnd);
    if (row >= firstRow && (content.find("<v>") != std::string_view::npos || content.find("<is>") != std::string_view::npos)) {
      rows.push_back(row);
    }
  }
  return rows;
}

// A few dozen stays over both clinical databases, made once for the binary, and the last row
// the export's sheets take with no limit below the format's.
class SmallLimit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_ = new Demo(60, 7);
    const std::string reference = demo_->folder.File("reference.xlsx");
    const ExportResult result = RunExportProgram(WholePeriodArguments(reference, demo_->settings));
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const WorkbookCells cells = ReadWorkbookCells(reference);
    ASSERT_EQ(cells.sheets.size(), 4u);  // the three sheets and "Сводка", which the limit holds too
    for (const WorkbookSheet& sheet : cells.sheets) {
      if (LastRow(sheet) <= lastRow_) continue;
      lastRow_ = LastRow(sheet);
      longestSheet_ = sheet.name;
    }
    ASSERT_GT(LastRow(cells.sheets[0]), 20 + 1) << "Принятые goes past the stand-in limit";
  }
  static void TearDownTestSuite() {
    delete demo_;
    demo_ = nullptr;
  }

  static std::vector<std::string> Arguments(const std::string& output, int rowLimit) {
    std::vector<std::string> arguments = WholePeriodArguments(output, demo_->settings);
    arguments.insert(arguments.end(), {"--row-limit", std::to_string(rowLimit)});
    return arguments;
  }

  static Demo* demo_;
  static int lastRow_;
  static std::string longestSheet_;
};
Demo* SmallLimit::demo_ = nullptr;
int SmallLimit::lastRow_ = 0;
std::string SmallLimit::longestSheet_;

struct Destination {
  const char* extension;
  bool viaOffice;
  bool fileExists;  // an earlier report lies where the new one goes
  const char* formatWords;  // how the message names the destination
  bool suggestsXlsx;
};

class RowLimitPerDestination : public SmallLimit, public testing::WithParamInterface<Destination> {};

TEST_P(RowLimitPerDestination, ARowPastTheLimitExitsOneNamingSheetRowAndLimitAndWritesNothing) {
  const Destination& destination = GetParam();
  const ScratchFolder folder;
  const std::string output = folder.File(std::string("Отчёт") + destination.extension);
  if (destination.fileExists) folder.WriteFile(std::string("Отчёт") + destination.extension, kPreviousReport);
  const std::vector<std::string> before = folder.Entries();

  const int limit = 20;
  std::vector<std::string> arguments = Arguments(output, limit);
  if (destination.viaOffice) arguments.push_back("--via-office");
  const ExportResult result = RunExportProgram(arguments);

  EXPECT_EQ(result.exitCode, 1) << result.standardError;
  const std::string& message = result.standardError;
  // Refused when the rows are counted, before the work.
  EXPECT_NE(message.find("the sheet \"Принятые\" would hold "), std::string::npos) << message;
  EXPECT_NE(message.find(std::string("a sheet of ") + destination.formatWords + " file holds 20 rows"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find(".xlsx file holds 1 048 576") != std::string::npos, destination.suggestsXlsx) << message;
  EXPECT_EQ(folder.Entries(), before) << "no file, no staging folder";
  if (destination.fileExists) {
    EXPECT_EQ(ReadWholeFile(output), kPreviousReport);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RowLimitPerDestination,
                         testing::Values(Destination{".xlsx", false, false, "an .xlsx", false},
                                         Destination{".xlsx", false, true, "an .xlsx", false},
                                         Destination{".xlsx", true, false, "an .xlsx", false},
                                         Destination{".xlsx", true, true, "an .xlsx", false},
                                         Destination{".ods", false, false, "an .ods", false},
                                         Destination{".ods", false, true, "an .ods", false},
                                         Destination{".xls", false, false, "an .xls", true},
                                         Destination{".xls", false, true, "an .xls", true}),
                         [](const testing::TestParamInfo<Destination>& info) {
                           return std::string(info.param.extension + 1) + (info.param.viaOffice ? "_via_office" : "") +
                                  (info.param.fileExists ? "_over_a_file" : "");
                         });

TEST_F(SmallLimit, ALimitAtTheLastRowWrittenHoldsTheReportAndOneRowLessDoesNot) {
  const ScratchFolder folder;
  const ExportResult fits = RunExportProgram(Arguments(folder.File("fits.xlsx"), lastRow_));
  EXPECT_EQ(fits.exitCode, 0) << fits.standardError;
  const WorkbookCells fitting = ReadWorkbookCells(folder.File("fits.xlsx"));
  const WorkbookSheet* longest = fitting.Sheet(longestSheet_);
  ASSERT_NE(longest, nullptr) << longestSheet_;
  EXPECT_EQ(LastRow(*longest), lastRow_);

  const ExportResult short_ = RunExportProgram(Arguments(folder.File("short.xlsx"), lastRow_ - 1));
  EXPECT_EQ(short_.exitCode, 1) << short_.standardError;
  // A counted sheet is refused before the work, another at its row.
  const std::string& refusal = short_.standardError;
  EXPECT_NE(refusal.find("the sheet \"" + longestSheet_ + "\""), std::string::npos) << refusal;
  EXPECT_TRUE(refusal.find("has reached row " + std::to_string(lastRow_)) != std::string::npos ||
              refusal.find("rows for this period, to row " + std::to_string(lastRow_)) != std::string::npos)
      << refusal;
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{"fits.xlsx"});
}

// The real limit of .xls: a period with more stays than an .xls sheet has rows.
TEST(XlsRowLimit, APeriodPastItsLastRowIsRefusedAndAnXlsxHoldsEveryRow) {
  const Demo demo(56000, 3);  // with the second database's fifth, about 67,000 stays
  const long long stays = CountStays(demo.folder.File("clinic.fdb")) + CountStays(demo.folder.File("clinic2.fdb"));
  ASSERT_GT(kFirstStayRow - 1 + stays, 65536);

  const ScratchFolder folder;
  const ExportResult xls = RunExportProgram(WholePeriodArguments(folder.File("year.xls"), demo.settings));
  EXPECT_EQ(xls.exitCode, 1) << xls.standardError;
  const auto grouped = [](long long number) {
    std::string digits = std::to_string(number), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
      text += digits[i];
    }
    return text;
  };
  EXPECT_NE(xls.standardError.find("the sheet \"Принятые\" would hold " + grouped(stays) + " rows for this period, to row " +
                                   grouped(kFirstStayRow - 1 + stays) + ", but a sheet of an .xls file holds 65 536 rows; "
                                   "an .xlsx file holds 1 048 576"),
            std::string::npos)
      << xls.standardError;
  EXPECT_TRUE(folder.Entries().empty());

  const ExportResult xlsx = RunExportProgram(WholePeriodArguments(folder.File("year.xlsx"), demo.settings));
  ASSERT_EQ(xlsx.exitCode, 0) << xlsx.standardError;
  const std::vector<int> rows = XlsxFirstSheetRowsWithValues(folder.File("year.xlsx"), kFirstStayRow);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(static_cast<long long>(rows.size()), stays) << "one row per stay";
  EXPECT_EQ(rows.front(), kFirstStayRow);
  EXPECT_EQ(rows.back(), kFirstStayRow - 1 + stays) << "no row left empty";
}

}  // namespace
