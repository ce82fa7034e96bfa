// The export run end to end: real databases, the real template and a real headless office.
#include <gtest/gtest.h>
#include <pty.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../app/AppTestSupport.h"
#include "DMod.h"
#include "DateText.h"
#include "Encoding.h"
#include "ExportProcess.h"
#include "Globals.h"
#include "LibreOffice.h"
#include "Period.h"
#include "Progress.h"
#include "ReportRun.h"
#include "Settings.h"
#include "SheetFillers.h"
#include "Spreadsheet.h"
#include "SummaryCheck.h"

namespace fs = std::filesystem;

namespace {

// The built programs are run from here, and the window's path is told to look for its template
// here too.
const std::string kBin = std::string(LPU_BINARY_DIR) + "/bin";
// The three data sheets in workbook order. A finished workbook has "Сводка" as a fourth, which the
// tests add or count separately.
const std::vector<std::string> kSheets{"Принятые", "Доп исследования", "Лаборатория"};

// Demo databases of a few stays (every case of the sheets occurs in them) and their Reg.INI,
// made once for the binary; the export's reference workbook is kept with them.
class ExportReport : public testing::Test {
 protected:
  // The seed is fixed so that the demo maker is asked for the same stays each time. The paths are
  // in single quotes because the command goes through the shell.
  static void SetUpTestSuite() {
    fixture_ = new ScratchFolder;
    const std::string maker = kBin + "/lpu-demo-maker";
    const std::string command = "'" + maker + "' --output '" + fixture_->File("demo") + "' --stays 60 --seed 7 --ini '" +
                                fixture_->File("Reg.INI") + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }

  static std::string Settings() { return fixture_->File("Reg.INI"); }

  // Dates are in ISO form, as the export's options take them. The defaults span 2000 to 2100, wide
  // enough for all the demo stays, so a test that names no period gets the whole data.
  static std::vector<std::string> Arguments(const std::string& output, const std::string& basis = "admission",
                                            const std::string& from = "2000-01-01", const std::string& to = "2100-12-31") {
    return {"--basis", basis, "--from", from, "--to", to, "--output", output, "--settings", Settings()};
  }

  // The export's workbook over the whole demo period, made once.
  static const std::string& ExportedXlsx() {
    // The lambda runs at the first call only, and later tests reuse the file. The expectations
    // inside are therefore reported by whichever test asks first, and no test may change the
    // workbook, which serves as the reference for the others.
    static const std::string path = [] {
      const std::string output = fixture_->File("export.xlsx");
      const ExportResult result = RunExportProgram(Arguments(output));
      EXPECT_EQ(result.exitCode, 0) << result.standardError;
      // Standard error is no terminal here: a good run says nothing.
      EXPECT_EQ(result.standardError, "");
      return output;
    }();
    return path;
  }

