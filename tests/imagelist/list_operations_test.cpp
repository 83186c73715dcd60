/*
 * Tests the list commands: the repeat search CheckDupes, then StrikeOut, Erase, SelectForPreview
 * and OpenTarget. CheckDupes is held against QuadraticWalk, a plain model whose result and
 * progress list must match it at every possible stop point. ScriptedHost records each host call
 * and fraction, and its onPump hook presses Stop during a chosen pump. The ListCommands fixture
 * writes a.jpg to e.jpg in a temporary folder, and Refill rebuilds one entry per file so each case
 * starts from the same five rows.
 */
#include "imagelist/list_operations.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/imagelist/list_test_support.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::AppendCaptions;
using test::Captions;
using test::ScriptedHost;
using test::TempDir;
using Strings = std::vector<std::string>;

// The repeat search as the user sees it: every entry compared with every
// later one, outer step by outer step, progress reported at each step, and
// Stop raised right after outer step `stopAfter` (-1: never).
struct Walk {
  Strings captions;
  std::vector<double> progress;
};
// s is a copy, so the caller's captions stay as they were while this walk erases from it.
Walk QuadraticWalk(Strings s, int stopAfter) {
  Walk walk;
  bool stopped = false;
  // Outer step i runs from the second-last entry down to the first and compares it with every
  // later entry; erasing the later copy keeps the earliest of each caption.
  for (int i = static_cast<int>(s.size()) - 2; i >= 0; --i) {
    // Recounted each step because erasures shrink the list, which changes the denominator of later
    // progress values.
    const int count = static_cast<int>(s.size());
    walk.progress.push_back(1.0 - static_cast<double>(i + 1) / count);
    // Walking j downward means an erase only shifts entries already compared. Once stopped, later
    // outer steps still record progress but compare nothing.
    for (int j = count - 1; j > i && !stopped; --j) {
      if (s[static_cast<size_t>(i)] == s[static_cast<size_t>(j)]) s.erase(s.begin() + j);
    }
    // The stop takes effect only after step stopAfter has finished, so that step's removals stand;
    // -1 never equals an index.
    stopped = stopped || i == stopAfter;
  }
  walk.captions = s;
  return walk;
}

// Builds a list from the captions, runs CheckDupes with the host's own stop flag and returns the
// shown captions.
Strings AfterCheckDupes(const Strings& captions, ScriptedHost& host) {
  ImageList list;
  AppendCaptions(list, captions);
  CheckDupes(list, host, host.stop);
  return Captions(list);
}

// Comparison is exact: paths differing only in case or by a trailing space stay, and the first
// copy keeps its place, as in C A B A C B D giving C A B D.
TEST(CheckDupes, KeepsTheEarliestOfEachRepeatedCaption) {
  const struct {
    Strings before, after;
  } cases[] = {
      {{}, {}},
      {{"A"}, {"A"}},
      {{"A", "B", "A", "A"}, {"A", "B"}},
      {{"Deleted", "x", "Deleted"}, {"Deleted", "x"}},
      {{"/P/a.jpg", "/p/A.JPG", "/P/a.jpg "}, {"/P/a.jpg", "/p/A.JPG", "/P/a.jpg "}},
      {{"C", "A", "B", "A", "C", "B", "D"}, {"C", "A", "B", "D"}},
  };
  // Every case, the empty list included, must end with CheckButtons.
  for (const auto& c : cases) {
    ScriptedHost host;
    EXPECT_EQ(AfterCheckDupes(c.before, host), c.after) << testing::PrintToString(c.before);
    EXPECT_EQ(host.calls.back(), "CheckButtons");
  }
}

// With Stop already pressed, no outer step removes or repaints anything; only the opening and
// closing calls remain.
TEST(CheckDupes, StopSetBeforehandRemovesNothing) {
  ScriptedHost host;
  host.stop.Request();
  EXPECT_EQ(AfterCheckDupes({"A", "A", "B", "A"}, host), (Strings{"A", "A", "B", "A"}));
  EXPECT_EQ(host.calls, (Strings{"SetBusy(on)", "ReLayout", "Repaint 0 Поиск повторов в списке...",
                                 "SetBusy(off)", "Repaint 0 ", "CheckButtons"}));
}

