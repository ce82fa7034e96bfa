#pragma once
// The progress control the sheet fillers drive: the main window's ProgressBar1, or the
// export tool's report on standard error.
class ProgressIndicator {
 public:
  virtual ~ProgressIndicator() = default;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetPosition(int position) = 0;
  virtual void SetMax(int max) = 0;
  virtual void SetMin(int min) = 0;
  // One step; past the maximum the control starts again from its minimum.
  virtual void StepIt() = 0;
};

// Shows nothing: for runs that report no progress (measurements, tests).
class SilentProgress final : public ProgressIndicator {
 public:
  void SetVisible(bool) override {}
  void SetPosition(int) override {}
  void SetMax(int) override {}
  void SetMin(int) override {}
  void StepIt() override {}
};
