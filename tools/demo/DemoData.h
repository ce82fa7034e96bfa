#pragma once
// Filling one demo database inside an open transaction. The same random stream, sizes and
// last day give the same rows.
#include <string>
#include <vector>

#include "DateText.h"
#include "Random.h"
#include "Vocabulary.h"

class TIBDatabase;
class TIBTransaction;

namespace demo {

struct TableCount {
  std::string table;
  long long rows;
};
using TableCounts = std::vector<TableCount>;

// The days of the data: the two years up to and including lastDay.
inline constexpr int DaysCovered = 730;

struct ClinicalSize {
  long long stays;
  long long examinations;
};

TableCounts FillClinical(TIBDatabase& database, TIBTransaction& transaction, const Institution& institution,
                         const ClinicalSize& size, DemoRandom random, TDate lastDay);

TableCounts FillLaboratory(TIBDatabase& database, TIBTransaction& transaction, long long tests, DemoRandom random,
                           TDate lastDay);

}  // namespace demo
