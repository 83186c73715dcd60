#pragma once
// What velmora-find is to the comparison run in place of the window: no
// pages, no pictures on a screen, no events; the progress goes on to the
// finder, and the run's one report is kept for standard error. Every
// decision is taken by the finder between the run's slices, never in here.

#include <functional>
#include <string>
#include <utility>

#include "search/run_host.h"

namespace velmora::find {

class FindHost final : public RunHost {
 public:
  // `status`: after each progress report of the adding or the run;
  // `pump`: where the window would let its events run (may throw to stop adding).
  FindHost(ComparisonSettings settings, std::function<void(const ProgressState&)> status,
           std::function<void()> pump)
      : settings_(settings), status_(std::move(status)), pump_(std::move(pump)) {}

  ProgressState& Progress() override { return progress_; }
  void SetBusy(bool) override {}
  void ReLayout() override {}
  void StatusRepaint() override { status_(progress_); }
  void PumpEvents() override { pump_(); }
  void CheckButtons() override {}

  ComparisonSettings RunSettings() override { return settings_; }
  // Scores are written with a point, whatever the locale: the output is read by scripts.
  std::string DecimalSeparator() override { return "."; }
  void SetPageLocked(bool) override {}
  void ShowResultsPage() override {}
  void Repaint() override {}
  void SetPairCaptions(const std::string&, const std::string&) override {}
  void ShowDecisionButtons(bool) override {}
  void ClearPairPictures(bool) override {}
  void DisableViewerBars() override {}
  Bitmap& PairBitmap(Side side) override { return bitmaps_[IndexOf(side)]; }
  void ReportErrors(const std::string& message) override { report_ = message; }

  // The run's report at its end (the window's texts); empty when there was none.
  const std::string& Report() const { return report_; }

 private:
  ComparisonSettings settings_;
  std::function<void(const ProgressState&)> status_;
  std::function<void()> pump_;
  ProgressState progress_;
  Bitmap bitmaps_[2];
  std::string report_;
};

}  // namespace velmora::find
