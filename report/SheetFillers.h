#pragma once
// The three sheet fillers of the manager's report. The main window's Otchet_RUK1..3 and the
// export tool both run these, so there is one copy of the logic.
#include <memory>

#include "DMod.h"
#include "Progress.h"

class ReportFillers {
 public:
  ReportFillers(TDMv& dm, ProgressIndicator& progress);
  ~ReportFillers();
  ReportFillers(const ReportFillers&) = delete;
  ReportFillers& operator=(const ReportFillers&) = delete;

  void Otchet_RUK1(char reportBasis);  // "Принятые": '1' by admission, '2' by discharge
  void Otchet_RUK2();                  // "Доп исследования"
  void Otchet_RUK3();                  // "Лаборатория", only when LabDbPath is set

  // Only for the benchmark: a look-up statement built and prepared again for every row.
  void SetLookupPerRow(bool perRow) { lookupPerRow_ = perRow; }

 private:
  TDMv& dm_;
  ProgressIndicator& progress_;
  bool lookupPerRow_ = false;
};
