#pragma once
// How a written value lands in a cell, the way the spreadsheet takes typed input: whole
// numbers, decimals in the workstation's form and short dates become numbers; everything
// else stays text exactly (never a formula). No office code here.
#include <cstddef>
#include <string>
#include <string_view>

#include "DateText.h"

struct CellInput {
  enum class Kind { Text, Number, Date };
  Kind kind = Kind::Text;
  double number = 0;  // Number: the value; Date: the day number (OLE Automation scale)
};

// Uses the workstation's formats (data/DateText.h): decimal separator and short date form.
// A short date before 01.03.1900 stays text, as a written day does (below).
CellInput ClassifyCellText(std::string_view text);

// The first day a date cell holds as the day it is: in the 1900 date system of .xlsx,
// serial 1 is 01.01.1900 and 60 the fictitious 29.02.1900; from 61, 01.03.1900, the serial
// and the day number are the same, and every reader agrees on them.
constexpr TDate FirstDateCellDay = 61;

// How a written day lands: a date (the day number) from 01.03.1900 on, else text.
CellInput ClassifyCellDate(TDate day);
// The text a day before 01.03.1900 is written as: the short date with its century.
std::string EarlyDateText(TDate day);

// A cell holds at most this many characters, counted as the spreadsheet counts them, in
// UTF-16 code units. Every Windows-1251 byte becomes one, so a text's bytes are its count.
constexpr std::size_t MaxCellCharacters = 32767;
inline bool ExceedsCellLimit(std::string_view cp1251) { return cp1251.size() > MaxCellCharacters; }
// The text cut to the limit, "…" its last character.
std::string CutToCellLimit(std::string_view cp1251);

// The workstation's short date as a number format code, e.g. "DD\.MM\.YYYY" (en-US codes):
// how a date cell shows where the template gives it no date format of its own.
std::string ShortDateFormatCode();
