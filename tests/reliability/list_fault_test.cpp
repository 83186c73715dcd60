// Faults in adding and in the list commands: hostile folder trees in a drop,
// and erase meeting links, folders, read-only files and a link swapped in
// for a folder. Nothing is listed twice, nothing is lost, the disk changes
// only where the user said so, and what stayed is named.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imagelist/list_operations.h"
#include "imagelist/trash.h"
#include "tests/imagelist/list_test_support.h"
#include "tests/reliability/fault_world.h"
#include "tests/support/jpeg_fixtures.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::FaultWorld;

// The distinct files (device and inode) behind the list's captions.
std::set<std::pair<dev_t, ino_t>> FilesListed(const ImageList& list) {
  std::set<std::pair<dev_t, ino_t>> files;
  for (int i = 0; i < list.Count(); ++i) {
    struct stat st {};
    EXPECT_EQ(::stat(list.At(i).Caption.c_str(), &st), 0) << list.At(i).Caption;
    files.emplace(st.st_dev, st.st_ino);
  }
  return files;
}

TEST(DropFaults, LinkCyclesAndAVeryDeepTreeGiveEachFileOnce) {
  FaultWorld w;
  constexpr int kDepth = 300;
  std::string folder = "in";
  for (int level = 0; level < kDepth; ++level) {
    w.Picture(folder + "/p" + std::to_string(level) + ".jpg", static_cast<unsigned>(level));
    folder += "/d";
  }
  fs::create_directories(w / folder);
  w.Link(folder + "/up", "../../..");   // a cycle back into the tree
  w.Link("in/self", ".");               // a folder that holds itself
  w.Link("in/again", "d/d");            // a folder reached twice
  w.Link("in/d/loop.jpg", "loop.jpg");  // a link to itself: no file
  const test::TreeSnapshot start = test::Snapshot(w.root.path());

  w.Drop({"in"});
  EXPECT_EQ(w.list.Count(), kDepth);
  EXPECT_EQ(FilesListed(w.list).size(), static_cast<size_t>(kDepth)) << "a file listed twice";
  EXPECT_FALSE(w.host.busy);
  EXPECT_TRUE(test::Diff(start, test::Snapshot(w.root.path())).empty());
}

// What an erase kept, as "name (reason)", names relative to the world.
std::vector<std::string> Kept(const FaultWorld& w, const std::vector<FileProblem>& problems) {
  std::vector<std::string> kept;
  for (const FileProblem& p : problems) kept.push_back(w.Relative(p.Path) + " (" + p.Message + ")");
  return kept;
}

TEST(ListFaults, EraseRemovesOnlyTheNamesTheUserChose) {
  FaultWorld w;
  w.Picture("in/a.jpg", 1);
  w.Picture("in/b.jpg", 2);
  w.Picture("in/c.jpg", 3);
  w.Picture("in/sub/s.jpg", 5);
  w.Picture("out/t.jpg", 4);
  w.Picture("victim/s.jpg", 6);
  w.Link("in/l.jpg", "../out/t.jpg");
  w.Drop({"in"});
  ASSERT_EQ(w.list.Count(), 5);
  fs::permissions(w / "in/a.jpg", fs::perms::owner_read | fs::perms::group_read);  // read-only
  fs::remove(w / "in/b.jpg");
  fs::create_directory(w / "in/b.jpg");  // a folder takes the file's place
  // Another program puts a link to another folder in place of in/sub.
  fs::rename(w / "in/sub", w / "in/moved");
  w.Link("in/sub", "../victim");
  const test::TreeSnapshot start = test::Snapshot(w.root.path());

  const EraseResult erased = Erase(w.list, {0, 1, 2, 3, 4});
  EXPECT_EQ(w.list.Count(), 0);
  EXPECT_EQ(test::Diff(start, test::Snapshot(w.root.path())),
            (std::vector<std::string>{"-in/c.jpg", "-in/l.jpg"}));
  // Both went to the trash, the link as a link.
  const fs::path trash = fs::path(HomeTrashFolder()) / "files";
  EXPECT_TRUE(fs::is_regular_file(trash / "c.jpg"));
  EXPECT_EQ(fs::read_symlink(trash / "l.jpg"), "../out/t.jpg");
  EXPECT_EQ(erased.Removed, 2);
  EXPECT_EQ(Kept(w, erased.Kept), (std::vector<std::string>{
                                      "in/a.jpg (файл защищён от записи)",
                                      "in/b.jpg (на месте файла папка)",
                                      "in/sub/s.jpg (путь ведёт уже не к тому файлу)",
                                  }));
  const std::string report = EraseReport(erased, Disposal::ToTrash);
  EXPECT_EQ(report.substr(0, report.find(':', report.find("\n\n")) + 1),
            "Перемещено в корзину файлов: 2.\n\nНе удалось стереть файлы:");
}

TEST(ListFaults, EraseInAReadOnlyFolderKeepsTheFileAndDropsTheEntry) {
  FaultWorld w;
  w.Picture("in/a.jpg", 1);
  w.Drop({"in"});
  fs::permissions(w / "in", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  const test::TreeSnapshot start = test::Snapshot(w.root.path());
  const std::optional<std::string> outcome = test::RunUnprivileged(w.root.path(), [&] {
    const EraseResult erased = Erase(w.list, {0});
    return "entries " + std::to_string(w.list.Count()) + ", kept " + Kept(w, erased.Kept).at(0);
  });
  if (!outcome) GTEST_SKIP() << "cannot give up root's permission override here";
  EXPECT_EQ(*outcome, "entries 0, kept in/a.jpg (Permission denied)");
  EXPECT_TRUE(test::Diff(start, test::Snapshot(w.root.path())).empty());
}

}  // namespace
}  // namespace velmora
