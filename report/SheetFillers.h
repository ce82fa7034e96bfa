#pragma once
// The three sheet fillers of the manager's report. The main window's Otchet_RUK1..3 and the
// export tool both run these, so there is one copy of the logic.
#include <memory>
#include <string>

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

  // Only for the benchmark: the old way, each look-up built with its number, prepared again and
  // run for every row, nothing kept between rows.
  void SetLookupPerRow(bool perRow) { lookupPerRow_ = perRow; }

  // One report: between these the look-ups stay prepared; a patient's diagnoses are read once
  // per database and sheet, in that sheet's transaction. A filler called outside them is a
  // report of its own. EndReport drops what was read.
  void BeginReport();
  void EndReport();

 private:
  struct Lookups;
  struct Source;
  class RowWriter;
  class OwnReport;
  struct Diagnoses {
    std::string kods;
    std::string names;
  };

  void ListStays(Source& source, RowWriter& out, long long& runningNumber, char reportBasis);
  void WriteStay(Source& source, RowWriter& out, long long runningNumber, bool byDischarge);
  void ListExams(Source& source, RowWriter& out);
  void WriteExam(Source& source, RowWriter& out);
  const Diagnoses& PatientDiagnoses(Source& source, const std::string& patient);
  void ReadDiagnoses(TIBSQL& cursor, Diagnoses& into);
  std::string StaySigns(Source& source, const std::string& stay);
  void ForgetDiagnoses();
  void ShowProgress();
  void CloseClinicalCursors();

  TDMv& dm_;
  ProgressIndicator& progress_;
  bool lookupPerRow_ = false;
  std::unique_ptr<Lookups> lookups_;
  Diagnoses uncached_;  // the look-up's result when nothing is kept (benchmark)
};
