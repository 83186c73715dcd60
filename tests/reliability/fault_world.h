#pragma once
// What the fault tests share: a snapshot of a whole folder tree to prove that
// nothing but the chosen file changed, a host that records what the run and
// the adding ask of the window, and a world of real pictures added through a
// real drop and run through the real comparison run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "imagelist/image_list.h"
#include "search/comparison_run.h"
#include "search/headless_host.h"
#include "tests/support/temp_dir.h"

namespace velmora::test {

// Every entry below a folder, links not followed: its type, mode, size,
// modification time and, for files, a hash of the content; for links, the
// target. Folders are compared by type and mode only (their times change
// with their entries, which are compared one by one).
struct NodeState {
  char type = '?';  // 'f' file, 'd' folder, 'l' link, 'o' other
  unsigned mode = 0;
  std::uintmax_t size = 0;
  std::int64_t mtimeNs = 0;
  std::uint64_t hash = 0;
  std::string link;
  bool operator==(const NodeState&) const = default;
};
using TreeSnapshot = std::map<std::string, NodeState>;  // by path relative to the root

TreeSnapshot Snapshot(const std::filesystem::path& root);
// "-p" gone, "+p" new, "~p" changed; sorted by path.
std::vector<std::string> Diff(const TreeSnapshot& before, const TreeSnapshot& after);

// A window stand-in for the run and the adding: keeps the state the window
// would show and the pairs and error reports the user would see.
class FaultHost : public HeadlessRunHost {
 public:
  bool busy = false;
  int pageLock = 0;
  int busyOn = 0;  // SetBusy(true) calls
  int pumps = 0;
  std::function<void()> onPump;  // runs inside each pump, as a nested handler

  void SetBusy(bool on) override;
  void PumpEvents() override;
  std::string DecimalSeparator() override { return ","; }
  void SetPageLocked(bool locked) override { pageLock = locked ? 1 : 0; }
};

// Pictures under a temporary root. Names are relative to the root; every
// picture is a small real JPEG made by libjpeg.
class FaultWorld {
 public:
  TempDir root;
  ImageList list;
  FaultHost host;
  RunOptions options;  // of the runs

  std::filesystem::path operator/(const std::string& name) const { return root / name; }
  // Writes a picture (folders made as needed); its content depends on `seed`.
  std::filesystem::path Picture(const std::string& name, unsigned seed = 1);
  // A symbolic link `name` that points to `target` (as given, relative or not).
  void Link(const std::string& name, const std::string& target);
  // Drops these paths onto the list, as the window's drop does.
  void Drop(const std::vector<std::string>& names);

  // What the user and the disk end up with after a run, in one line:
  //   listed: <captions> | shown: <pairs> | reported: <files> | <state>
  // with paths relative to the root, "Deleted" for a marked entry, each
  // reported file with the start of its error text, and the window's state
  // at the end ("idle" when neither busy nor locked).
  std::string Outcome(const std::vector<std::string>& shown) const;

  // Runs the comparison to its end. At each shown pair `decide` gets the two
  // paths (relative) and returns "skip" or "delete"; it may change the disk
  // first, as another program would. Returns the shown pairs ("a|b").
  using Decide = std::function<std::string(const std::string& first, const std::string& second)>;
  std::vector<std::string> Run(const Decide& decide);

  std::string Relative(const std::string& path) const;
};

}  // namespace velmora::test
