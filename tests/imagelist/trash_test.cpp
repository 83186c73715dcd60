// The desktop's trash: real files moved into a trash in a temporary data
// home, and into the trash of a second file system (a tmpfs in a mount
// namespace of the test's own); what any file manager needs to restore them
// is checked byte for byte.

#include "imagelist/trash.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "imagelist/file_removal.h"
#include "imagelist/texts.h"
#include "tests/imagelist/list_test_support.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Reads in binary mode, so trashed contents and .trashinfo bytes, including ones that are not
// UTF-8, compare exactly with what was written.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parent folders first, so a test can place a file deep in a tree, or straight into
// the home trash's files folder before any trash exists.
void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The path a ".trashinfo" holds, decoded as a file manager decodes it.
std::string RestorePath(const std::string& info) {
  // The key is searched with its leading newline, so only a line that begins with "Path=" matches;
  // 6 is the length of "\nPath=".
  const std::size_t at = info.find("\nPath=") + 6;
  // The value runs to the next newline, which is reliable because an encoded path holds a newline
  // only as %0A.
  const std::string encoded = info.substr(at, info.find('\n', at) - at);
  std::string path;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%') {
      // Each %XX is read as two hex digits into one byte, and i skips those two digits; for
      // example "%20" gives a space and "%2525" gives "%25". Any other byte is copied unchanged.
      path += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += encoded[i];
    }
  }
  return path;
}

// Keeps the set-id and sticky bits along with rwx, so a trash folder must be exactly 0700, with no
// extra bits.
unsigned Mode(const fs::path& path) {
  return static_cast<unsigned>(fs::status(path).permissions()) & 07777;
}

// Goes through the same entry the list uses when it deletes: PlaceOf, then RemoveListedFile with
// the trash as the disposal.
RemovalResult Trash(const fs::path& path) {
  return RemoveListedFile(PlaceOf(path), Disposal::ToTrash);
}

