// Faults around a comparison run: files that vanish, break, lock up or are
// replaced between adding and the run or while a pair waits. Each has one
// defined outcome for the list, the error report and the disk, and the window
// is never left busy or locked.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "imagelist/list_operations.h"
#include "tests/imagelist/list_test_support.h"
#include "tests/reliability/fault_world.h"
#include "tests/support/file_changes.h"
#include "tests/support/jpeg_fixtures.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::FaultWorld;

// The pair of in/a.jpg and in/b.jpg in the form Run records it: both paths relative, joined by
// "|".
constexpr char kAB[] = "in/a.jpg|in/b.jpg";

// One fault case for RunCase. It says what happens to the disk and when, which pair gets which
// answer, and the expected Outcome line and Diff.
struct RunFault {
  const char* name;
  // Another program at work after the drop, before the run.
  std::function<void(FaultWorld&)> before = {};
  // The same while the pair `atPair` waits, before the user decides.
  std::function<void(FaultWorld&)> meanwhile = {};
  // Compared with the "a|b" text Run builds. Left empty, it matches no pair, so every pair is
  // skipped and meanwhile never runs.
  std::string atPair = {};
  // Passed to Run unchanged: only "delete" deletes, and any other text skips.
  std::string decision = {};  // at `atPair`; every other pair is skipped
  // Outcome's one-line summary, compared as a whole string.
  std::string outcome;
  // Diff lines against the snapshot taken right after the drop, so the changes made by before and
  // meanwhile count too.
  std::vector<std::string> disk;  // what changed on disk, by anyone
};

// in/a.jpg, in/b.jpg and in/sub/c.jpg dropped as the folder in/, and
// victim/c.jpg beside it, `extra` made first. Returns the outcome, or nullopt when the run had to
// give up root's override of permissions and could not.
std::optional<std::string> RunCase(const RunFault& c, bool unprivileged,
                                   const std::function<void(FaultWorld&)>& extra = {}) {
  FaultWorld w;
  w.Picture("in/a.jpg", 1);
  w.Picture("in/b.jpg", 2);
  w.Picture("in/sub/c.jpg", 3);
  // Outside what is dropped: a file no case may ever touch.
  w.Picture("victim/c.jpg", 3);
  // extra runs before the drop and before the snapshot, so what it makes is part of the starting
  // state.
  if (extra) extra(w);
  w.Drop({"in"});
  // Taken after the drop but before `before`, so the fault itself shows in the disk diff: removing
  // in/b.jpg appears as "-in/b.jpg".
  const test::TreeSnapshot start = test::Snapshot(w.root.path());
  if (c.before) c.before(w);
  // Wraps the run and the summary, so both happen with lowered privileges in the unprivileged
  // cases.
  const auto body = [&] {
    const std::vector<std::string> shown = w.Run([&](const std::string& a, const std::string& b) {
      // meanwhile runs only when the shown pair matches atPair, right before the answer, as if
      // another program acted while the user looked.
      if (a + "|" + b != c.atPair) return std::string("skip");
      if (c.meanwhile) c.meanwhile(w);
      return c.decision;
    });
    return w.Outcome(shown);
  };
  // Run directly, body's string always becomes the value. Through RunUnprivileged there may be no
  // value, and then the disk is not compared, so a case that could not run asserts nothing.
  std::optional<std::string> outcome =
      unprivileged ? test::RunUnprivileged(w.root.path(), body) : body();
  if (outcome) {
    EXPECT_EQ(test::Diff(start, test::Snapshot(w.root.path())), c.disk) << c.name;
  }
  return outcome;
}

