#pragma once
// The export's progress: the rows of each sheet on standard error, at a bounded rate.
#include <chrono>
#include <cstdio>
#include <string>

#include "Progress.h"

class StderrProgress : public ProgressIndicator {
 public:
  // Prints nothing at all unless enabled (standard error is a terminal).
  StderrProgress(std::FILE* stream, bool enabled);
  ~StderrProgress() override;
  StderrProgress(const StderrProgress&) = delete;
  StderrProgress& operator=(const StderrProgress&) = delete;

  void SetVisible(bool visible) override;
  void SetPosition(int position) override;
  void SetMax(int max) override;
  void SetMin(int min) override;
  void StepIt() override;

  // Ends the current sheet's line.
  void Finish();

 private:
  void BeginSheet();
  void Print();

  std::FILE* stream_;
  bool enabled_;
  int sheet_ = -1;  // index of the sheet being filled; every filler begins with SetPosition(0)
  long long rows_ = 0;
  bool lineOpen_ = false;
  std::chrono::steady_clock::time_point lastPrint_{};
};