// Lists full of repeats, stopped after every possible outer step: the result
// and every progress value equal those of the comparison-by-comparison walk.
TEST(CheckDupes, MatchesTheQuadraticWalkWhereverItIsStopped) {
  // A fixed seed, so any failure can be reproduced.
  std::mt19937 rng(20240611);
  // A small alphabet makes repeats frequent; A and a differ only by case.
  const Strings alphabet = {"A", "B", "C", "a", "Deleted"};
  for (int round = 0; round < 40; ++round) {
    // Lengths cycle from 2 to 12.
    Strings captions(2 + round % 11);
    for (std::string& c : captions) c = alphabet[rng() % alphabet.size()];
    const int n = static_cast<int>(captions.size());
    // -1 runs unstopped; n - 2 is the first outer step, so every step gets stopped after once.
    for (int stopAfter = -1; stopAfter <= n - 2; ++stopAfter) {
      const Walk expected = QuadraticWalk(captions, stopAfter);
      ScriptedHost host;
      // Pump k follows outer step n - 1 - k; Stop is pressed during it.
      host.onPump = [&](int pump) {
        // Pump 1 follows step n-2. For example, with n = 5 and stopAfter = 2, Stop is requested
        // during pump 2.
        if (n - 1 - pump == stopAfter) host.stop.Request();
      };
      const std::string where =
          testing::PrintToString(captions) + " stopped after step " + std::to_string(stopAfter);
      EXPECT_EQ(AfterCheckDupes(captions, host), expected.captions) << where;
      // The first and the last repaint are the start and the end, both at 0.
      ASSERT_EQ(host.fractions.size(), expected.progress.size() + 2) << where;
      for (size_t k = 0; k < expected.progress.size(); ++k) {
        EXPECT_DOUBLE_EQ(host.fractions[k + 1], expected.progress[k]) << where << " repaint " << k;
      }
    }
  }
}

class ListCommands : public testing::Test {
 protected:
  static constexpr const char* kNames[] = {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"};

  // Files a.jpg .. e.jpg and one entry each, in that order.
  void SetUp() override {
    for (const char* name : kNames) test::WriteSmallJpeg(dir / name);
    Refill();
  }
  // Clears the list, then appends one unmarked entry per file, so each case starts from the same
  // five rows.
  void Refill() {
    list.Clear();
    for (const char* name : kNames) AppendCaptions(list, {(dir / name).native()});
  }
  // File names, with the deleted marker shown as it is.
  Strings Names() const {
    Strings names;
    for (const std::string& c : Captions(list)) {
      names.push_back(c == DeletedMarker ? c : fs::path(c).filename().native());
    }
    return names;
  }
  bool Exists(const std::string& name) const { return fs::exists(dir / name); }

  TempDir dir;
  ImageList list;
};

// Selected and marked rows both leave the list; repeated or out-of-range rows (4, 4, 9, -1) change
// nothing more, and no file is touched.
TEST_F(ListCommands, StrikeOutRemovesSelectedAndMarkedEntriesAndKeepsFiles) {
  const struct {
    std::vector<int> marked, selected;
    Strings after;
  } cases[] = {
      {{}, {0, 2, 4}, {"b.jpg", "d.jpg"}},
      {{3}, {}, {"a.jpg", "b.jpg", "c.jpg", "e.jpg"}},
      {{1}, {4, 4, 9, -1}, {"a.jpg", "c.jpg", "d.jpg"}},
  };
  for (const auto& c : cases) {
    Refill();
    for (int row : c.marked) list.DeleteImage(row);
    EXPECT_TRUE(StrikeOut(list, c.selected));
    EXPECT_EQ(Names(), c.after);
  }
  for (const char* name : kNames) EXPECT_TRUE(Exists(name));

  // On an empty list, StrikeOut reports false.
  ImageList empty;
  EXPECT_FALSE(StrikeOut(empty, {0}));
}

TEST_F(ListCommands, EraseDeletesExactlyTheSelectedFiles) {
  fs::create_symlink(dir / "e.jpg", dir / "link.jpg");
  AppendCaptions(list, {(dir / "link.jpg").native()});  // row 5
  list.DeleteImage(3);                                  // d.jpg's entry lost its path
  fs::remove(dir / "c.jpg");
  fs::create_directory(dir / "c.jpg");  // a folder now stands where c.jpg was

  // An empty selection removes nothing.
  Erase(list, {});
  EXPECT_EQ(list.Count(), 6);

  // Rows may come in any order. A folder now at c.jpg's path and d.jpg behind its marked entry
  // survive; only the listed files go.
  Erase(list, {5, 3, 2, 0});
  EXPECT_EQ(Names(), (Strings{"b.jpg", "e.jpg"}));
  EXPECT_FALSE(Exists("a.jpg"));
  EXPECT_TRUE(Exists("b.jpg"));
  EXPECT_TRUE(fs::is_directory(dir / "c.jpg"));
  EXPECT_TRUE(Exists("d.jpg"));  // a marked entry names no file
  EXPECT_FALSE(fs::is_symlink(dir / "link.jpg"));
  EXPECT_TRUE(Exists("e.jpg"));  // the link went, not its target
}

// Runs without root, since root's permission override would let the deletion succeed.
TEST_F(ListCommands, EraseOfAFileThatCannotBeDeletedStillRemovesTheEntry) {
  fs::create_directory(dir / "ro");
  const fs::path file = test::WriteSmallJpeg(dir / "ro" / "f.jpg");
  // No write bit on the folder, so the file inside it cannot be unlinked.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::optional<std::string> outcome = test::RunUnprivileged(dir.path(), [&] {
    ImageList ro;
    AppendCaptions(ro, {file.native()});
    Erase(ro, {0});
    return "entries " + std::to_string(ro.Count()) + (fs::exists(file) ? ", file stays" : "");
  });
  if (!outcome) GTEST_SKIP() << "cannot give up root's permission override here";
  EXPECT_EQ(*outcome, "entries 0, file stays");
}

