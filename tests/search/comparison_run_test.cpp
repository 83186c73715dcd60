#include "search/comparison_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "cache/signature_cache.h"
#include "search/headless_host.h"
#include "search/pair_index.h"
#include "tests/support/file_changes.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/made_up_signatures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr std::chrono::hours kUntilEvent{1};  // a slice that only an event ends

// "a" for a caption or caption text whose first line is ".../a.jpg".
std::string Stem(const std::string& text) {
  const std::string path = text.substr(0, text.find('\r'));
  if (path == DeletedMarker) return path;
  return path.empty() ? std::string() : fs::path(path).stem().string();
}

std::string StatusLine(double fraction, const std::string& text) {
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.4g", fraction * 100);
  return "Status " + std::string(percent) + " " + text;
}
std::string Sig(double percent) {
  return StatusLine(percent / 100, kSignatureStatus);
}
std::string Cmp(double percent) {
  return StatusLine(percent / 100, kPairStatus);
}
std::string Done() {
  return StatusLine(0, kFinishedStatus);
}

// A window stand-in that records every call in order. `hook` runs after a
// call is recorded, as a nested event handler would.
class ScriptedHost : public HeadlessRunHost {
 public:
  std::vector<std::string> log;
  std::string captions[2];
  std::vector<std::string> pictures;  // what the pictures held as each pair was captioned
  bool busy = false;
  int pageLock = 0;
  std::function<void(const std::string&)> hook;
  std::string throwOn;  // a call that fails, for the error path

  void SetBusy(bool on) override {
    busy = on;
    Record(on ? "SetBusy(1)" : "SetBusy(0)");
  }
  void StatusRepaint() override {
    Record(StatusLine(progress.ProgressFraction, progress.StatusText));
  }
  void PumpEvents() override { Record("PumpEvents"); }
  void CheckButtons() override { Record("CheckButtons"); }
  std::string DecimalSeparator() override { return ","; }
  void SetPageLocked(bool locked) override {
    pageLock = locked ? 1 : 0;
    Record("PageLock(" + std::to_string(pageLock) + ")");
  }
  void ShowResultsPage() override { Record("SelectPage(2)"); }
  void ShowPair(PairView pair) override {
    Record("ShowPair " + Stem(pair.Captions.Text[0]) + "|" + Stem(pair.Captions.Text[1]));
    const PairCaptions shown = pair.Captions;
    HeadlessRunHost::ShowPair(std::move(pair));
    Captioned(shown);
  }
  void SwapShownPair(PairCaptions shown) override {
    Record("SwapShownPair " + Stem(shown.Text[0]) + "|" + Stem(shown.Text[1]));
    HeadlessRunHost::SwapShownPair(shown);
    Captioned(shown);
  }
  void HidePair(Bitmap (&given)[2]) override {
    Record("HidePair");
    HeadlessRunHost::HidePair(given);
    captions[0].clear();
    captions[1].clear();
  }
  void ReportErrors(const std::string& message) override {
    reports.push_back(message);
    Record("ReportErrors");
  }

  // Pairs shown, a swapped pair again, in order ("a|b").
  std::vector<std::string> Shown() const {
    std::vector<std::string> shown;
    for (const std::string& line : log) {
      for (const std::string prefix : {"ShowPair ", "SwapShownPair "}) {
        if (line.rfind(prefix, 0) == 0) shown.push_back(line.substr(prefix.size()));
      }
    }
    return shown;
  }
  // Status reports, a repeat of the same values (the show of a pair keeps
  // them) counted once.
  std::vector<std::string> Progression() const {
    std::vector<std::string> seen;
    for (const std::string& line : log) {
      if (line.rfind("Status ", 0) == 0 && (seen.empty() || seen.back() != line)) {
        seen.push_back(line);
      }
    }
    return seen;
  }

 private:
  static std::string_view Bytes(const Bitmap& b) {
    return {reinterpret_cast<const char*>(b.Pixels.data()), b.Pixels.size()};
  }
  // The captions as the window would show them, and the pictures they were
  // written under.
  void Captioned(const PairCaptions& shown) {
    captions[0] = shown.Text[0];
    captions[1] = shown.Text[1];
    pictures.push_back(std::to_string(std::hash<std::string_view>()(Bytes(bitmaps[0]))) + "|" +
                       std::to_string(std::hash<std::string_view>()(Bytes(bitmaps[1]))));
  }
  void Record(std::string call) {
    log.push_back(call);
    if (!throwOn.empty() && call == throwOn) throw std::runtime_error("host failed at " + call);
    if (hook) hook(call);
  }
};

// A list built from tokens, each one entry, all files in one temp folder:
//   "a"     a picture a.jpg (each name gives its own picture)
//   "c=a"   c.jpg, a byte copy of a.jpg
//   "l@a"   l.jpg, a symbolic link to a.jpg
//   "h#a"   h.jpg, a hard link to a.jpg
//   "-x"    x.jpg, which does not exist
//   "!x"    x.jpg, which exists but is no JPEG
//   "*"     an entry already marked "Deleted"
struct Fixture {
  TempDir dir;
  ImageList list;
  std::vector<std::string> tokens;
  std::map<fs::path, std::vector<std::uint8_t>> kept;  // see Keep()

  fs::path File(const std::string& name) const { return dir / (name + ".jpg"); }