void Remove(FaultWorld& w, const char* name) {
  // remove_all, so a folder such as in/sub goes together with its files.
  fs::remove_all(w / name);
}
void Damage(FaultWorld& w, const char* name) {
  // Overwrites the file with five fixed bytes, which the cases expect to be reported as a JPEG
  // error. The path stays a file, so Diff shows it as "~".
  test::WriteBytes(w / name, {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
}
void Protect(FaultWorld& w, const char* name, fs::perms perms) {
  // Replaces the permission bits with exactly `perms`.
  fs::permissions(w / name, perms);
}

TEST(RunFaults, EachFaultHasItsOutcomeAndTouchesNothingElse) {
  const std::vector<RunFault> cases = {
      {.name = "a file vanishes between adding and the run: marked, struck, no message",
       .before = [](FaultWorld& w) { Remove(w, "in/b.jpg"); },
       .outcome =
           "listed: in/a.jpg in/sub/c.jpg | shown: in/a.jpg|in/sub/c.jpg | reported:  | idle",
       .disk = {"-in/b.jpg"}},
      {.name = "a FIFO takes its place before the run: struck like a vanished file, no wait",
       .before =
           [](FaultWorld& w) {
             Remove(w, "in/b.jpg");
             // mkfifo needs the name free, hence the removal first. An ASSERT inside the lambda
             // returns only from the lambda, so a failed mkfifo is recorded but RunCase goes on.
             ASSERT_EQ(::mkfifo((w / "in/b.jpg").c_str(), 0600), 0);
           },
       .outcome =
           "listed: in/a.jpg in/sub/c.jpg | shown: in/a.jpg|in/sub/c.jpg | reported:  | idle",
       .disk = {"~in/b.jpg"}},
      {.name = "the folder it lies in is removed: its files are struck, no message",
       .before = [](FaultWorld& w) { Remove(w, "in/sub"); },
       .outcome = "listed: in/a.jpg in/b.jpg | shown: " + std::string(kAB) + " | reported:  | idle",
       .disk = {"-in/sub", "-in/sub/c.jpg"}},
      {.name = "it is replaced by a damaged file: reported once, listed unmarked, never paired",
       .before = [](FaultWorld& w) { Damage(w, "in/b.jpg"); },
       .outcome = "listed: in/a.jpg in/b.jpg in/sub/c.jpg | shown: in/a.jpg|in/sub/c.jpg | "
                  "reported: in/b.jpg (JPEG error) | idle",
       .disk = {"~in/b.jpg"}},
      {.name = "it breaks while its pair waits: only Delete, as asked, removes it",
       .meanwhile = [](FaultWorld& w) { Damage(w, "in/sub/c.jpg"); },
       .atPair = kAB,
       .decision = "delete",
       .outcome = "listed: in/a.jpg in/sub/c.jpg | shown: " + std::string(kAB) +
                  " | reported: in/sub/c.jpg (JPEG error) | idle",
       .disk = {"-in/b.jpg", "~in/sub/c.jpg"}},
      {.name = "a FIFO takes its place while an earlier pair waits: reported, nothing waits on it",
       .meanwhile =
           [](FaultWorld& w) {
             Remove(w, "in/sub/c.jpg");
             ASSERT_EQ(::mkfifo((w / "in/sub/c.jpg").c_str(), 0600), 0);
           },
       .atPair = kAB,
       .decision = "skip",
       .outcome = "listed: in/a.jpg in/b.jpg in/sub/c.jpg | shown: " + std::string(kAB) +
                  " | reported: in/sub/c.jpg (Cannot open file, Not a regular file) | idle",
       .disk = {"~in/sub/c.jpg"}},
      {.name = "the second file is deleted by another program before Delete: marked, no error",
       .meanwhile = [](FaultWorld& w) { Remove(w, "in/b.jpg"); },
       .atPair = kAB,
       .decision = "delete",
       .outcome = "listed: in/a.jpg in/sub/c.jpg | shown: " + std::string(kAB) +
                  " in/a.jpg|in/sub/c.jpg | reported:  | idle",
       .disk = {"-in/b.jpg"}},
      {.name = "a folder takes the second file's place before Delete: the folder stays, named",
       .meanwhile =
           [](FaultWorld& w) {
             Remove(w, "in/b.jpg");
             // The folder takes the name in/b.jpg, so Diff reports "~in/b.jpg", a type change,
             // rather than a removal.
             fs::create_directory(w / "in/b.jpg");
           },
       .atPair = kAB,
       .decision = "delete",
       .outcome = "listed: in/a.jpg in/sub/c.jpg | shown: " + std::string(kAB) +
                  " in/a.jpg|in/sub/c.jpg | reported: in/b.jpg (на месте файла папка) | idle",
       .disk = {"~in/b.jpg"}},
      {.name = "a read-only second file on Delete: the file stays, named; its entry is struck",
       .meanwhile = [](FaultWorld& w) { Protect(w, "in/b.jpg", fs::perms::owner_read); },
       .atPair = kAB,
       .decision = "delete",
       .outcome = "listed: in/a.jpg in/sub/c.jpg | shown: " + std::string(kAB) +
                  " in/a.jpg|in/sub/c.jpg | reported: in/b.jpg (файл защищён от записи) | idle",
       .disk = {"~in/b.jpg"}},
      {.name = "another file renamed into the second file's place: it stays, named",
       .meanwhile =
           [](FaultWorld& w) {
             w.Picture("in/new.jpg", 9);
             // rename puts a different picture at the same path, so the path now leads to another
             // file than the one the run decoded.
             fs::rename(w / "in/new.jpg", w / "in/b.jpg");
           },
       .atPair = kAB,
       .decision = "delete",
       .outcome = "listed: in/a.jpg in/sub/c.jpg | shown: " + std::string(kAB) +
                  " in/a.jpg|in/sub/c.jpg | reported: in/b.jpg (путь ведёт уже не к тому "
                  "файлу) | idle",
       .disk = {"~in/b.jpg"}},
      {.name = "a folder of the second path swapped for a link while the pair waits: the "
               "file the link leads to is never deleted, the removal is named",
       .meanwhile =
           [](FaultWorld& w) {
             fs::rename(w / "in/sub", w / "in/moved");
             // The real c.jpg moves to in/moved, and in/sub now leads to victim, which holds
             // another c.jpg. Because the snapshot does not follow links, the expected diff is
             // +in/moved, +in/moved/c.jpg, ~in/sub (a folder became a link) and -in/sub/c.jpg.
             w.Link("in/sub", "../victim");
           },
       .atPair = "in/a.jpg|in/sub/c.jpg",
       .decision = "delete",
       .outcome = "listed: in/a.jpg in/b.jpg | shown: " + std::string(kAB) +
                  " in/a.jpg|in/sub/c.jpg | reported: in/sub/c.jpg (путь ведёт уже не к тому "
                  "файлу) | idle",
       .disk = {"+in/moved", "+in/moved/c.jpg", "~in/sub", "-in/sub/c.jpg"}},
  };
  // Each case builds its own world, and RunCase checks the disk diff inside.
  for (const RunFault& c : cases) EXPECT_EQ(RunCase(c, false), c.outcome) << c.name;
}

TEST(RunFaults, DeleteOnALinkRemovesTheLinkNotItsTarget) {
  const RunFault c = {
      .name = "link",
      .atPair = "in/a.jpg|in/l.jpg",
      .decision = "delete",
      .outcome = "listed: in/a.jpg in/b.jpg in/sub/c.jpg | shown: " + std::string(kAB) +
                 " in/a.jpg|in/l.jpg in/a.jpg|in/sub/c.jpg in/b.jpg|in/sub/c.jpg | reported:  | "
                 "idle",
      .disk = {"-in/l.jpg"}};
  // extra makes the link's target under out/ before the drop. The expected diff holds only
  // -in/l.jpg, so out/t.jpg must stay as it was.
  EXPECT_EQ(RunCase(c, false,
                    [](FaultWorld& w) {
                      w.Picture("out/t.jpg", 4);
                      w.Link("in/l.jpg", "../out/t.jpg");
                    }),
            c.outcome);
}

// One file listed under two names (x.jpg and a link 0link.jpg to it), and two
// files for comparison. Another program changes a file's status (its mode set
// again, as a backup tool would) between the decode of a shown side and the
// look at it, so that the look cannot tell the shown file by its stamp.
// Delete removes the second file only when the entries both names lead to
// are known and differ; the first side's entry is looked up again at Delete
// when the look could not tell it.
TEST(RunFaults, DeleteKeepsAFileListedTwiceWhateverChangesItsStatus) {
  struct Case {
    const char* name;
    bool sameFile;                 // 0link.jpg -> x.jpg, or a.jpg and b.jpg
    bool firstKnown, secondKnown;  // the status does not change before that side's look
    // When set, the decide callback removes the first path just before answering "delete".
    bool firstGoneBeforeDelete = false;
    std::string outcome;
    std::vector<std::string> disk;
  };
  const std::string kLinked = "listed: in/0link.jpg | shown: in/0link.jpg|in/x.jpg | reported: ";
  const std::string kTwo = "listed: in/a.jpg | shown: in/a.jpg|in/b.jpg | reported: ";
  const std::string kStays = "путь ведёт уже не к тому файлу";
  const Case cases[] = {
      {"one file, both sides known: the row only",
       true,
       true,
       true,
       false,
       kLinked + " | idle",
       {}},
      {"one file, the first not known: looked up again, the row only",
       true,
       false,
       true,
       false,
       kLinked + " | idle",
       {}},
      {"one file, the second not known: stays, named",
       true,
       true,
       false,
       false,
       kLinked + "in/x.jpg (" + kStays + ") | idle",
       {}},
      {"one file, neither known: stays, named",
       true,
       false,
       false,
       false,
       kLinked + "in/x.jpg (" + kStays + ") | idle",
       {}},
      {"one file, the first not known and its name gone by Delete: stays, named",
       true,
       false,
       true,
       true,
       kLinked + "in/x.jpg (не удалось убедиться, что первый файл — другой) | idle",
       {"-in/0link.jpg"}},
      {"two files, both known: deleted", false, true, true, false, kTwo + " | idle", {"-in/b.jpg"}},
      {"two files, the first not known: looked up again, deleted",
       false,
       false,
       true,
       false,
       kTwo + " | idle",
       {"-in/b.jpg"}},
      {"two files, the second not known: stays, named",
       false,
       true,
       false,
       false,
       kTwo + "in/b.jpg (" + kStays + ") | idle",
       {}},
      {"two files, neither known: stays, named",
       false,
       false,
       false,
       false,
       kTwo + "in/b.jpg (" + kStays + ") | idle",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultWorld w;
    // These two relative names pick which paths BeforeLook watches.
    const std::string first = c.sameFile ? "in/0link.jpg" : "in/a.jpg";
    const std::string second = c.sameFile ? "in/x.jpg" : "in/b.jpg";
    if (c.sameFile) {
      w.Picture("in/x.jpg", 1);
      w.Link("in/0link.jpg", "x.jpg");
    } else {
      w.Picture("in/a.jpg", 1);
      w.Picture("in/b.jpg", 2);
    }
    w.Drop({"in"});
    const test::TreeSnapshot start = test::Snapshot(w.root.path());
    // For the side whose Known flag is false, ChangeStatus changes that path's status just before
    // the look. For example, with firstKnown false, the path root/in/a.jpg changes and every other
    // path is left alone.
    w.options.BeforeLook = [&](const std::string& path) {
      const bool changes = path == (w / first).string()    ? !c.firstKnown
                           : path == (w / second).string() ? !c.secondKnown
                                                           : false;
      if (changes) test::ChangeStatus(path);
    };
    const std::vector<std::string> shown = w.Run([&](const std::string&, const std::string&) {
      // remove_all on a link removes only the link, so in the linked case the diff is
      // "-in/0link.jpg" and x.jpg stays.
      if (c.firstGoneBeforeDelete) Remove(w, first.c_str());
      return std::string("delete");
    });
    EXPECT_EQ(w.Outcome(shown), c.outcome);
    EXPECT_EQ(test::Diff(start, test::Snapshot(w.root.path())), c.disk);
  }
}

// Root reads and deletes whatever it likes; these run as an ordinary user.
TEST(RunFaults, PermissionFaultsAsAnOrdinaryUser) {
  const std::vector<RunFault> cases = {
      {.name = "a listed file becomes unreadable: reported once, listed unmarked, never paired",
       .before = [](FaultWorld& w) { Protect(w, "in/b.jpg", fs::perms::none); },
       .outcome = "listed: in/a.jpg in/b.jpg in/sub/c.jpg | shown: in/a.jpg|in/sub/c.jpg | "
                  "reported: in/b.jpg (Cannot open file, Permission denied) | idle",
       .disk = {"~in/b.jpg"}},
      {.name = "Delete in a read-only folder: the file stays, named; its entry is struck",
       .before =
           [](FaultWorld& w) {
             // Read and search bits but no write on in/, so its entries cannot be removed. The
             // mode change itself shows as "~in".
             Protect(w, "in",
                     fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                         fs::perms::others_exec);
           },
       .atPair = kAB,
       .decision = "delete",
       .outcome = "listed: in/a.jpg in/sub/c.jpg | shown: " + std::string(kAB) +
                  " in/a.jpg|in/sub/c.jpg | reported: in/b.jpg (Permission denied) | idle",
       .disk = {"~in"}},
  };
  for (const RunFault& c : cases) {
    const std::optional<std::string> outcome = RunCase(c, true);
    // GTEST_SKIP returns from the whole test, so one case that cannot lower privileges skips the
    // cases after it too.
    if (!outcome) GTEST_SKIP() << "cannot give up root's permission override here";
    EXPECT_EQ(*outcome, c.outcome) << c.name;
  }
}

// Faults that need a file system of their own: mounted in a child process
// whose mounts vanish with it.
TEST(RunFaults, DeleteKeepsTheOnlyCopyAndSaysWhatItCouldNotRemove) {
  struct MountCase {
    const char* name;
    std::function<void(FaultWorld&)> mount;  // before the drop
    std::vector<std::string> dropped;
    std::function<void(FaultWorld&)> meanwhile = {};
    std::string outcome;
  };
  const MountCase cases[] = {
      {.name = "the same folder mounted twice: the pair is one file; Delete strikes the row only",
       .mount =
           [](FaultWorld& w) {
             w.Picture("src/p.jpg", 1);
             fs::create_directory(w / "view");
             // A bind mount makes view/p.jpg the same file as src/p.jpg under a second path. A
             // refused mount throws, and the case turns into a skip.
             if (::mount((w / "src").c_str(), (w / "view").c_str(), nullptr, MS_BIND, nullptr)) {
               throw std::runtime_error("bind mount refused");
             }
           },
       .dropped = {"src/p.jpg", "view/p.jpg"},
       .outcome = "listed: src/p.jpg | shown: src/p.jpg|view/p.jpg | reported:  | idle | on disk: "
                  "src/p.jpg"},
      {.name = "a file system made read-only while the pair waits: no trash there, the file "
               "stays, named",
       .mount =
           [](FaultWorld& w) {
             fs::create_directory(w / "ro");
             // A 1 MiB tmpfs gives ro/ a file system of its own, which can later be remounted
             // read-only without touching the rest of the world.
             if (::mount("tmpfs", (w / "ro").c_str(), "tmpfs", 0, "size=1m")) {
               throw std::runtime_error("tmpfs mount refused");
             }
             // Written after mounting, so the pictures live on the tmpfs, not in the folder
             // beneath it.
             w.Picture("ro/a.jpg", 1);
             w.Picture("ro/b.jpg", 2);
           },
       .dropped = {"ro"},
       .meanwhile =
           [](FaultWorld& w) {
             ::mount(nullptr, (w / "ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
           },
       .outcome = "listed: ro/a.jpg | shown: ro/a.jpg|ro/b.jpg | reported: ro/b.jpg (корзина на "
                  "этом диске недоступна: Read-only file system) | idle | on disk: ro/a.jpg "
                  "ro/b.jpg"},
  };
  for (const MountCase& c : cases) {
    FaultWorld w;
    const std::optional<std::string> outcome = test::RunWithOwnMounts([&] {
      // A mount failure becomes a marker string instead of an exception, so the outer code can
      // skip rather than fail.
      try {
        c.mount(w);
      } catch (const std::exception& e) {
        return std::string("<cannot mount: ") + e.what() + ">";
      }
      w.Drop(c.dropped);
      const std::vector<std::string> shown = w.Run([&](const std::string&, const std::string&) {
        if (c.meanwhile) c.meanwhile(w);
        return std::string("delete");
      });
      std::string onDisk;
      // Checks the three names any case can leave behind; missing names are left out, so the bind
      // case lists only src/p.jpg.
      for (const char* name : {"src/p.jpg", "ro/a.jpg", "ro/b.jpg"}) {
        if (fs::exists(w / name)) onDisk += (onDisk.empty() ? "" : " ") + std::string(name);
      }
      // Appended inside the child, while its mounts still exist, so the expected string covers
      // both the user's view and the disk.
      return w.Outcome(shown) + " | on disk: " + onDisk;
    });
    // Both a refused namespace (no value) and a refused mount end the test with a skip; value_or
    // supplies the message when there is no value.
    if (!outcome || outcome->starts_with("<cannot mount")) {
      GTEST_SKIP() << "no mount namespace of our own here: " << outcome.value_or("unshare refused");
    }
    EXPECT_EQ(*outcome, c.outcome) << c.name;
  }
}

}  // namespace
}  // namespace velmora