// A missing file or a folder yields nullopt and turns the row into the deleted marker; an already
// marked row yields nullopt as well.
TEST_F(ListCommands, PreviewMarksARowWhoseFileIsGone) {
  fs::remove(dir / "b.jpg");
  fs::remove(dir / "c.jpg");
  fs::create_directory(dir / "c.jpg");
  list.DeleteImage(3);
  EXPECT_EQ(SelectForPreview(list, 0), dir / "a.jpg");
  EXPECT_EQ(SelectForPreview(list, 1), std::nullopt);
  EXPECT_EQ(SelectForPreview(list, 2), std::nullopt);
  EXPECT_EQ(SelectForPreview(list, 3), std::nullopt);
  EXPECT_EQ(Names(), (Strings{"a.jpg", DeletedMarker, DeletedMarker, DeletedMarker, "e.jpg"}));
}

// The lowest row index counts, whatever the selection order; if that row is marked, there is no
// fallback to another row.
TEST_F(ListCommands, OpenTakesTheUpperSelectedRow) {
  list.DeleteImage(1);
  EXPECT_EQ(OpenTarget(list, {4, 2}), dir / "c.jpg");
  EXPECT_EQ(OpenTarget(list, {3, 1}), std::nullopt);
  EXPECT_EQ(OpenTarget(list, {}), std::nullopt);
}

// Row 5 follows the five fixture rows; the raw bytes must reach the file system unchanged for all
// three commands.
TEST_F(ListCommands, NameThatIsNoUtf8IsPreviewedOpenedAndErased) {
  const fs::path odd = test::WriteSmallJpeg(dir / "\xff\xfe \x80.jpg");
  AppendCaptions(list, {odd.native()});
  EXPECT_EQ(SelectForPreview(list, 5), odd);
  EXPECT_EQ(OpenTarget(list, {5}), odd);
  Erase(list, {5});
  EXPECT_FALSE(fs::exists(odd));
  EXPECT_EQ(list.Count(), 5);
}

}  // namespace
}  // namespace velmora