  explicit Fixture(const std::vector<std::string>& entries) : tokens(entries) {
    for (const std::string& t : tokens) {
      if (!t.empty() && std::isalpha(static_cast<unsigned char>(t[0])) && t.size() == 1) {
        test::WriteJpeg(File(t), kWidth, kHeight, test::PhotoLike(kWidth, kHeight, t[0]));
      }
    }
    for (const std::string& t : tokens) {
      if (t == "*" || std::isalpha(static_cast<unsigned char>(t[0]))) {
        if (t.size() == 3) {
          const fs::path target = File(t.substr(2));
          const fs::path name = File(t.substr(0, 1));
          if (t[1] == '=') fs::copy_file(target, name);
          if (t[1] == '@') fs::create_symlink(target, name);
          if (t[1] == '#') fs::create_hard_link(target, name);
        }
      } else if (t[0] == '!') {
        test::WriteBytes(File(t.substr(1, 1)), {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'g'});
      }
    }
    // One modification time for all: which of two alike copies is the better
    // must not depend on whether the writes fell into one tick of the clock.
    const fs::file_time_type written = fs::file_time_type::clock::now();
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
      if (!e.is_symlink()) fs::last_write_time(e.path(), written);
    }
    Relist();
  }

  // The list as the tokens give it, whatever earlier runs did to it.
  void Relist() {
    list.Clear();
    for (const std::string& t : tokens) {
      ImageEntry entry;
      entry.Size = 1198;  // "1,17 Кб"
      entry.Width = kWidth;
      entry.Height = kHeight;
      if (t == "*") {
        entry.Caption = File("marked").string();
        entry.Marked = true;
      } else {
        const std::string name =
            std::isalpha(static_cast<unsigned char>(t[0])) ? t.substr(0, 1) : t.substr(1, 1);
        entry.Caption = File(name).string();
      }
      list.Append(std::move(entry));
    }
  }
  // Remembers every regular file's content, for Restore().
  void Keep() {
    kept.clear();
    for (const auto& item : fs::directory_iterator(dir.path())) {
      if (item.is_regular_file()) kept[item.path()] = test::ReadBytes(item.path());
    }
  }
  // Writes back the kept files that a run deleted or replaced by a folder.
  void Restore() const {
    for (const auto& [path, bytes] : kept) {
      if (fs::is_regular_file(path)) continue;
      fs::remove_all(path);
      test::WriteBytes(path, bytes);
    }
  }

  std::vector<std::string> Listed() const {
    std::vector<std::string> stems;
    for (int i = 0; i < list.Count(); ++i) stems.push_back(Stem(list.At(i).Caption));
    return stems;
  }
  std::vector<std::string> OnDisk() const { return dir.Stems(); }
  void Corrupt(const std::string& name) const { test::WriteBytes(File(name), {0xFF, 0xD8, 0x00}); }
};

// Drives a run as the window does: Start, then Step until a pair is shown or
// the run ends; at a shown pair the script's actions are taken until one ends
// the wait (an empty script skips).
void Drive(ComparisonRun& run, Fixture& fx, std::deque<std::string> script,
           std::chrono::nanoseconds slice, bool lookAhead = false) {
  const auto act = [&](const std::string& action) {
    if (action == "skip") return run.Skip();
    if (action == "delete") return run.DeleteSecond();
    if (action == "swap") return run.Swap();
    if (action == "stop") return run.RequestStop();
    if (action.rfind("corrupt:", 0) == 0) {
      fx.Corrupt(action.substr(8));
      return false;
    }
    if (action.rfind("replace:", 0) == 0) {  // another file takes the file's place
      const fs::path file = fx.File(action.substr(8));
      fs::remove(file);
      test::WriteJpeg(file, kWidth, kHeight, test::PhotoLike(kWidth, kHeight, 99));
      return false;
    }
    if (action.rfind("readonly:", 0) == 0) {
      fs::permissions(fx.File(action.substr(9)), fs::perms::owner_read | fs::perms::group_read);
      return false;
    }
    if (action.rfind("folder:", 0) == 0) {  // a folder takes the file's place
      fs::remove(fx.File(action.substr(7)));
      fs::create_directory(fx.File(action.substr(7)));
      return false;
    }
    throw std::logic_error("unknown action " + action);
  };
  StepResult result = run.Start();
  for (int guard = 0; result != StepResult::Finished; ++guard) {
    ASSERT_LT(guard, 100000) << "the run does not end";
    result = run.Step(slice);
    if (result != StepResult::PairShown) continue;
    ASSERT_TRUE(run.Waiting());
    for (bool ended = false; !ended;) {
      // As the window does while the user looks: the next pair is found and
      // its pictures decoded before the decision (and again after a swap).
      if (lookAhead) {
        while (run.LookAhead(std::chrono::nanoseconds(0))) {
        }
      }
      std::string action = "skip";
      if (!script.empty()) {
        action = script.front();
        script.pop_front();
      }
      ended = act(action);
    }
  }
  EXPECT_FALSE(run.Active());
}

struct RunCase {
  const char* name;
  std::vector<std::string> entries;
  std::vector<std::string> script;
  std::vector<std::string> shown;
  std::vector<std::string> listed;
  std::vector<std::string> onDisk;
  std::vector<std::string> progression = {};  // checked when given
  std::vector<std::string> reported = {};     // files named in the one error report
  std::string hookOn = {};                    // at this host call...
  std::string hookAction = {};                // ...this happens, nested, as a click would
  int pointCount = 1;                         // N = 1: every pair scores exactly 1.0
};

