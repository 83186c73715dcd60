// The groups page's bulk deletion meeting files that other programs changed
// after the groups were made: only files that are still what the groups
// listed go to the trash, every other marked file stays and is named, and
// nothing else on the disk changes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "search/file_groups.h"
#include "tests/reliability/fault_world.h"
#include "tests/support/jpeg_fixtures.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::FaultWorld;

struct GroupFault {
  const char* name;
  std::vector<std::string> dropped;
  std::function<void(FaultWorld&)> before = {};     // before the drop
  std::function<void(FaultWorld&)> meanwhile = {};  // after the groups were made
  std::string groups;                               // as made, then after the deletion
  std::string reported = {};
  std::vector<std::string> disk = {};
};

std::string GroupsText(const FaultWorld& w, const FoundGroups& found) {
  std::string text;
  for (const FileGroup& g : found.Groups()) {
    if (!text.empty()) text += " ";
    text += w.Relative(found.Files()[static_cast<std::size_t>(g.Reference)].Path) + ":";
    for (const GroupedFile& o : g.Others) {
      text += " " + w.Relative(found.Files()[static_cast<std::size_t>(o.File)].Path);
    }
  }
  return text.empty() ? "none" : text;
}

TEST(GroupFaults, BulkDeleteMovesOnlyWhatTheGroupsListed) {
  const GroupFault cases[] = {
      {.name = "every copy but the best goes to the trash, a link to the best with them",
       .dropped = {"in"},
       .before = [](FaultWorld& w) { w.Link("in/l.jpg", "a.jpg"); },
       .groups = "in/a.jpg: in/b.jpg in/c.jpg in/l.jpg -> none",
       .disk = {"-in/b.jpg", "-in/c.jpg", "-in/l.jpg"}},
      {.name = "a file another program replaced since is not moved and is named",
       .dropped = {"in"},
       .meanwhile = [](FaultWorld& w) { w.Picture("in/b.jpg", 7); },
       .groups = "in/a.jpg: in/b.jpg in/c.jpg -> in/a.jpg: in/b.jpg",
       .reported = "in/b.jpg: " + std::string(texts::kPathChangedReason),
       .disk = {"~in/b.jpg", "-in/c.jpg"}},
      {.name = "a file gone already is not named; its group goes",
       .dropped = {"in"},
       .meanwhile = [](FaultWorld& w) { fs::remove(w / "in/b.jpg"); },
       .groups = "in/a.jpg: in/b.jpg in/c.jpg -> none",
       .disk = {"-in/b.jpg", "-in/c.jpg"}},
      {.name = "the kept file under another name (its folder reached through a link) stays",
       .dropped = {"in/a.jpg", "alias/a.jpg"},
       .before = [](FaultWorld& w) { w.Link("alias", "in"); },
       .groups = "in/a.jpg: alias/a.jpg -> in/a.jpg: alias/a.jpg",
       .reported = "alias/a.jpg: " + std::string(texts::kKeptFileItself),
       .disk = {}},
  };
  for (const GroupFault& c : cases) {
    FaultWorld w;
    w.Picture("in/a.jpg", 1);
    w.Picture("in/b.jpg", 1);
    w.Picture("in/c.jpg", 1);
    w.Picture("other/d.jpg", 1);  // never dropped: nothing may touch it
    if (c.before) c.before(w);
    w.Drop(c.dropped);
    // b and c are copies written after a: a is the older, so the best.
    for (const char* name : {"in/b.jpg", "in/c.jpg"}) {
      if (fs::exists(w / name)) {
        fs::last_write_time(w / name, fs::last_write_time(w / "in/a.jpg") + std::chrono::hours(1));
      }
    }
    const test::TreeSnapshot start = test::Snapshot(w.root.path());

    FoundGroups found;
    ComparisonRun run(w.list, w.host, nullptr, w.options);
    run.CollectPairs([&](const ImageEntry& a, const ImageEntry& b, double score) {
      found.AddPair(a, b, score);
    });
    for (StepResult r = run.Start(); r != StepResult::Finished; r = run.Step()) {
      ASSERT_NE(r, StepResult::PairShown);
    }
    found.Settle();
    std::string groups = GroupsText(w, found);
    found.MarkAllButReferences();
    if (c.meanwhile) c.meanwhile(w);
    std::string reported;
    for (const FileProblem& p : found.RemoveMarked()) {
      reported += (reported.empty() ? "" : " / ") + w.Relative(p.Path) + ": " + p.Message;
    }
    groups += " -> " + GroupsText(w, found);
    EXPECT_EQ(groups, c.groups) << c.name;
    EXPECT_EQ(reported, c.reported) << c.name;
    EXPECT_EQ(test::Diff(start, test::Snapshot(w.root.path())), c.disk) << c.name;
  }
}

}  // namespace
}  // namespace velmora
