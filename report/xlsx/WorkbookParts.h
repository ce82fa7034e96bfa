#pragma once
// The workbook's own parts that a filled template changes beyond its sheets: the calculation
// settings (xl/workbook.xml) and the core properties (docProps/core.xml).
#include <string>

namespace xlsx {

// The workbook part with its formulas recalculated when the file is opened: the written
// cells are new, and a formula's stored result was worked out on the empty template.
std::string WithFullCalcOnLoad(const std::string& workbookXml, const std::string& partName);

// The core properties with the file's creation and last change both at `time` (W3CDTF,
// "2026-12-25T14:30:00Z"): the file is made now, not when the template was.
std::string WithCreatedAndModified(const std::string& coreXml, const std::string& partName, const std::string& time);

// Now, in UTC, as W3CDTF.
std::string W3cdtfNow();

}  // namespace xlsx
