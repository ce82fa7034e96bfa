#pragma once
// What the summary sheet needs of the template's .xlsx form: the texts of a sheet's cells,
// and its charts pointed at the rows written, with their copies of the values brought up to
// date (a reader shows those copies until it calculates the chart again).
#include <string>
#include <string_view>
#include <vector>

#include "Spreadsheet.h"

namespace xlsx {

// The shared strings part's texts, by index (UTF-8).
std::vector<std::string> ReadSharedStrings(std::string_view xml, const std::string& partName);

// The text cells of a worksheet part (UTF-8): shared, inline and formula strings.
std::vector<SheetText> ReadSheetTexts(std::string_view xml, const std::string& partName,
                                      const std::vector<std::string>& sharedStrings);

// The chart part with every series' categories in the name column of that sheet and values
// in its count column pointed at the rows, their copies replaced by what the rows hold. The
// sheet's and the names' texts in UTF-8. The part is returned as it was when nothing matches.
std::string PointedChart(std::string_view xml, const std::string& partName, const ChartRows& rowsUtf8);

}  // namespace xlsx
