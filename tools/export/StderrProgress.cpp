/*
 * Keeps one terminal line per sheet, rewritten in place with its row count. SetPosition(0) closes
 * the previous sheet's line and opens the next; StepIt counts each row but reprints at most every
 * 100 ms.
 */
#include "StderrProgress.h"

#include <array>

#include "Say.h"
#include "StopSignals.h"

namespace {
// The fillers run in this order; each begins by resetting the indicator to 0.
constexpr std::array<const char*, 3> kSheetNames{"Принятые", "Доп исследования", "Лаборатория"};
constexpr auto kPrintInterval = std::chrono::milliseconds(100);
}  // namespace

StderrProgress::StderrProgress(std::FILE* stream, bool enabled) : stream_(stream), enabled_(enabled) {}

StderrProgress::~StderrProgress() { Finish(); }

void StderrProgress::SetVisible(bool) {}
void StderrProgress::SetMax(int) {}
void StderrProgress::SetMin(int) {}

void StderrProgress::SetPosition(int position) {
  if (position == 0) BeginSheet();
}

void StderrProgress::StepIt() {
  ++rows_;
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPrint_ >= kPrintInterval) {
    lastPrint_ = now;
    Print();
  }
}

void StderrProgress::BeginSheet() {
  // Must precede the changes below, because it prints the old sheet's name and total.
  Finish();
  ++sheet_;
  rows_ = 0;
  if (enabled_) Print();
}

void StderrProgress::Print() {
  const char* name = sheet_ >= 0 && sheet_ < static_cast<int>(kSheetNames.size()) ? kSheetNames[sheet_] : "";
  // The carriage return overwrites the line without clearing it; within a sheet the count only
  // grows, so no old characters remain.
  const std::string line = "\r" + say::Format(LPU_TEXT("export", "%1: %2 rows"), {name, std::to_string(rows_)});
  std::fputs(line.c_str(), stream_);
  std::fflush(stream_);
  lineOpen_ = true;
  stop_signals::SetProgressLineOpen(true);
}

void StderrProgress::Finish() {
  if (!enabled_ || !lineOpen_) return;
  // Shows the exact total, since StepIt may have skipped printing the last rows.
  Print();
  std::fputc('\n', stream_);
  std::fflush(stream_);
  lineOpen_ = false;
  stop_signals::SetProgressLineOpen(false);
}