// A data home of the test's own for its lifetime.
class TrashTest : public ::testing::Test {
 protected:
  // Points the home trash at a fresh temporary data home, so each test begins with no trash at
  // all; the earlier value is kept for TearDown.
  void SetUp() override {
    saved_ = std::getenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  // A trash keeps each file's content under files/ and, under info/, a record named after the file
  // plus ".trashinfo".
  fs::path Trashed(const std::string& name) const { return home / "Trash" / "files" / name; }
  fs::path Info(const std::string& name) const {
    return home / "Trash" / "info" / (name + ".trashinfo");
  }

  // home is the data home whose Trash is checked; dir holds the files to be trashed and stays
  // apart from home.
  TempDir home;
  TempDir dir;

 private:
  std::optional<std::string> saved_;
};

// In POSIX TZ "UTC-3" means local time is three hours ahead of UTC. 86400 + 3661 seconds is
// 1970-01-02 01:01:01 UTC, so the expected 04:01:01 shows that the date is written as local time.
// tzset makes the change take effect.
TEST(TrashInfo, PathIsPercentEncodedByteForByteAndTheDateIsLocal) {
  const char* tz = std::getenv("TZ");
  const std::optional<std::string> savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
  ::setenv("TZ", "UTC-3", 1);  // three hours east of UTC
  ::tzset();
  // Letters, digits and ~_-./ stay as they are. Every other byte, including %, space, newline and
  // bytes that are not UTF-8, becomes uppercase %XX. A relative path stays relative.
  const struct {
    std::string path;
    std::string encoded;
  } cases[] = {
      {"/home/u/a.jpg", "/home/u/a.jpg"},
      {"/a b/Фото.jpg", "/a%20b/%D0%A4%D0%BE%D1%82%D0%BE.jpg"},
      {"/x/%25#?&=+;\n~_-.jpg", "/x/%2525%23%3F%26%3D%2B%3B%0A~_-.jpg"},
      {"/x/\xff\xfe\x80.jpg", "/x/%FF%FE%80.jpg"},
      {"sub/p.jpg", "sub/p.jpg"},
  };
  for (const auto& c : cases) {
    const std::string text = TrashInfoText(c.path, 86400 + 3661);
    EXPECT_EQ(text, "[Trash Info]\nPath=" + c.encoded + "\nDeletionDate=1970-01-02T04:01:01\n");
    EXPECT_EQ(RestorePath(text), c.path);
  }
  if (savedTz)
    ::setenv("TZ", savedTz->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST_F(TrashTest, AFileGoesToTheHomeTrashWithWhatRestoresIt) {
  const fs::path file = dir / "a.jpg";
  Write(file, "picture a");
  const RemovalResult result = Trash(file);
  EXPECT_TRUE(result.Removed);
  EXPECT_EQ(result.Reason, "");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Read(Trashed("a.jpg")), "picture a");
  const std::string info = Read(Info("a.jpg"));
  // Only the shape of the date is checked, because the deletion time is the moment of the call.
  EXPECT_TRUE(std::regex_match(
      info,
      std::regex(
          "\\[Trash Info\\]\nPath=" + file.string() +
          "\nDeletionDate=20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n")))
      << info;
  for (const char* folder : {"Trash", "Trash/files", "Trash/info"}) {
    EXPECT_EQ(Mode(home / folder), 0700u) << folder;
  }
}

// Every name in files/ counts as taken, even one with no info record. So the first b.jpg goes to
// .2, while a.jpg uses its plain name first. Numbered names start at 2.
TEST_F(TrashTest, NameCollisionsGetNumberedNamesAndNothingInTheTrashIsReplaced) {
  // A trashed file whose information was lost still holds its name.
  Write(Trashed("b.jpg"), "orphan");
  // Each round writes the source anew, because trashing moved the previous one away.
  for (const char* content : {"first", "second", "third"}) {
    Write(dir / "a.jpg", content);
    EXPECT_TRUE(Trash(dir / "a.jpg").Removed);
    Write(dir / "b.jpg", content);
    EXPECT_TRUE(Trash(dir / "b.jpg").Removed);
  }
  const struct {
    const char* trashed;
    const char* content;
  } expected[] = {{"a.jpg", "first"},   {"a.jpg.2", "second"}, {"a.jpg.3", "third"},
                  {"b.jpg.2", "first"}, {"b.jpg.3", "second"}, {"b.jpg.4", "third"}};
  for (const auto& e : expected) {
    EXPECT_EQ(Read(Trashed(e.trashed)), e.content) << e.trashed;
    // The first five characters give the original name, for example "a.jpg" from "a.jpg.2".
    const std::string original = std::string(e.trashed).substr(0, 5);  // "a.jpg" or "b.jpg"
    EXPECT_EQ(RestorePath(Read(Info(e.trashed))), (dir / original).string()) << e.trashed;
  }
  EXPECT_EQ(Read(Trashed("b.jpg")), "orphan");
  // No info may stay behind for the taken name, so anything made while trying it has to be removed
  // again.
  EXPECT_FALSE(fs::exists(Info("b.jpg"))) << "the failed try's information went again";
}

// Both the file name and its parent folder hold bytes that are not UTF-8; they must come back
// unchanged through the trashed name and the decoded Path.
TEST_F(TrashTest, ANameThatIsNoUtf8ComesBackExactly) {
  const std::string name = "\xff\xfe \x80%.jpg";
  const fs::path file = dir / "\xc0sub" / name;
  Write(file, "odd");
  ASSERT_TRUE(Trash(file).Removed);
  EXPECT_EQ(Read(Trashed(name)), "odd");
  EXPECT_EQ(RestorePath(Read(Info(name))), file.string());
}

TEST_F(TrashTest, AFileChangedSinceItWasShownStaysAndTheTrashGetsNothing) {
  const fs::path file = dir / "a.jpg";
  Write(file, "shown");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The stamp comes from the stat of the file as it was shown. Known must be true, or the refusal
  // below would prove nothing.
  const ShownFile shown = LookAtShownFile(file, StampOf(st));
  ASSERT_TRUE(shown.Known);
  fs::remove(file);
  // A new file of another length now stands under the shown name, so what is there no longer
  // matches what was shown.
  Write(file, "another file, now under the shown name");
  const RemovalResult result = TrashShownFile(shown);
  EXPECT_FALSE(result.Removed);
  EXPECT_EQ(result.Reason, texts::kPathChangedReason);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(Info("a.jpg")));
  EXPECT_FALSE(fs::exists(Trashed("a.jpg")));
}

// A second file system: its own trash at its top, never the home's, and a
// file stays where no trash can be made there.
TEST_F(TrashTest, OnAnotherFileSystemTheFileGoesToThatFileSystemsTrashOrStays) {
  // The trash folders on other file systems are named by the numeric user id: .Trash-uid, or uid
  // inside a shared .Trash.
  const std::string uid = std::to_string(::getuid());
  struct Case {
    const char* name;
    std::function<void(const fs::path& disk)> prepare;  // after the mount, before the move
    std::string outcome;
    bool readOnly = false;
  };
  const Case cases[] = {
      {.name = "the user's own trash at the top, made 0700, the path kept relative",
       .prepare = [](const fs::path&) {},
       .outcome = "moved .Trash-" + uid + "/files/p.jpg Path=sub/p.jpg mode 700"},
      {.name = "the administrator's sticky .Trash",
       .prepare =
           [](const fs::path& disk) {
             fs::create_directory(disk / ".Trash");
             // 01777 means world-writable with the sticky bit, the only form of .Trash that may
             // hold the user's trash.
             fs::permissions(disk / ".Trash", static_cast<fs::perms>(01777));
           },
       .outcome = "moved .Trash/" + uid + "/files/p.jpg Path=sub/p.jpg mode 700"},
      {.name = "a .Trash without the sticky bit is passed over",
       .prepare = [](const fs::path& disk) { fs::create_directory(disk / ".Trash"); },
       .outcome = "moved .Trash-" + uid + "/files/p.jpg Path=sub/p.jpg mode 700"},
      {.name = "a .Trash-uid that is a link is never followed",
       .prepare =
           [uid](const fs::path& disk) {
             fs::create_directory(disk / "elsewhere");
             // The link takes the .Trash-uid name, so no trash can be made there without following
             // it.
             fs::create_directory_symlink(disk / "elsewhere", disk / (".Trash-" + uid));
           },
       .outcome = "stays: " + std::string(texts::kNoTrashReason)},
      {.name = "a .Trash-uid that is a file",
       .prepare = [uid](const fs::path& disk) { Write(disk / (".Trash-" + uid), "x"); },
       .outcome = "stays: " + std::string(texts::kNoTrashReason)},
      {.name = "a read-only file system",
       .prepare = [](const fs::path&) {},
       .outcome = "stays: " + std::string(texts::kNoTrashReason) + ": Read-only file system",
       .readOnly = true},
  };
  // Each case gets a fresh world and a fresh mount, so neither files nor trashes carry over
  // between cases.
  for (const Case& c : cases) {
    TempDir world;
    const fs::path disk = world / "disk";
    fs::create_directory(disk);
    const std::optional<std::string> outcome = test::RunWithOwnMounts([&] {
      if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) return std::string("<mount>");
      const fs::path file = disk / "sub" / "p.jpg";
      Write(file, "p");
      c.prepare(disk);
      // The remount to read-only comes after prepare, so the source file and the prepared folders
      // could still be written.
      if (c.readOnly) ::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
      const RemovalResult result = Trash(file);
      std::string said;
      // A file gone and reported as removed counts as moved; one present and not removed stays;
      // any other mix is shown raw so that it fails the comparison.
      if (!fs::exists(file) && result.Removed) {
        for (const auto& e : fs::recursive_directory_iterator(disk)) {
          if (e.path().parent_path().filename() == "files") {
            said = "moved " + fs::relative(e.path(), disk).string();
            // Going up two levels from the entry gives the trash folder, the parent of files/,
            // whose mode is written in octal, for example "700".
            const fs::path info = e.path().parent_path().parent_path() / "info" / "p.jpg.trashinfo";
            std::ostringstream mode;
            mode << std::oct << Mode(e.path().parent_path().parent_path());
            said += " Path=" + RestorePath(Read(info)) + " mode " + mode.str();
          }
        }
      } else if (fs::exists(file) && !result.Removed) {
        // The reason's system part, if any, is kept whole for the read-only case only.
        said = "stays: " +
               (c.readOnly ? result.Reason : result.Reason.substr(0, result.Reason.find(':')));
      } else {
        said = "<removed " + std::to_string(result.Removed) + ", " + result.Reason + ">";
      }
      // The home trash must never receive a file from another file system; the marker makes that
      // case fail visibly.
      if (fs::exists(home / "Trash" / "files" / "p.jpg")) said += " <copied to the home trash>";
      return said;
    });
    // A child that cannot mount returns "<mount>", and a missing namespace returns nullopt; either
    // one skips the test rather than failing it.
    if (!outcome || *outcome == "<mount>") GTEST_SKIP() << "no mount namespace of our own here";
    EXPECT_EQ(*outcome, c.outcome) << c.name;
  }
}

