#pragma once
// How a written value lands in a cell, the way the spreadsheet takes typed input: whole
// numbers, decimals in the workstation's form and short dates become numbers; everything
// else stays text exactly (never a formula). No office code here.
#include <string>
#include <string_view>

struct CellInput {
  enum class Kind { Text, Number, Date };
  Kind kind = Kind::Text;
  double number = 0;  // Number: the value; Date: the day number (OLE Automation scale)
};

// Uses the workstation's formats (data/DateText.h): decimal separator and short date form.
CellInput ClassifyCellText(std::string_view text);

// The workstation's short date as a number format code, e.g. "DD\.MM\.YYYY" (en-US codes):
// how a date cell shows where the template gives it no date format of its own.
std::string ShortDateFormatCode();
