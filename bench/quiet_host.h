#pragma once
// A window that draws nothing and has no events waiting, for timing the
// long operations without one.

#include "imagelist/progress.h"

namespace velmora::bench {

class QuietHost : public BusyHost {
 public:
  ProgressState& Progress() override { return state_; }
  void SetBusy(bool) override {}
  void ReLayout() override {}
  void StatusRepaint() override {}
  void PumpEvents() override {}
  void CheckButtons() override {}

 private:
  ProgressState state_;
};

}  // namespace velmora::bench
