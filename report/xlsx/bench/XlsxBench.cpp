// Measures the office-free writer by itself, for the record; not shipped.
//   lpu-xlsx-bench report DEMO_DIR OUTPUT.xlsx   the whole report of a demo set (all its days)
//   lpu-xlsx-bench cells ROWS OUTPUT.xlsx        ROWS rows of 20 typical cells, no database
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DMod.h"
#include "DateText.h"
#include "Encoding.h"
#include "Globals.h"
#include "Progress.h"
#include "ReportRun.h"
#include "ReportTimings.h"
#include "SheetFillers.h"
#include "Spreadsheet.h"
#include "XlsxSpreadsheet.h"

namespace {

using Clock = std::chrono::steady_clock;
// Seconds since start as a fraction, on a steady clock, so that a change of the system time during
// a run cannot distort the result.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Opens the three demo databases, fills the report and stores it, timing the last two apart.
// Connecting is outside both measurements. The cell writing time is a share of the filling time,
// so the printed total adds only filling and storing.
int Report(const std::string& demo, const std::string& output, const std::string& templatePath) {
  TDMv dm;
  SecondDbPath = demo + "/clinic2.fdb";
  LabDbPath = demo + "/lab.fdb";
  // In the same order as connections below, as the loop pairs them by index.
  const std::string files[] = {demo + "/clinic.fdb", SecondDbPath, LabDbPath};
  TIBDatabase* connections[] = {&dm.IBDatabase1, &dm.IBDatabase2, &dm.IBDatabase3};
  for (int i = 0; i < 3; ++i) {
    // Open must not ask for a user and password, as the run is unattended.
    connections[i]->LoginPrompt = false;
    connections[i]->SetDatabaseName(files[i]);
    connections[i]->Open();
  }
  // A period wide enough to take in all the days of a demo set.
  PeriodFrom = EncodeDate(2000, 1, 1);
  PeriodTo = EncodeDate(2100, 12, 31);
  SilentProgress progress;
  ReportFillers fillers(dm, progress);
  // Installed before the sheets are run, so that the workbook they fill comes from the writer
  // being measured.
  SetSpreadsheetFactory([] { return MakeXlsxSpreadsheetApp(); });
  const auto start = Clock::now();
  RunReportSheets(fillers, '1', templatePath);
  const double filled = Since(start);
  const auto storeStart = Clock::now();
  ExcelBook->StoreAs(output);
  const double stored = Since(storeStart);
  std::printf("report: %.2f s (filling %.2f s, of it cell writing %.2f s; storing %.2f s)\n", filled + stored, filled,
              report_timings::Seconds(report_timings::Phase::CellWriting), stored);
  QuitSpreadsheet();
  return 0;
}

// Writes 20 cells a row: a date in column 2, a running number in column 3 and the 18 texts in
// columns 4 to 21. With 0 rows the loop is skipped and the template is still stored.
int Cells(int rows, const std::string& output, const std::string& templatePath) {
  const auto app = MakeXlsxSpreadsheetApp();
  const auto book = app->NewWorkbookFromTemplate(templatePath);
  book->ActivateSheet(Cp1251FromUtf8("Принятые"));
  // Typical values of a stay row, made before the clock starts.
  const std::string texts[] = {Cp1251FromUtf8("Иванов"), Cp1251FromUtf8("Пётр"), Cp1251FromUtf8("Сергеевич"), "45",
                               Cp1251FromUtf8("ЦРБ"), Cp1251FromUtf8("Заречный"), Cp1251FromUtf8("с. Полевое, ул. Садовая, 12"),
                               "J45, M10, A01", Cp1251FromUtf8("Бронхиальная астма; Подагра"), Cp1251FromUtf8("впервые"),
                               Cp1251FromUtf8("круглосуточный"), Cp1251FromUtf8("ЦРБ"), Cp1251FromUtf8("терапия"),
                               Cp1251FromUtf8("Петрова А. В."), Cp1251FromUtf8("консервативное"),
                               Cp1251FromUtf8("улучшение"), Cp1251FromUtf8("выписан"), "12,5"};
  const std::string date = "10.03.2026";
  const auto start = Clock::now();
  for (int r = 0; r < rows; ++r) {
    // Data begins at row 6, so 3 rows fill rows 6, 7 and 8.
    const int row = 6 + r;
    book->WriteCell(row, 2, CellValue(date));
    book->WriteCell(row, 3, CellValue(static_cast<long long>(r + 1)));
    // The bound must match the number of entries in texts; the last, texts[17], goes to column 21.
    for (int c = 0; c < 18; ++c) book->WriteCell(row, 4 + c, CellValue(texts[c]));
  }
  const double written = Since(start);
  const auto storeStart = Clock::now();
  book->StoreAs(output);
  std::printf("cells: %d rows, %d cells: writing %.2f s, storing %.2f s, together %.2f s\n", rows, rows * 20, written,
              Since(storeStart), written + Since(storeStart));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s report DEMO_DIR OUTPUT.xlsx | cells ROWS OUTPUT.xlsx\n", argv[0]);
    return 2;
  }
  // The folder part of the program's own path, from which the template is located:
  // "build/lpu-xlsx-bench" gives "build".
  const std::string dir = std::string(argv[0]).substr(0, std::string(argv[0]).rfind('/'));
  const std::string templatePath = TemplatePath(dir);
  // Fixed formats instead of the machine's own, so that runs are comparable; day, month, year with
  // dots is how the test date 10.03.2026 is written.
  SetWorkstationFormats({DateOrder::DMY, '.', true, true, ':', ','});
  try {
    if (std::string(argv[1]) == "report") return Report(argv[2], argv[3], templatePath);
    // Any first word other than "report" ends up here. atoi turns a ROWS that is not a number into
    // 0.
    return Cells(std::atoi(argv[2]), argv[3], templatePath);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