// The home's own file system seen through a bind mount: a rename into the
// home trash would cross mounts, so the mount's top holds the trash.
TEST_F(TrashTest, ABindMountOfTheHomesFileSystemUsesTheMountsTrash) {
  const fs::path file = dir / "src" / "p.jpg";
  Write(file, "p");
  fs::create_directory(dir / "view");
  const std::optional<std::string> outcome = test::RunWithOwnMounts([&] {
    if (::mount((dir / "src").c_str(), (dir / "view").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("<mount>");
    }
    const RemovalResult result = Trash(dir / "view" / "p.jpg");
    // Writing through the mount's top reaches the source folder, so the trash made at the top of
    // view appears under src.
    const fs::path trash = dir / "src" / (".Trash-" + std::to_string(::getuid()));
    return std::to_string(result.Removed) + " " + Read(trash / "files" / "p.jpg") + " " +
           RestorePath(Read(trash / "info" / "p.jpg.trashinfo"));
  });
  if (!outcome || *outcome == "<mount>") GTEST_SKIP() << "no mount namespace of our own here";
  // "1" is Removed, "p" is the moved content, and "p.jpg" is the Path, kept relative to the
  // mount's top.
  EXPECT_EQ(*outcome, "1 p p.jpg");
}

}  // namespace
}  // namespace velmora
