#pragma once
// What a workbook holds, read back through an office instance: for tests and checks.
#include <string>
#include <vector>

#include "Spreadsheet.h"

struct WorkbookCell {
  int row = 0;     // from 1
  int column = 0;  // from 1
  bool isText = false;
  std::string text;          // UTF-8; for a number the text the cell shows
  double number = 0;         // the value of a number
  std::string numberFormat;  // of a number: its format code, e.g. "General", "DD.MM.YYYY"
};
struct WorkbookSheet {
  std::string name;  // UTF-8
  std::vector<WorkbookCell> cells;  // the non-empty ones, by row, then column
  const WorkbookCell* Find(int row, int column) const;
};
struct WorkbookCells {
  std::vector<WorkbookSheet> sheets;  // in the workbook's order
  const WorkbookSheet* Sheet(const std::string& nameUtf8) const;
};

// Opens the stored file read-only in the given instance (default: the shared one).
WorkbookCells ReadWorkbookCells(SpreadsheetApp& app, const std::string& pathUtf8);
WorkbookCells ReadWorkbookCells(const std::string& pathUtf8);
// What the sheets of an open workbook hold right now (cells still collected are not there).
WorkbookCells ReadBookCells(SpreadsheetBook& book);