TEST(ComparisonRun, ScriptedRuns) {
  const std::vector<RunCase> cases = {
      {.name = "four entries: every pair in order, progress per entry and per outer step",
       .entries = {"a", "b", "c", "d"},
       .script = {},
       .shown = {"a|b", "a|c", "a|d", "b|c", "b|d", "c|d"},
       .listed = {"a", "b", "c", "d"},
       .onDisk = {"a", "b", "c", "d"},
       .progression = {Sig(0), Sig(25), Sig(50), Sig(75), Cmp(0), Cmp(25), Cmp(50), Done()}},
      {.name = "delete: the second file goes and its entry is never used again",
       .entries = {"a", "b", "c"},
       .script = {"delete"},
       .shown = {"a|b", "a|c"},
       .listed = {"a", "c"},
       .onDisk = {"a", "c"}},
      {.name = "swap then skip: rows stay exchanged, later pairs follow positions",
       .entries = {"a", "b", "c", "d"},
       .script = {"skip", "swap", "skip"},
       // c is never scored against b; b against a a second time; a|c not again
       .shown = {"a|b", "a|c", "c|a", "c|d", "b|a", "b|d", "a|d"},
       .listed = {"c", "b", "a", "d"},
       .onDisk = {"a", "b", "c", "d"}},
      {.name = "swap twice then delete: the file first shown on the right goes",
       .entries = {"a", "b", "c"},
       .script = {"swap", "swap", "delete"},
       .shown = {"a|b", "b|a", "a|b", "a|c"},
       .listed = {"a", "c"},
       .onDisk = {"a", "c"}},
      {.name = "swap then delete: the file first shown on the left goes",
       .entries = {"a", "b", "c"},
       .script = {"swap", "delete"},
       .shown = {"a|b", "b|a", "b|c"},
       .listed = {"b", "c"},
       .onDisk = {"b", "c"}},
      {.name = "stop while waiting: ends the wait like skip, no further pair",
       .entries = {"a", "b", "c"},
       .script = {"stop"},
       .shown = {"a|b"},
       .listed = {"a", "b", "c"},
       .onDisk = {"a", "b", "c"},
       .progression = {Sig(0), Sig(100.0 / 3), Sig(200.0 / 3), Cmp(0), Cmp(100.0 / 3), Done()}},
      {.name = "stop in the signature phase: marked so far are struck, later ones stay",
       .entries = {"-w", "a", "b", "-z"},
       .script = {},
       .shown = {},
       .listed = {"a", "b", "z"},
       .onDisk = {"a", "b"},
       .progression = {Sig(0), Sig(25), Done()},
       .hookOn = Sig(25),
       .hookAction = "stop"},
      {.name = "stop in the pair phase: the remaining outer steps only report",
       .entries = {"a", "b", "c", "d"},
       .script = {},
       .shown = {"a|b", "a|c", "a|d"},
       .listed = {"a", "b", "c", "d"},
       .onDisk = {"a", "b", "c", "d"},
       .progression = {Sig(0), Sig(25), Sig(50), Sig(75), Cmp(0), Cmp(25), Cmp(50), Done()},
       .hookOn = Cmp(0),
       .hookAction = "stop"},
      {.name = "stop while a found pair is loaded: it still waits for its decision",
       .entries = {"a", "b", "c"},
       .script = {"delete"},
       .shown = {"a|b"},
       .listed = {"a", "c"},
       .onDisk = {"a", "c"},
       .progression = {Sig(0), Sig(100.0 / 3), Sig(200.0 / 3), Cmp(0), Done()},
       .hookOn = "ShowPair a|b",
       .hookAction = "stop"},
      {.name = "every file gone: all marked, no pair, an empty list",
       .entries = {"-x", "-y", "-z"},
       .script = {},
       .shown = {},
       .listed = {},
       .onDisk = {},
       .progression = {Sig(0), Sig(100.0 / 3), Sig(200.0 / 3), Done()}},
      {.name = "an entry marked before the run counts as missing",
       .entries = {"a", "*", "b"},
       .script = {},
       .shown = {"a|b"},
       .listed = {"a", "b"},
       .onDisk = {"a", "b"},
       .progression = {Sig(0), Sig(100.0 / 3), Sig(200.0 / 3), Cmp(0), Done()}},
      {.name = "an undecodable file takes no part, stays unmarked and is reported",
       .entries = {"a", "!x", "b"},
       .script = {},
       .shown = {"a|b"},
       .listed = {"a", "x", "b"},
       .onDisk = {"a", "b", "x"},
       .progression = {Sig(0), Sig(100.0 / 3), Sig(200.0 / 3), Cmp(0), Cmp(100.0 / 3), Done()},
       .reported = {"x"}},
      {.name = "a file that fails to decode when shown: its pairs are passed over",
       .entries = {"a", "b", "c"},
       .script = {},
       .shown = {"a|c"},
       .listed = {"a", "b", "c"},
       .onDisk = {"a", "b", "c"},
       .reported = {"b"},
       .hookOn = Sig(200.0 / 3),
       .hookAction = "corrupt:b"},
      {.name = "a file that fails to decode on swap: passed over, rows stay exchanged",
       .entries = {"a", "b", "c"},
       .script = {"corrupt:a", "swap"},
       .shown = {"a|b", "b|c"},
       .listed = {"b", "a", "c"},
       .onDisk = {"a", "b", "c"},
       .reported = {"a"}},
      {.name = "a copy scores 1.0 and reaches sensitivity 1000, another picture does not",
       .entries = {"a", "c=a", "b"},
       .script = {},
       .shown = {"a|c"},
       .listed = {"a", "c", "b"},
       .onDisk = {"a", "b", "c"},
       .pointCount = 50},
      {.name = "a symbolic link to the first file: delete removes the link, the file stays",
       .entries = {"a", "l@a"},
       .script = {"delete"},
       .shown = {"a|l"},
       .listed = {"a"},
       .onDisk = {"a"},
       .pointCount = 50},
      {.name = "the link first, the file second: delete keeps the file",
       .entries = {"l@a", "a"},
       .script = {"delete"},
       .shown = {"l|a"},
       .listed = {"l"},
       .onDisk = {"a", "l"},
       .pointCount = 50},
      {.name = "a hard link is deleted like any file, the other name keeps the data",
       .entries = {"a", "h#a"},
       .script = {"delete"},
       .shown = {"a|h"},
       .listed = {"a"},
       .onDisk = {"a"},
       .pointCount = 50},
      {.name = "a folder that took the second file's place is never deleted, and named",
       .entries = {"a", "b"},
       .script = {"folder:b", "delete"},
       .shown = {"a|b"},
       .listed = {"a"},
       .onDisk = {"a", "b"},
       .reported = {"b"}},
      {.name = "another file put in the second file's place after it was shown stays, named",
       .entries = {"a", "b"},
       .script = {"replace:b", "delete"},
       .shown = {"a|b"},
       .listed = {"a"},
       .onDisk = {"a", "b"},
       .reported = {"b"}},
      {.name = "a file of the next pair broken after it was decoded ahead counts as broken",
       .entries = {"a", "b", "c"},
       .script = {"corrupt:c", "skip"},
       .shown = {"a|b"},
       .listed = {"a", "b", "c"},
       .onDisk = {"a", "b", "c"},
       .reported = {"c"}},
      {.name = "a file of the next pair replaced after it was decoded ahead shows as it is now",
       .entries = {"a", "b", "c"},
       .script = {"replace:c", "skip"},
       .shown = {"a|b", "a|c", "b|c"},
       .listed = {"a", "b", "c"},
       .onDisk = {"a", "b", "c"}},
      {.name = "a second file made read-only stays and is named; its row goes",
       .entries = {"a", "b"},
       .script = {"readonly:b", "delete"},
       .shown = {"a|b"},
       .listed = {"a"},
       .onDisk = {"a", "b"},
       .reported = {"b"}},
      {.name = "a link to a third file: delete removes the link, not its target",
       .entries = {"a", "l@b", "b"},
       .script = {"delete"},
       .shown = {"a|l", "a|b"},
       .listed = {"a", "b"},
       .onDisk = {"a", "b"}},
  };

  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same run in the window's slices, one unit of work per slice, and
    // with the next pair looked for and decoded ahead while each pair waits:
    // what the user sees must depend on none of them.
    std::vector<std::string> logs[3];
    std::vector<std::string> pictures[3];
    for (int pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      Fixture fx(c.entries);
      ScriptedHost host;
      host.settings.PointCount = c.pointCount;
      ComparisonRun run(fx.list, host);
      bool hooked = false;
      host.hook = [&](const std::string& call) {
        if (hooked || call != c.hookOn) return;
        hooked = true;
        if (c.hookAction == "stop") run.RequestStop();
        if (c.hookAction.rfind("corrupt:", 0) == 0) fx.Corrupt(c.hookAction.substr(8));
      };
      Drive(run, fx, {c.script.begin(), c.script.end()},
            pass == 1 ? std::chrono::nanoseconds(0) : std::chrono::nanoseconds(kUntilEvent),
            pass == 2);

      EXPECT_EQ(host.Shown(), c.shown);
      EXPECT_EQ(fx.Listed(), c.listed);
      EXPECT_EQ(fx.OnDisk(), c.onDisk);
      if (!c.progression.empty()) {
        EXPECT_EQ(host.Progression(), c.progression);
      }
      EXPECT_EQ(host.reports.size(), c.reported.empty() ? 0u : 1u);
      for (const std::string& name : c.reported) {
        ASSERT_FALSE(host.reports.empty());
        EXPECT_NE(host.reports[0].find(fx.File(name).string()), std::string::npos)
            << host.reports[0];
      }
      // The window is never left busy, locked or waiting.
      EXPECT_FALSE(host.busy);
      EXPECT_EQ(host.pageLock, 0);
      EXPECT_FALSE(run.Waiting());
      EXPECT_TRUE(host.bitmaps[0].Empty() && host.bitmaps[1].Empty());
      logs[pass] = host.log;
      pictures[pass] = host.pictures;
    }
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(logs[0], logs[2]);
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[0], pictures[2]);
  }
}

