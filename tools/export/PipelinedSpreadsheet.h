#pragma once
// The export's way to keep both processes busy: the fillers go on reading the databases while
// a writer thread hands the cells collected so far to the office. Everything else about the
// spreadsheet (blocks, classification, errors) stays with the office layer behind it.
#include <memory>

#include "Spreadsheet.h"

// Wraps every workbook the application makes. Each operation other than WriteCell first
// waits until every cell written before it is on the sheet, and raises a write's error there
// if one failed meanwhile; so does a WriteCell after a failed write.
std::shared_ptr<SpreadsheetApp> MakePipelinedApp(std::shared_ptr<SpreadsheetApp> office);

// Seconds the writer thread spent handing cells to the office, summed over the process.
double PipelinedWritingSeconds();