  static ScratchFolder* fixture_;
};
ScratchFolder* ExportReport::fixture_ = nullptr;

// The window's path: the main window started on the same settings, its report run from the
// menu as the user would (the period dialog left with the period set), and the workbook the
// office shows stored at the closing prompt, which is then answered OK.
void StoreWindowReport(const std::string& settings, char basis, TDate from, TDate to, const std::string& output) {
  // Qt needs its application object before any widget is made, so this comes ahead of the main
  // window and the period form.
  app_test::Application();
  ::unsetenv("DISPLAY");  // headless: nothing to show in a test
  ::unsetenv("WAYLAND_DISPLAY");
  app_test::MainWindowUnderTest program(settings);
  program.Window().SetTemplateDirectory(kBin);
  TForm4 period(&program.Window());
  // Form4 is a global pointing at this local form. It is set before the menu action runs and
  // cleared after it, as the form ends with this function.
  Form4 = &period;
  ASSERT_TRUE(program.ShowAndStart());
  // The dialog is only closed, never filled in, so the period has to be in the globals before the
  // menu action is triggered.
  PeriodFrom = from;
  PeriodTo = to;
  // The answers are queued before the trigger because the report runs, with its dialogs, inside
  // that call. They are used in order: the first closes the period dialog, the second takes the
  // closing prompt.
  app_test::ModalAnswerer answers;
  answers.Then(app_test::ModalAnswerer::CloseByTitleBar());
  answers.Then([&](QWidget& prompt) {
    // The workbook is stored while the prompt is still open; once OK is clicked the office may
    // close it.
    if (ExcelBook) ExcelBook->StoreAs(output);
    app_test::ModalAnswerer::Click(QMessageBox::Ok)(prompt);
  });
  (basis == '1' ? program.Window().N3 : program.Window().N4)->trigger();
  Form4 = nullptr;
  PeriodFrom = PeriodTo = 0;
  // Exactly two dialogs: an unexpected message box fails here, and the check also guards the index
  // 1 below.
  ASSERT_EQ(answers.Seen().size(), 2u) << "the period dialog and the closing prompt";
  EXPECT_EQ(answers.Seen()[1].text, QStringLiteral("Закрыть EXCEL?"));
}

// The text of a cell that must be there; a missing one is a failure, not a crash.
std::string TextAt(const WorkbookSheet& sheet, int row, int column) {
  const WorkbookCell* cell = sheet.Find(row, column);
  if (cell == nullptr) {
    ADD_FAILURE() << "\"" << sheet.name << "\" has no cell at row " << row << ", column " << column;
    return {};
  }
  return cell->text;
}

// Cells are matched by their place in the lists, so both workbooks must list them in the same
// order. The size checks are ASSERTs because the loops index both lists with one counter; they
// leave this helper only, and the calling test goes on.
void ExpectSameCells(const WorkbookCells& actual, const WorkbookCells& expected, bool withFormats) {
  ASSERT_EQ(actual.sheets.size(), expected.sheets.size());
  for (std::size_t s = 0; s < expected.sheets.size(); ++s) {
    const WorkbookSheet& a = actual.sheets[s];
    const WorkbookSheet& e = expected.sheets[s];
    EXPECT_EQ(a.name, e.name);
    ASSERT_EQ(a.cells.size(), e.cells.size()) << e.name;
    for (std::size_t c = 0; c < e.cells.size(); ++c) {
      SCOPED_TRACE(e.name + " row " + std::to_string(e.cells[c].row) + " column " + std::to_string(e.cells[c].column));
      EXPECT_EQ(a.cells[c].row, e.cells[c].row);
      EXPECT_EQ(a.cells[c].column, e.cells[c].column);
      EXPECT_EQ(a.cells[c].text, e.cells[c].text);
      // Kind, number and format are compared only on request. Callers that set another file format
      // or writer against the reference compare position and text alone.
      if (withFormats) {
        EXPECT_EQ(a.cells[c].isText, e.cells[c].isText);
        EXPECT_EQ(a.cells[c].number, e.cells[c].number);
        EXPECT_EQ(a.cells[c].numberFormat, e.cells[c].numberFormat);
      }
    }
  }
}

// Counts cells, not rows: two rows of ten filled cells give 20.
std::size_t CellsFromRow(const WorkbookSheet& sheet, int firstRow) {
  std::size_t count = 0;
  for (const WorkbookCell& cell : sheet.cells) count += cell.row >= firstRow ? 1 : 0;
  return count;
}

// The reference workbook and the one stored from the window cover the same period and basis, so
// they must agree in number formats too, not just in the text shown.
TEST_F(ExportReport, GivesTheSameCellsAsTheWindowsReportPath) {
  const ScratchFolder folder;
  const std::string window = folder.File("window.xlsx");
  StoreWindowReport(Settings(), '1', EncodeDate(2000, 1, 1), EncodeDate(2100, 12, 31), window);

  const WorkbookCells exported = ReadWorkbookCells(ExportedXlsx());
  ExpectSameCells(exported, ReadWorkbookCells(window), true);

  // Not an empty match: every sheet has its header and rows.
  ASSERT_EQ(exported.sheets.size(), 4u);
  // The header shows the asked period, not the first and last day found in the data.
  const std::string header = "за период с 01.01.2000 по 31.12.2100";
  EXPECT_EQ(TextAt(exported.sheets[0], 3, 2), header);
  EXPECT_EQ(TextAt(exported.sheets[1], 3, 2), header);
  // The laboratory sheet has its header one row higher than the other two, and its data start at
  // row 5 instead of 6.
  EXPECT_EQ(TextAt(exported.sheets[2], 2, 2), header);
  // Lower bounds in cells: 600 for the 60 stays at ten cells each, then 200 and 30 for the other
  // two sheets. They only prove that the sheets are well filled; the exact content is checked by
  // the comparison above.
  EXPECT_GT(CellsFromRow(exported.sheets[0], 6), 60u * 10);
  EXPECT_GT(CellsFromRow(exported.sheets[1], 6), 20u * 10);
  EXPECT_GT(CellsFromRow(exported.sheets[2], 5), 6u * 5);
}

// "Сводка" adds up the same workbook's three sheets, with its chart on the rows written, in
// each path: the office-free writer, the office's, and the window's; by year, month and day.
TEST_F(ExportReport, TheSummaryAddsUpTheSheetsOfTheSameWorkbookInEachPath) {
  // With window set the report is run from the menu and viaOffice is not looked at.
  struct PathCase {
    const char* what;
    TDate from, to;
    bool viaOffice, window;
  };
  // The length of the period goes with the step named in each label: 101 calendar years by year,
  // twelve months by month, 25 days by day. The twelve months of the last case cross a new year.
  const PathCase cases[] = {
      {"the .xlsx writer, by year", EncodeDate(2000, 1, 1), EncodeDate(2100, 12, 31), false, false},
      {"the .xlsx writer, by day", EncodeDate(2026, 12, 1), EncodeDate(2026, 12, 25), false, false},
      {"--via-office, by month", EncodeDate(2026, 1, 1), EncodeDate(2026, 12, 31), true, false},
      {"the window's path, by year", EncodeDate(2000, 1, 1), EncodeDate(2100, 12, 31), false, true},
      {"the window's path, by month", EncodeDate(2025, 7, 1), EncodeDate(2026, 6, 30), false, true},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchFolder folder;
    const std::string output = folder.File("summary.xlsx");
    if (c.window) {
      StoreWindowReport(Settings(), '1', c.from, c.to, output);
    } else {
      const auto iso = [](TDate day) {
        // The parts are picked by position: 01.12.2026 gives 2026 from offset 6, 12 from offset 3
        // and 01 from offset 0, joined as 2026-12-01.
        const std::string text = StatementDateText(day);  // DD.MM.YYYY
        return text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
      };
      std::vector<std::string> arguments = Arguments(output, "admission", iso(c.from), iso(c.to));
      if (c.viaOffice) arguments.push_back("--via-office");
      const ExportResult result = RunExportProgram(arguments);
      ASSERT_EQ(result.exitCode, 0) << result.standardError;
    }
    const WorkbookCells cells = ReadWorkbookCells(output);
    // The expected figures come from the sheets of this same workbook, not from the database, so
    // the check shows that the summary agrees with what stands beside it.
    const lpu_test::ExpectedSummary checked = lpu_test::ExpectSummaryOfSheets(cells, c.from, c.to);
    lpu_test::ExpectChartOfSummary(output, cells);
    EXPECT_GT(checked.figures.at("Госпитализаций"), 0) << "not an empty match";
    // More than one row shows that the period was really split into steps. The upper bound of 36
    // rows has to hold for the 101-year period as well.
    EXPECT_GT(checked.tables.at("Динамика госпитализаций").size(), 1u);
    EXPECT_LE(checked.tables.at("Динамика госпитализаций").size(), 36u);
  }
}

TEST_F(ExportReport, EachFormatOpensAgainWithTheThreeSheetsAndTheSameCells) {
  const WorkbookCells reference = ReadWorkbookCells(ExportedXlsx());
  for (const char* extension : {".ods", ".xls"}) {
    SCOPED_TRACE(extension);
    const ScratchFolder folder;
    const std::string output = folder.File(std::string("Отчёт за год") + extension);
    const ExportResult result = RunExportProgram(Arguments(output));
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    // The folder was empty before the run, so the output must be its only entry: no temporary or
    // lock file may stay behind. The file name has spaces and Cyrillic letters on purpose of the
    // same check.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{fs::path(output).filename().string()});
    const WorkbookCells stored = ReadWorkbookCells(output);
    std::vector<std::string> names;
    for (const WorkbookSheet& sheet : stored.sheets) names.push_back(sheet.name);
    std::vector<std::string> expected = kSheets;
    expected.push_back("Сводка");
    EXPECT_EQ(names, expected);
    // Formats are left out, since each file type may store them in its own way; position and text
    // must still match the .xlsx.
    ExpectSameCells(stored, reference, false);
  }
}

struct WriterCase {
  const char* extension;
  bool viaOffice;
  const char* writer;  // as the run's timings name it
};

TEST_F(ExportReport, XlsxIsWrittenWithoutTheOfficeUnlessAskedAndTheOtherFormatsByIt) {
  // Only .xlsx without --via-office is written without the office. The option makes no difference
  // to .xls, which goes through the office either way.
  const WriterCase cases[] = {{".xlsx", false, "writer_xlsx"},
                              {".xlsx", true, "writer_office"},
                              {".ods", false, "writer_office"},
                              {".xls", false, "writer_office"},
                              {".xls", true, "writer_office"}};
  const WorkbookCells reference = ReadWorkbookCells(ExportedXlsx());
  for (const WriterCase& writerCase : cases) {
    SCOPED_TRACE(std::string(writerCase.extension) + (writerCase.viaOffice ? " --via-office" : ""));
    const ScratchFolder folder;
    const std::string output = folder.File(std::string("report") + writerCase.extension);
    std::vector<std::string> arguments = Arguments(output);
    arguments.insert(arguments.end(), {"--timings", folder.File("timings")});
    if (writerCase.viaOffice) arguments.push_back("--via-office");
    const ExportResult result = RunExportProgram(arguments);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    // The line break before and the space after make this match a whole name at the start of a
    // line, not a part of a longer one.
    EXPECT_NE(ReadWholeFile(folder.File("timings")).find(std::string("\n") + writerCase.writer + " "), std::string::npos)
        << ReadWholeFile(folder.File("timings"));
    // Whichever writer ran, the cells must read the same as in the reference workbook.
    ExpectSameCells(ReadWorkbookCells(output), reference, false);
  }
}

// The period is reversed by a single day, from 2 to 1 January 2100. The run must still end with 0
// and write all four sheets, with the dates in the header in the order they were given.
TEST_F(ExportReport, AFirstDayAfterTheLastGivesTheHeadersOnly) {
  const ScratchFolder folder;
  const std::string output = folder.File("empty.xlsx");
  const ExportResult result = RunExportProgram(Arguments(output, "discharge", "2100-01-02", "2100-01-01"));
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  const WorkbookCells stored = ReadWorkbookCells(output);
  ASSERT_EQ(stored.sheets.size(), 4u);
  const std::string header = "за период с 02.01.2100 по 01.01.2100";
  EXPECT_EQ(TextAt(stored.sheets[0], 3, 2), header);
  EXPECT_EQ(TextAt(stored.sheets[1], 3, 2), header);
  EXPECT_EQ(TextAt(stored.sheets[2], 2, 2), header);
  // Rows above the first data row hold the headings and are not counted, so zero here means no
  // data row at all.
  EXPECT_EQ(CellsFromRow(stored.sheets[0], 6), 0u);
  EXPECT_EQ(CellsFromRow(stored.sheets[1], 6), 0u);
  EXPECT_EQ(CellsFromRow(stored.sheets[2], 5), 0u);
  // Zeros and empty tables, not an error.
  const lpu_test::ExpectedSummary summary = lpu_test::ExpectSummaryOfSheets(stored, EncodeDate(2100, 1, 2), EncodeDate(2100, 1, 1));
  for (const auto& [label, value] : summary.figures) EXPECT_EQ(value, 0) << label;
  for (const auto& [heading, rows] : summary.tables) EXPECT_TRUE(rows.empty()) << heading;
  lpu_test::ExpectChartOfSummary(output, stored);
}

// An existing file is kept as it was, and nothing else is left beside it.
void ExpectFailedRunKeepsTheOutput(const std::vector<std::string>& arguments, const ScratchFolder& folder,
                                   const std::string& output, const std::string& message) {
  // The listing is taken before the run, so files the test itself put there, such as a broken
  // template, are allowed, while anything the run adds or removes fails.
  const std::vector<std::string> before = folder.Entries();
  const ExportResult result = RunExportProgram(arguments);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find(message), std::string::npos) << result.standardError;
  // Callers must have written exactly this text to the output beforehand.
  EXPECT_EQ(ReadWholeFile(output), "the report of last month");
  EXPECT_EQ(folder.Entries(), before);
}