// What the window and the list end up with after a run: every host call in
// order, the list, and each store's bytes.
struct RunRecord {
  std::vector<std::string> log;
  std::vector<std::string> listed;
  std::vector<std::vector<std::uint8_t>> stores;
  bool operator==(const RunRecord&) const = default;
};

struct WayCase {
  const char* name;
  std::vector<std::string> script;
  std::string hookOn;
  std::string hookAction;
  size_t minShown;  // so that the case means something
};

// Entries of every kind (missing, undecodable, marked, copies and
// near-duplicates) and runs of every kind over them.
const std::vector<std::string> kWayEntries = {"a", "b", "-w", "c", "k=a", "!x", "d", "*",
                                              "e", "f", "g",  "h", "q",   "-z", "i"};

std::vector<WayCase> WayCases() {
  const int count = static_cast<int>(kWayEntries.size());
  return {
      {"skip every pair", {}, {}, {}, 6},
      {"swaps and deletes",
       {"swap", "skip", "delete", "swap", "swap", "delete", "swap"},
       {},
       {},
       6},
      {"stop in the signature phase", {}, Sig(500.0 / count), "stop", 0},
      {"a file goes while signatures are computed", {}, Sig(100.0 / count), "remove:f", 3},
      {"stop in the pair phase", {"swap"}, Cmp(300.0 / count), "stop", 3},
      {"stop while a pair waits", {"skip", "stop"}, {}, {}, 2},
  };
}

// The fixture of kWayEntries with its near-duplicates: the same pictures
// written again at lower quality.
std::unique_ptr<Fixture> WayFixture() {
  auto fx = std::make_unique<Fixture>(kWayEntries);
  for (const auto& [name, like, quality] :
       {std::tuple{"e", 'b', 60}, {"f", 'a', 70}, {"g", 'c', 50}, {"q", 'd', 40}}) {
    test::WriteJpeg(fx->File(name), kWidth, kHeight, test::PhotoLike(kWidth, kHeight, like),
                    {test::JpegKind::Color, quality});
  }
  fx->Keep();
  return fx;
}

// Three points: no signature of the runs here has as few.
constexpr std::uint8_t kSentinel[3][3] = {{7, 7, 7}, {1, 2, 3}, {9, 9, 9}};

