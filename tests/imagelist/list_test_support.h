#pragma once
// Helpers shared by the image list tests: a host that records what an
// operation asks of the window, small real JPEG files, and a way to run a
// piece of a test without root's power to ignore file permissions.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "imagelist/image_list.h"
#include "imagelist/progress.h"
#include "imagelist/stop_token.h"

namespace velmora::test {

// Records every call as a short line, e.g. "SetBusy(on)", "Pump",
// "Repaint 0.5 Поиск повторов в списке...". `onPump` runs inside each pump
// with the pump's 1-based number, standing in for the user's clicks.
class ScriptedHost : public BusyHost {
 public:
  ProgressState state;
  // The operation's token, lent to it as the window lends its own; the
  // tests' Stop requests it.
  StopToken stop;
  std::vector<std::string> calls;
  std::vector<double> fractions;  // ProgressFraction at each StatusRepaint
  std::vector<std::string> counts;  // "Done/Total" at each StatusRepaint
  std::function<void(int pump)> onPump;

  ProgressState& Progress() override { return state; }
  void SetBusy(bool on) override { calls.push_back(on ? "SetBusy(on)" : "SetBusy(off)"); }
  void ReLayout() override { calls.push_back("ReLayout"); }
  void StatusRepaint() override;
  void PumpEvents() override;
  void CheckButtons() override { calls.push_back("CheckButtons"); }

  // Calls that start with `prefix`.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

 private:
  int pumps_ = 0;
};

// A small real JPEG (16x8) at `path`; returns the path.
std::filesystem::path WriteSmallJpeg(const std::filesystem::path& path, unsigned char shade = 90);

// Captions of the list in order, as it shows them ("Deleted" once marked).
std::vector<std::string> Captions(const ImageList& list);
// Appends entries with these captions (no files behind them); "Deleted"
// stands for a marked entry.
void AppendCaptions(ImageList& list, const std::vector<std::string>& captions);

// Runs `body` as a user without root's override of file permissions: at once
// for an ordinary user; for root in a child process as "nobody", after
// opening `tree` for reading by others. Returns body's result, or nullopt when
// the privileges cannot be dropped here.
std::optional<std::string> RunUnprivileged(const std::filesystem::path& tree,
                                           const std::function<std::string()>& body);

// Runs `body` in a child process after `setup` returned true there; returns
// what body returned, or nullopt when setup failed.
std::optional<std::string> RunInChild(const std::function<bool()>& setup,
                                      const std::function<std::string()>& body);
// Runs `body` in a child process with a mount namespace of its own, so it can
// mount file systems that vanish with it; nullopt where that is not allowed.
std::optional<std::string> RunWithOwnMounts(const std::function<std::string()>& body);

}  // namespace velmora::test
