// The laboratory database: tests of many kinds from several institutions and departments.
// As in the clinical data, the first tests carry the gaps the laboratory sheet must show.
#include <algorithm>
#include <map>

#include "DemoData.h"
#include "RowInserter.h"

namespace demo {
namespace {

namespace test_case {
// Row indexes in ISSLED, counted from 0, whose values are set by hand in FillLaboratory. All ten
// appear only with ten tests or more, which MakeDemo ensures by asking for ten per stay with at
// least one stay.
constexpr int KindMissing = 0, KindNull = 1, LpuMissing = 2, DepartmentMissing = 3, DepartmentNull = 4,
              FinancingMissing = 5, FinancingNull = 6, SameNameFirst = 7, SameNameSecond = 8, LpuNull = 9;
}

// The two departments of one name in one institution (the old and the new code).
constexpr int SameNameDepartment = 1, SameNameOldDepartment = 18;

// Keeps the order of the codes, so an index drawn from the weights is also an index into the
// codes.
std::vector<int> Weights(const std::vector<Code>& codes) {
  std::vector<int> weights;
  for (const Code& code : codes) weights.push_back(code.weight);
  return weights;
}

// Day 7 gives 6, a Saturday, and day 8 gives 0. Adding 7 keeps the remainder from going negative
// for earlier days: day 0 gives -1, then 6.
bool Weekend(TDate day) {
  // Day 1 (31.12.1899) was a Sunday.
  const int weekday = ((day - 1) % 7 + 7) % 7;  // 0 Sunday
  return weekday == 0 || weekday == 6;
}

}  // namespace

// Fills the four directories and then the tests, all in the caller's transaction, which it leaves
// open. The order of the random draws decides the rows, so a draw added or moved inside the loop
// changes the data that follows for the same seed.
TableCounts FillLaboratory(TIBDatabase& database, TIBTransaction& transaction, long long tests, DemoRandom random,
                           TDate lastDay) {
  const Vocabulary& v = DemoVocabulary();
  TableCounts counts;
  const auto codes = [&](const std::string& table, const std::string& key, const std::vector<Code>& items) {
    RowInserter insert(database, transaction, table, key + ", NAME");
    for (const Code& item : items) insert.Int(item.code).Text(item.name).Insert();
    counts.push_back({table, insert.Rows()});
  };
  codes("SP_LPU", "COD_LPU", v.labLpus);
  {
    RowInserter insert(database, transaction, "SP_OTD", "COD_OTD, NAME");
    for (const LabDepartment& d : v.labDepartments) insert.Int(d.code).Text(d.name).Insert();
    counts.push_back({"SP_OTD", insert.Rows()});
  }
  codes("SP_LAB_ISSLED", "N_LISSL", v.labTests);
  codes("SP_IST_FIN", "N_IFIN", v.financing);

  // Codes and weights of one institution stand at the same index. The at() in the loop throws for
  // an institution without departments, so each one in labLpus needs at least one.
  std::map<int, std::pair<std::vector<int>, std::vector<int>>> departmentsOf;  // lpu: codes, weights
  for (const LabDepartment& d : v.labDepartments) {
    departmentsOf[d.lpu].first.push_back(d.code);
    departmentsOf[d.lpu].second.push_back(d.weight);
  }
  std::vector<int> allDepartments;
  for (const LabDepartment& d : v.labDepartments) allDepartments.push_back(d.code);
  const std::vector<int> lpuWeights = Weights(v.labLpus);
  const std::vector<int> testWeights = Weights(v.labTests);
  const std::vector<int> financingWeights = Weights(v.financing);

  RowInserter insert(database, transaction, "ISSLED", "DAT_REZULT, N_LISSL, COD_LPU, COD_OTD, N_IFIN");
  TDate sameDay = 0;
  for (long long index = 0; index < tests; ++index) {
    TDate day;
    // Below gives 0 to 729, so the earliest day is lastDay - 729. A weekend day is kept with a
    // chance of one in four; otherwise a new day is drawn.
    do {
      day = lastDay - static_cast<TDate>(random.Below(DaysCovered));
    } while (Weekend(day) && !random.Percent(25));  // the laboratory works little at weekends
    std::optional<int> kind = v.labTests[random.Weighted(testWeights)].code;
    std::optional<int> lpu = v.labLpus[random.Weighted(lpuWeights)].code;
    // This lookup has to come while lpu still holds a code from labLpus; further down it may
    // become a code without departments.
    const auto& [departments, weights] = departmentsOf.at(*lpu);
    std::optional<int> department = departments[random.Weighted(weights)];
    std::optional<int> financing = v.financing[random.Weighted(financingWeights)].code;
    // The gaps are laid over a complete row. Where a field can get both an unknown code and a
    // null, the null is drawn later and wins.
    if (random.Percent(1)) kind = missing::LabTest;
    if (random.Percent(0.3)) kind.reset();
    if (random.Percent(1)) lpu = missing::LabLpu;
    if (random.Percent(1)) department = missing::LabDepartment;
    if (random.Percent(0.5)) department.reset();
    if (random.Percent(1)) financing = missing::Financing;
    if (random.Percent(0.5)) financing.reset();
    // The fixed cases come after the chance gaps and override them; fields that a case does not
    // set keep what was drawn.
    switch (index) {
      case test_case::KindMissing: kind = missing::LabTest; break;
      case test_case::KindNull: kind.reset(); break;
      // The unknown institution has no departments of its own, so one is picked from the whole
      // list.
      case test_case::LpuMissing: lpu = missing::LabLpu; department = random.Pick(allDepartments); break;
      case test_case::DepartmentMissing: department = missing::LabDepartment; break;
      case test_case::DepartmentNull: department.reset(); break;
      case test_case::FinancingMissing: financing = missing::Financing; break;
      case test_case::FinancingNull: financing.reset(); break;
      case test_case::SameNameFirst:
      case test_case::SameNameSecond:
        // Rows 7 and 8 agree in day, test, institution and financing and differ only in the
        // department code, 1 and 18. The day is remembered from row 7, so that row must come
        // first.
        if (index == test_case::SameNameFirst) sameDay = day;
        day = sameDay;
        kind = v.labTests.front().code;
        lpu = 1;
        financing = v.financing.front().code;
        department = index == test_case::SameNameFirst ? SameNameDepartment : SameNameOldDepartment;
        break;
      case test_case::LpuNull: lpu.reset(); break;
      default: break;
    }
    // The calls must follow the column list given to insert above.
    insert.Date(day).Int(kind).Int(lpu).Int(department).Int(financing).Insert();
  }
  counts.push_back({"ISSLED", insert.Rows()});
  return counts;
}

}  // namespace demo