// One run of the case over a fresh list of the fixture's entries, whose
// stores hold a sentinel before it.
RunRecord RecordRun(Fixture& fx, const WayCase& c, const RunOptions& way,
                    std::chrono::nanoseconds slice, bool lookAhead = false, int sensitivity = 800) {
  fx.Relist();
  for (int k = 0; k < fx.list.Count(); ++k) fx.list.At(k).Data->Write(kSentinel, 3);
  ScriptedHost host;
  host.settings = {500, 50, sensitivity};
  ComparisonRun run(fx.list, host, nullptr, way);
  bool hooked = false;
  host.hook = [&](const std::string& call) {
    if (hooked || call != c.hookOn) return;
    hooked = true;
    if (c.hookAction == "stop") run.RequestStop();
    if (c.hookAction.rfind("remove:", 0) == 0) fs::remove(fx.File(c.hookAction.substr(7)));
  };
  Drive(run, fx, {c.script.begin(), c.script.end()}, slice, lookAhead);
  if (sensitivity == 800) {
    EXPECT_GE(host.Shown().size(), c.minShown) << testing::PrintToString(host.Shown());
  }

  RunRecord record{host.log, fx.Listed(), {}};
  for (int k = 0; k < fx.list.Count(); ++k) {
    const SignatureStore& store = *fx.list.At(k).Data;
    std::vector<std::uint8_t>& bytes = record.stores.emplace_back(1, store.PointCount());
    for (int c = 0; c < 3; ++c)
      bytes.insert(bytes.end(), store.Channel(c), store.Channel(c) + kChannelStride);
  }
  return record;
}

// The run's heavy work may go to worker threads, a screen of scores and
// signatures computed from the blocks around the points; what the window sees
// must not change in the least: the same host calls in the same order with
// the same texts and progress values, the same pairs with the same scores,
// the same list and the same store contents, also after a Stop in either
// phase and with the files that fail or go missing; on real photos and
// near-duplicates at several sensitivities.
TEST(ComparisonRun, EveryWayOfWorkingGivesTheSameRun) {
  const std::vector<RunOptions> ways = {
      // The plain reference: every file decoded in full, every pair scored.
      {.Threads = 1, .ExactPairs = true, .Decoding = SignatureDecoding::Full},
      {.Threads = 1, .ExactPairs = false},
      {.Threads = 2, .ExactPairs = true},
      {.Threads = 3, .ExactPairs = false},
  };
  for (const WayCase& c : WayCases()) {
    const std::unique_ptr<Fixture> fx = WayFixture();
    for (int sensitivity : {800, 900, 990}) {
      SCOPED_TRACE(std::string(c.name) + ", sensitivity " + std::to_string(sensitivity));
      std::optional<RunRecord> reference;
      for (const RunOptions& way : ways) {
        for (const auto& [slice, ahead] : {std::pair{std::chrono::nanoseconds(kUntilEvent), false},
                                           {std::chrono::nanoseconds(0), false},
                                           {std::chrono::nanoseconds(kUntilEvent), true}}) {
          SCOPED_TRACE("threads " + std::to_string(way.Threads) +
                       (way.ExactPairs ? ", exact" : ", screened") +
                       (slice.count() == 0 ? ", one unit per slice" : "") +
                       (ahead ? ", looking ahead" : ""));
          const RunRecord record = RecordRun(*fx, c, way, slice, ahead, sensitivity);
          fx->Restore();
          if (!reference) {
            reference = record;
          } else {
            EXPECT_EQ(record.log, reference->log);
            EXPECT_EQ(record.listed, reference->listed);
            EXPECT_TRUE(record.stores == reference->stores) << "a store differs";
          }
        }
      }
    }
  }
}

// The groups page's run: every pair the pair walk would show, with its
// score, collected in the same order, without a pair ever waiting, a picture
// decoded or a caption written.
TEST(ComparisonRun, CollectingPairsFindsThePairsTheWalkShows) {
  const std::unique_ptr<Fixture> fx = WayFixture();
  for (const RunOptions& way :
       {RunOptions{.Threads = 1, .ExactPairs = true}, RunOptions{.Threads = 2}}) {
    for (int sensitivity : {800, 900}) {
      fx->Relist();
      ScriptedHost walkHost;
      walkHost.settings = {500, 50, sensitivity};
      std::vector<std::string> walked;
      {
        ComparisonRun walk(fx->list, walkHost, nullptr, way);
        for (StepResult r = walk.Start(); r != StepResult::Finished; r = walk.Step()) {
          if (r != StepResult::PairShown) continue;
          walked.push_back(Stem(walk.Pair().FileName(Side::First)) + "|" +
                           Stem(walk.Pair().FileName(Side::Second)) + " " +
                           std::to_string(walk.Pair().PairCorrelation));
          walk.Skip();
        }
      }
      fx->Restore();
      fx->Relist();
      ScriptedHost host;
      host.settings = {500, 50, sensitivity};
      ComparisonRun run(fx->list, host, nullptr, way);
      std::vector<std::string> collected;
      run.CollectPairs([&](const ImageEntry& first, const ImageEntry& second, double score) {
        collected.push_back(Stem(first.Caption) + "|" + Stem(second.Caption) + " " +
                            std::to_string(score));
      });
      for (StepResult r = run.Start(); r != StepResult::Finished; r = run.Step()) {
        ASSERT_NE(r, StepResult::PairShown);
      }
      EXPECT_GE(collected.size(), 3u);
      EXPECT_EQ(collected, walked) << "sensitivity " << sensitivity;
      EXPECT_TRUE(host.Shown().empty());
      EXPECT_EQ(run.Summary().PairsShown, 0);
      fx->Restore();
    }
  }
}

