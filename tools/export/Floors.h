#pragma once
// The floors of the report for the benchmark: what each part costs alone, measured in the
// same process as the export, so that the whole export can be set against their sum.
#include <string>
#include <utility>
#include <vector>

#include "DMod.h"

// Named durations in seconds, in the order they were taken.
using PhaseTimes = std::vector<std::pair<std::string, double>>;

// The fillers with no office behind them (the rows of every statement and look-up, the cells
// kept in memory); then the office start with the template; then the same cells written to
// the workbook with nothing else in between; then storing it as storePathUtf8.
void MeasureFloors(TDMv& dm, char reportBasis, const std::string& templatePathUtf8, const std::string& storePathUtf8,
                   PhaseTimes& times);