TEST_F(ExportReport, AMissingTemplateExitsOneAndKeepsAnExistingFile) {
  const ScratchFolder folder;
  const std::string output = folder.WriteFile("report.xlsx", "the report of last month");
  std::vector<std::string> arguments = Arguments(output);
  // The path is named but never created. The whole path is expected in the message, so that the
  // user can see which file was looked for.
  const std::string missing = folder.File("Нет шаблона.xlt");
  arguments.insert(arguments.end(), {"--template", missing});
  ExpectFailedRunKeepsTheOutput(arguments, folder, output, missing);
}

// A flat OpenDocument spreadsheet with the given sheets and nothing in them.
std::string FlatSpreadsheet(const std::vector<std::string>& sheets) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" office:version=\"1.2\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
      "<office:body><office:spreadsheet>";
  // Names go into the attribute as they are, so they must not contain an ampersand, a less-than
  // sign or a double quote. Each table gets one row with one empty cell.
  for (const std::string& sheet : sheets) {
    xml += "<table:table table:name=\"" + sheet + "\"><table:table-row><table:table-cell/></table:table-row></table:table>";
  }
  return xml + "</office:spreadsheet></office:body></office:document>\n";
}

TEST_F(ExportReport, ATemplateWithoutASheetExitsOneNamingItAndKeepsAnExistingFile) {
  const ScratchFolder folder;
  const std::string output = folder.WriteFile("report.ods", "the report of last month");
  // The second of the three sheets is left out. The file itself is a readable spreadsheet, so the
  // run has to fail over the missing sheet and name it, not over a file it cannot open.
  const std::string broken = folder.WriteFile("broken.fods", FlatSpreadsheet({"Принятые", "Лаборатория"}));
  std::vector<std::string> arguments = Arguments(output);
  arguments.insert(arguments.end(), {"--template", broken});
  ExpectFailedRunKeepsTheOutput(arguments, folder, output, "Доп исследования");
}

TEST_F(ExportReport, ShowsTheRowsOfEachSheetWhenStandardErrorIsATerminal) {
  const ScratchFolder folder;
  const std::string output = folder.File("tty.xlsx");
  // The progress is in the user's language: Russian here.
  const TerminalRun run = RunExportOnATerminal(Arguments(output), {{"LC_ALL", "ru_RU.UTF-8"}, {"LANGUAGE", std::nullopt}});
  const std::string& shown = run.shown;
  // This is a wait status, not an exit code: WEXITSTATUS means something only after WIFEXITED has
  // shown that the program ended by itself and not by a signal.
  const int status = run.status;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
  // The colon and space after the name tie the match to a progress line of that sheet.
  for (const std::string& sheet : kSheets) EXPECT_NE(shown.find(sheet + ": "), std::string::npos) << shown;
  // The Russian word for rows shows that the progress followed the locale set for the run.
  EXPECT_NE(shown.find(": строк: "), std::string::npos) << shown;
}

}  // namespace