// Signatures kept between runs change nothing either: runs with an empty
// cache, a warm one, and one whose entries for some files went stale (the
// files changed behind it, size and modification time restored) are the
// runs without a cache, with workers and without, whatever the run does.
TEST(ComparisonRun, TheSignatureCacheChangesNothing) {
  for (const WayCase& c : WayCases()) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const std::unique_ptr<Fixture> fx = WayFixture();
      const TempDir cacheDir;
      std::vector<std::string> warnings;
      const auto cache = SignatureCache::Open(
          cacheDir / "signatures.sqlite",
          {.Settle = {}, .Warn = [&](const std::string& line) { warnings.push_back(line); }});
      ASSERT_TRUE(cache);
      const RunOptions plain{.Threads = threads};
      const RunOptions cached{.Threads = threads, .Cache = cache};
      const auto slice = std::chrono::nanoseconds(kUntilEvent);
      const auto run = [&](const RunOptions& way) {
        RunRecord record = RecordRun(*fx, c, way, slice);
        fx->Restore();
        cache->Flush();
        return record;
      };

      const RunRecord reference = run(plain);
      EXPECT_EQ(run(cached), reference) << "empty cache";
      const std::int64_t taken = cache->Taken();
      EXPECT_EQ(run(cached), reference) << "warm cache";
      EXPECT_GT(cache->Taken(), taken) << "nothing taken from the cache";

      test::AlterPictureInPlace(fx->File("b"));
      test::ReplaceByAlteredCopy(fx->File("d"));
      fx->Keep();
      const RunRecord changed = run(plain);
      EXPECT_NE(changed.stores, reference.stores) << "the changes show";
      EXPECT_EQ(run(cached), changed) << "stale entries";
      EXPECT_EQ(run(cached), changed) << "renewed entries";
      EXPECT_TRUE(warnings.empty()) << testing::PrintToString(warnings);
    }
  }
}

// Signatures made up for the entries, by their positions when the run begins.
class TableSignatures final : public SignatureProducer {
 public:
  explicit TableSignatures(const std::vector<test::Samples>& table, int N) {
    for (const test::Samples& s : table) table_.push_back(test::MakeSignature(s, N));
  }
  void Begin(const ImageList&, const SignatureParameters&) override {}
  void Produce(int k, const fs::path&, ImageSignature& out) override {
    out = *table_[static_cast<std::size_t>(k)];
  }

 private:
  std::vector<std::unique_ptr<ImageSignature>> table_;
};

// `count` entries named by `pattern` and a number, all hard links to one
// picture: the made-up signatures alone tell them apart.
void ListOnePicture(Fixture& fx, int count, const char* pattern) {
  std::string first;
  for (int k = 0; k < count; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, pattern, k);
    if (k == 0) {
      first = name;
      test::WriteJpeg(fx.File(first), kWidth, kHeight, test::PhotoLike(kWidth, kHeight, 1));
    } else {
      fs::create_hard_link(fx.File(first), fx.File(name));
    }
    ImageEntry entry;
    entry.Caption = fx.File(name).string();
    fx.list.Append(std::move(entry));
  }
}

// The indexed pair phase on made-up signatures against scoring every pair:
// photo-like signatures, groups of near-duplicates built to score a rounding
// step above and below the threshold, exact copies and channels without
// variation, at several sensitivities, with swaps, deletes and stops; with
// small groups and blocks, one or two workers, slices so short that the run
// waits for the workers, and the run looking ahead while each pair waits
// (rows asked before the decision, and again after a swap or a delete). The
// host sees the same calls in the same order.
TEST(ComparisonRun, IndexedPairPhaseGivesTheExactRun) {
  constexpr int N = 500;
  constexpr int kCount = 90;
  const struct {
    const char* name;
    std::vector<std::string> script;
    std::string hookOn;  // a progress line at which Stop is pressed
    size_t minShown;     // so that the case means something
  } cases[] = {
      {"skip every pair", {}, {}, 20},
      {"swaps and deletes",
       {"swap", "skip", "delete", "swap", "swap", "delete", "swap", "skip", "swap", "delete"},
       {},
       20},
      {"stop in the pair phase", {"swap", "delete"}, Cmp(4000.0 / kCount), 3},
      {"stop while a pair waits", {"skip", "swap", "stop"}, {}, 3},
  };
  for (int sensitivity : {700, 950, 990}) {
    const double threshold = sensitivity / 1000.0;
    std::mt19937_64 rng(static_cast<unsigned>(sensitivity));
    std::vector<test::Samples> table;
    while (table.size() < kCount) {
      const test::Samples base = test::Random(rng, N);
      table.push_back(base);
      const int kind = static_cast<int>(rng() % 4);
      if (kind == 1) table.push_back(base);  // a copy
      if (kind >= 2) {
        // Just above and just below the threshold.
        for (double target : {threshold, threshold - 2e-6}) {
          table.push_back(test::NearScore(base, test::Random(rng, N), N, target));
        }
      }
      if (kind == 3) {
        // Green without variation, in a copy and in a pair near it.
        const test::Samples flat = test::Flat(base, 1, 70);
        table.push_back(flat);
        table.push_back(
            test::NearScore(flat, test::Flat(test::Random(rng, N), 1, 70), N, threshold));
      }
    }
    table.resize(kCount);
    std::shuffle(table.begin(), table.end(), rng);

    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", sensitivity " + std::to_string(sensitivity));
      std::vector<std::string> reference;
      for (int way = 0; way < 6; ++way) {
        SCOPED_TRACE("way " + std::to_string(way));
        Fixture fx({});
        ListOnePicture(fx, kCount, "e%02d");
        std::unique_ptr<PairScorer> scorer;
        if (way == 0) {
          scorer = std::make_unique<ExactPairScorer>();
        } else {
          scorer = std::make_unique<IndexedPairScorer>(
              way % 2 + 1, way == 2 ? IndexedPairScorer::Layout{}
                                    : IndexedPairScorer::Layout{.groupSize = 16, .blockRows = 4});
        }
        ScriptedHost host;
        host.settings = {N, 50, sensitivity};
        ComparisonRun run(fx.list, host, std::make_unique<TableSignatures>(table, N),
                          std::move(scorer));
        bool hooked = false;
        host.hook = [&](const std::string& call) {
          if (hooked || call != c.hookOn) return;
          hooked = true;
          run.RequestStop();
        };
        Drive(run, fx, {c.script.begin(), c.script.end()},
              way == 3 || way == 5 ? std::chrono::nanoseconds(1000)
                                   : std::chrono::nanoseconds(kUntilEvent),
              way >= 4);
        if (way == 0) {
          reference = host.log;
          EXPECT_GE(host.Shown().size(), c.minShown) << testing::PrintToString(host.Shown());
        } else {
          EXPECT_EQ(host.log, reference);
        }
      }
    }
  }
}

