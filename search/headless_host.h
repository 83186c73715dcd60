#pragma once
// A run host with no window: what would only paint does nothing, while the
// progress, the settings, the two pictures of the pair shown and the run's
// reports are kept. velmora-find, the bench and the tests start from it and override just
// the calls they listen to.

#include <string>
#include <utility>
#include <vector>

#include "search/run_host.h"

namespace velmora {

class HeadlessRunHost : public RunHost {
 public:
  HeadlessRunHost() = default;
  explicit HeadlessRunHost(ComparisonSettings runSettings) : settings(runSettings) {}

  ProgressState progress;
  ComparisonSettings settings{1, 1, 1000};  // one point: every pair scores 1.0
  Bitmap bitmaps[2];
  std::vector<std::string> reports;  // every ReportErrors message, in order

  ProgressState& Progress() override { return progress; }
  void SetBusy(bool) override {}
  void ReLayout() override {}
  void StatusRepaint() override {}
  void PumpEvents() override {}
  void CheckButtons() override {}

  ComparisonSettings RunSettings() override { return settings; }
  // A point, whatever the locale: headless output is read by scripts.
  std::string DecimalSeparator() override { return "."; }
  void SetPageLocked(bool) override {}
  void ShowResultsPage() override {}
  // The pictures are kept, as the window keeps them while the pair is shown.
  void ShowPair(PairView pair) override {
    for (const Side side : kSides) bitmaps[IndexOf(side)] = std::move(pair.Pictures[IndexOf(side)]);
  }
  void SwapShownPair(PairCaptions) override { std::swap(bitmaps[0], bitmaps[1]); }
  void HidePair(Bitmap (&pictures)[2]) override {
    for (int k = 0; k < 2; ++k) pictures[k] = std::exchange(bitmaps[k], Bitmap());
  }
  void ReportErrors(const std::string& message) override { reports.push_back(message); }
};

}  // namespace velmora
