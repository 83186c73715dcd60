#pragma once
// A run host with no window: what would only paint does nothing, while the
// progress, the settings, the two decoded pictures and the run's reports are
// kept. velmora-find, the bench and the tests start from it and override just
// the calls they listen to.

#include <string>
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
  void Repaint() override {}
  void SetPairCaptions(const std::string&, const std::string&) override {}
  void ShowDecisionButtons(bool) override {}
  void ClearPairPictures(bool) override {}
  void DisableViewerBars() override {}
  Bitmap& PairBitmap(Side side) override { return bitmaps[IndexOf(side)]; }
  void ReportErrors(const std::string& message) override { reports.push_back(message); }
};

}  // namespace velmora