// A run that ends while the index still screens rows ahead of it: the rows
// read the stores of every entry after them, the deleted one's too, so the
// list may drop deleted entries only once the workers are through. Stopped
// at many row ends, each with the workers busy ahead.
TEST(ComparisonRun, EndWhileRowsAreScreenedAheadFreesNoStoreInUse) {
  constexpr int N = 500;
  constexpr int kCount = 400;
  std::mt19937_64 rng(23);
  // The first entry and the last are a pair; every row between reads the
  // last entry's store when it is screened.
  std::vector<test::Samples> table;
  for (int k = 0; k < kCount - 1; ++k) table.push_back(test::Random(rng, N));
  table.push_back(test::NearScore(table[0], test::Random(rng, N), N, 0.8));
  for (int stopAt : {3, 9, 27, 60}) {
    SCOPED_TRACE("stopped after row " + std::to_string(stopAt));
    Fixture fx({});
    ListOnePicture(fx, kCount, "e%03d");
    ScriptedHost host;
    host.settings = {N, 50, 650};
    ComparisonRun run(
        fx.list, host, std::make_unique<TableSignatures>(table, N),
        std::make_unique<IndexedPairScorer>(
            2, IndexedPairScorer::Layout{.groupSize = 16, .blockRows = 2, .lookAhead = 64}));
    const std::string hookOn = Cmp(100.0 * stopAt / kCount);
    bool stopped = false;
    host.hook = [&](const std::string& call) {
      if (call != hookOn || stopped) return;
      stopped = true;
      run.RequestStop();
    };
    Drive(run, fx, {"delete"}, kUntilEvent);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(host.Shown(), (std::vector<std::string>{"e000|e399"}));
    EXPECT_EQ(fx.list.Count(), kCount - 1) << "the deleted entry is dropped at the end";
  }
}

// Dropping a run in the middle of its signature phase stops its workers;
// nothing is left running and the stores not reached keep what they held.
TEST(ComparisonRun, DroppedMidPhaseLeavesNoWork) {
  Fixture fx({"a", "b", "c", "d", "e", "f", "g", "h"});
  for (int k = 0; k < fx.list.Count(); ++k) fx.list.At(k).Data->Write(kSentinel, 3);
  ScriptedHost host;
  host.settings = {500, 50, 950};
  {
    ComparisonRun run(fx.list, host, nullptr, RunOptions{.Threads = 4});
    ASSERT_EQ(run.Start(), StepResult::Working);
    ASSERT_EQ(run.Step(std::chrono::nanoseconds(0)), StepResult::Working);
  }
  EXPECT_EQ(fx.list.At(0).Data->PointCount(), 500) << "the first entry was committed";
  for (int k = 1; k < fx.list.Count(); ++k) EXPECT_EQ(fx.list.At(k).Data->PointCount(), 3);
}

// Every host call of a run with one found pair, in order: the start, the
// signature phase, the pair shown, the pair hidden, the finish.
TEST(ComparisonRun, HostCallsOfOneShownPair) {
  Fixture fx({"a", "b"});
  ScriptedHost host;
  ComparisonRun run(fx.list, host);

  ASSERT_EQ(run.Start(), StepResult::Working);
  ASSERT_EQ(run.Step(kUntilEvent), StepResult::PairShown);
  EXPECT_EQ(run.Step(kUntilEvent), StepResult::PairShown) << "a waiting run does nothing";
  EXPECT_EQ(host.captions[0], fx.File("a").string() + "\r40x30, 1,17 Кб\rКорреляция: 1");
  EXPECT_EQ(host.captions[1], fx.File("b").string() + "\r40x30, 1,17 Кб\rКорреляция: 1");
  EXPECT_EQ(host.bitmaps[0].Width, kWidth);
  EXPECT_EQ(host.bitmaps[1].Height, kHeight);
  EXPECT_EQ(run.Pair().PairFirstIndex, 0);
  EXPECT_EQ(run.Pair().PairSecondIndex, 1);
  EXPECT_EQ(run.Pair().PairCorrelation, 1.0);
  EXPECT_FALSE(host.busy);
  EXPECT_EQ(host.pageLock, 1);

  ASSERT_TRUE(run.Skip());
  EXPECT_FALSE(run.Skip()) << "a second decision finds no pair waiting";
  ASSERT_EQ(run.Step(kUntilEvent), StepResult::Finished);

  const std::vector<std::string> expected = {// start
                                             "PageLock(1)", "SetBusy(1)", "SelectPage(2)",
                                             // signature phase
                                             Sig(0), Sig(50),
                                             // ShowPair
                                             "ShowPair a|b", "SetBusy(0)", Sig(50),
                                             // EndPair
                                             "SetBusy(1)", "HidePair",
                                             // the outer step, the finish
                                             Cmp(0), "SetBusy(0)", Done(), "PageLock(0)"};
  EXPECT_EQ(host.log, expected);
}

