#pragma once
// What velmora-find is to the comparison run in place of the window: no
// pages, no pictures on a screen, no events; the progress goes on to the
// finder, and the run's one report is kept for standard error. Every
// decision is taken by the finder between the run's slices, never in here.

#include <functional>
#include <string>
#include <utility>

#include "search/headless_host.h"

namespace velmora::find {

class FindHost final : public HeadlessRunHost {
 public:
  // `status`: after each progress report of the adding or the run;
  // `pump`: where the window would let its events run (may throw to stop adding).
  FindHost(ComparisonSettings settings, std::function<void(const ProgressState&)> status,
           std::function<void()> pump)
      : HeadlessRunHost(settings), status_(std::move(status)), pump_(std::move(pump)) {}

  void StatusRepaint() override { status_(progress); }
  void PumpEvents() override { pump_(); }

  // The run's report at its end (the window's texts); empty when there was none.
  std::string Report() const { return reports.empty() ? std::string() : reports.back(); }

 private:
  std::function<void(const ProgressState&)> status_;
  std::function<void()> pump_;
};

}  // namespace velmora::find