TEST(ComparisonRun, SwapShowsThePairAgainAndKeepsWaiting) {
  Fixture fx({"a", "b"});
  ScriptedHost host;
  ComparisonRun run(fx.list, host);
  run.Start();
  ASSERT_EQ(run.Step(kUntilEvent), StepResult::PairShown);
  host.log.clear();

  EXPECT_FALSE(run.Swap()) << "the wait goes on";
  EXPECT_TRUE(run.Waiting());
  const std::vector<std::string> expected = {"SwapShownPair b|a"};
  EXPECT_EQ(host.log, expected);
  EXPECT_EQ(fx.Listed(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(run.Pair().PairFileNames[0], fx.File("b").string());
  EXPECT_EQ(run.Pair().PairFirstIndex, 0);
  EXPECT_EQ(host.bitmaps[0].Width, kWidth);
}

// A found pair's pictures are decoded on worker threads over several slices;
// a Stop meanwhile still shows the pair, and the run ends after its decision.
TEST(ComparisonRun, StopWhileAPairsPicturesAreDecodedShowsThePairThenEnds) {
  Fixture fx({"a", "b", "c"});
  ScriptedHost host;
  ComparisonRun run(fx.list, host);
  run.Start();
  for (int guard = 0; !run.PicturesPending(); ++guard) {
    ASSERT_LT(guard, 1000) << "no pair was found";
    ASSERT_EQ(run.Step(std::chrono::nanoseconds(1)), StepResult::Working);
  }
  EXPECT_FALSE(run.RequestStop()) << "no wait to end yet";
  StepResult result = StepResult::Working;
  for (int guard = 0; result == StepResult::Working; ++guard) {
    ASSERT_LT(guard, 1000) << "the pair is never shown";
    result = run.Step(kUntilEvent);
  }
  ASSERT_EQ(result, StepResult::PairShown);
  EXPECT_EQ(host.Shown(), std::vector<std::string>{"a|b"});
  ASSERT_TRUE(run.Skip());
  EXPECT_EQ(run.Step(kUntilEvent), StepResult::Finished) << "no further pair";
  EXPECT_EQ(host.Shown(), std::vector<std::string>{"a|b"});
  EXPECT_TRUE(run.Summary().Stopped);
  EXPECT_EQ(run.Summary().PairsShown, 1);
  EXPECT_TRUE(host.bitmaps[0].Empty() && host.bitmaps[1].Empty());
  EXPECT_EQ(host.log.back(), "PageLock(0)");
}

TEST(ComparisonRun, FewerThanTwoEntriesOnlyLockAndPurge) {
  const struct {
    std::vector<std::string> entries;
    std::vector<std::string> listed;
  } cases[] = {{{}, {}}, {{"a"}, {"a"}}, {{"*"}, {}}, {{"-x"}, {"x"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.entries));
    Fixture fx(c.entries);
    ScriptedHost host;
    ComparisonRun run(fx.list, host);
    run.RequestStop();
    EXPECT_EQ(run.Start(), StepResult::Finished);
    EXPECT_EQ(host.log, (std::vector<std::string>{"PageLock(1)", "PageLock(0)"}));
    EXPECT_FALSE(run.Stopping().Requested());
    EXPECT_EQ(fx.Listed(), c.listed);
    EXPECT_EQ(run.Step(), StepResult::Finished);
  }
}

// A failure of the window itself (not of a file) ends the run at once, and
// the window is still left usable.
TEST(ComparisonRun, HostFailureLeavesTheWindowUsable) {
  for (const char* failing : {"SelectPage(2)", "ShowPair a|b"}) {
    SCOPED_TRACE(failing);
    Fixture fx({"a", "b", "-x"});
    ScriptedHost host;
    host.throwOn = failing;
    ComparisonRun run(fx.list, host);
    const auto drive = [&] {
      if (run.Start() == StepResult::Working) run.Step(kUntilEvent);
    };
    EXPECT_THROW(drive(), std::runtime_error);
    EXPECT_FALSE(run.Active());
    EXPECT_FALSE(run.Waiting());
    EXPECT_FALSE(host.busy);
    EXPECT_EQ(host.pageLock, 0);
  }
}

// The better copy: more pixels, then more bytes, then the older file; a
// picture on its side has the same pixels either way.
TEST(BetterCopy, PixelsThenBytesThenTheOlderFile) {
  const std::int64_t old = 1'000'000'000, late = 2'000'000'000;
  const struct {
    const char* name;
    CopyFacts first, second;
    std::optional<Side> better;
  } cases[] = {
      {"more pixels win over more bytes",
       {1200 * 900, 100, late},
       {800 * 600, 900, old},
       Side::First},
      {"more pixels on the right", {400 * 300, 900, old}, {800 * 600, 100, late}, Side::Second},
      {"upright or not, the same pixels: more bytes",
       {600 * 800, 500, late},
       {800 * 600, 400, old},
       Side::First},
      {"same pixels, more bytes on the right",
       {480'000, 400, old},
       {480'000, 500, late},
       Side::Second},
      {"same pixels and bytes: the older", {480'000, 500, late}, {480'000, 500, old}, Side::Second},
      {"the older on the left", {480'000, 500, old}, {480'000, 500, old + 1}, Side::First},
      {"alike in all three", {480'000, 500, old}, {480'000, 500, old}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BetterCopy(c.first, c.second), c.better) << c.name;
}

TEST(BetterCopy, TheMarkFollowsTheSizeInTheCaption) {
  ImageEntry entry;
  entry.Width = 800;
  entry.Height = 600;
  entry.Size = 2048;
  EXPECT_EQ(PairCaptionText("/p/a.jpg", entry, Extent{}, 0.5, ",", true),
            "/p/a.jpg\r800x600, 2,00 Кб — лучше\rКорреляция: 0,5");
  EXPECT_EQ(PairCaptionText("/p/a.jpg", entry, Extent{}, 0.5, ",", false),
            "/p/a.jpg\r800x600, 2,00 Кб\rКорреляция: 0,5");
}

}  // namespace
}  // namespace velmora
