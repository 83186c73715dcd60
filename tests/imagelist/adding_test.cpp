#include "imagelist/adding.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/display_name.h"
#include "imagelist/pseudo_file_systems.h"
#include "tests/imagelist/list_test_support.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::Captions;
using test::ScriptedHost;
using test::TempDir;
using test::WriteSmallJpeg;

constexpr char kDropStatus[] = "Добавление файлов перетаскиванием...";

void Touch(const fs::path& path) {
  std::ofstream(path, std::ios::binary).put('x');
}

void MakeFifo(const fs::path& path) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

// Counts the rows a list inserts and the insertions they came in.
struct InsertCounter : ImageListObserver {
  int rows = 0;
  int insertions = 0;
  void BeginInsert(int first, int last) override {
    rows += last - first + 1;
    ++insertions;
  }
};

std::string Under(const TempDir& dir, const std::string& relative) {
  return (dir.path() / relative).native();
}

std::vector<std::string> UnderAll(const TempDir& dir, const std::vector<std::string>& relative) {
  std::vector<std::string> paths;
  for (const std::string& r : relative) paths.push_back(Under(dir, r));
  return paths;
}

// Relative names of the files ScanFolder reports, in its order.
std::vector<std::string> Scanned(const fs::path& folder) {
  std::vector<std::string> found;
  ScanFolder(folder, [&](const fs::path& file) {
    found.push_back(file.lexically_relative(folder).native());
  });
  return found;
}

TEST(JpegName, ExtensionRule) {
  const struct {
    const char* name;
    bool jpeg;
  } cases[] = {
      {"x.jpg", true},
      {"x.JPG", true},
      {"x.Jpeg", true},
      {".jpg", true},
      {"/photos/IMG_1.jPeG", true},
      {"/a.b/c.jpg", true},
      {"фото.JPG", true},
      {"x.jpe", false},
      {"x.jfif", false},
      {"x.", false},
      {"photo", false},
      {"a.jpg.bak", false},
      {"/dir.jpg/x", false},
      {"x.jpg ", false},
      {"x.j\xc3\xa9g", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsJpegName(c.name), c.jpeg) << c.name;
}

// The list's texts are made from these numbers where it is shown
// (tests/ui/image_list_model_test.cpp).
TEST(AddStep, BuildsCompleteEntries) {
  TempDir dir;
  for (const std::uintmax_t size : {1024u, 5248u, 123456789u}) {  // sparse: only the header is real
    const fs::path path = dir / ("s" + std::to_string(size) + ".jpg");
    test::WriteJpeg(path, 17, 5, test::Uniform({10, 20, 30}), {.quality = 50});
    fs::resize_file(path, size);
    const std::optional<ImageEntry> entry = MakeImageEntry(path);
    ASSERT_TRUE(entry) << size;
    EXPECT_EQ(entry->Caption, path.native());
    EXPECT_EQ(entry->Size, size);
    EXPECT_EQ(entry->Width, 17);
    EXPECT_EQ(entry->Height, 5);
    EXPECT_FALSE(entry->IsMarked());
    ASSERT_NE(entry->Data, nullptr);
    EXPECT_EQ(entry->Data->Size(), 0u);
  }
}

TEST(AddStep, SkipsEverythingThatIsNoReadableJpegFile) {
  TempDir dir;
  const std::vector<std::uint8_t> jpeg = test::EncodeJpeg(64, 64, test::PhotoLike(64, 64, 3));
  test::WriteBytes(dir / "png.jpg", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13});
  test::WriteBytes(dir / "empty.jpg", {});
  test::WriteBytes(dir / "cut-header.jpg", {jpeg.begin(), jpeg.begin() + 30});
  fs::create_directory(dir / "folder.jpg");
  MakeFifo(dir / "fifo.jpg");
  fs::create_symlink(dir / "missing.jpg", dir / "broken.jpg");
  for (const char* name : {"png.jpg", "empty.jpg", "cut-header.jpg", "folder.jpg", "fifo.jpg",
                           "broken.jpg", "missing.jpg"}) {
    EXPECT_FALSE(MakeImageEntry(dir / name)) << name;
  }

  // A file cut short after its header is admitted; its defects show only when
  // it is decoded.
  test::WriteBytes(dir / "cut-data.jpg", {jpeg.begin(), jpeg.begin() + jpeg.size() / 2});
  EXPECT_TRUE(MakeImageEntry(dir / "cut-data.jpg"));
  // A link is listed under its own path, not its target's.
  fs::create_symlink(dir / "cut-data.jpg", dir / "link.jpg");
  const std::optional<ImageEntry> linked = MakeImageEntry(dir / "link.jpg");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->Caption, (dir / "link.jpg").native());
}

TEST(AddStep, SkipsAFileItCannotRead) {
  TempDir dir;
  const fs::path path = WriteSmallJpeg(dir / "locked.jpg");
  fs::permissions(path, fs::perms::none);
  const std::optional<std::string> admitted = test::RunUnprivileged(
      dir.path(), [&] { return MakeImageEntry(path) ? std::string("yes") : "no"; });
  if (!admitted) GTEST_SKIP() << "cannot give up root's permission override here";
  EXPECT_EQ(*admitted, "no");
}

TEST(Drop, FolderCase) {
  TempDir dir;
  const fs::path root = dir / "drop";
  for (const char* folder : {"sub", "hidden", ".cache"}) fs::create_directories(root / folder);
  WriteSmallJpeg(root / "a.jpg");
  WriteSmallJpeg(root / "sub" / "b.JPEG");
  WriteSmallJpeg(root / "hidden" / "c.jpg");
  WriteSmallJpeg(root / ".cache" / "d.jpg");
  MakeFifo(root / "e.jpg");  // a special file stands where another system keeps system files
  WriteSmallJpeg(root / ".x.jpg");
  WriteSmallJpeg(root / "photo.dat");
  Touch(root / "notes.txt");

  Touch(root / "broken.jpg");

  ImageList list;
  ScriptedHost host;
  std::vector<std::string> passedOver;
  AddDropped(list, {root}, host, host.stop,
             [&](const fs::path& path) { passedOver.push_back(path.native()); });
  EXPECT_EQ(Captions(list),
            UnderAll(dir, {"drop/.x.jpg", "drop/a.jpg", "drop/hidden/c.jpg", "drop/sub/b.JPEG"}));
  // Of a folder's files only those with a JPEG name count as passed over.
  EXPECT_EQ(passedOver, UnderAll(dir, {"drop/broken.jpg"}));
  EXPECT_EQ(list.At(0).Width, 16);
  EXPECT_EQ(list.At(0).Height, 8);
}

TEST(Drop, ManyFilesKeepTheWalksOrderWhateverReadsThemAhead) {
  // More files than the headers read ahead at once: the list and the files
  // passed over still come in the order of the walk.
  TempDir dir;
  std::vector<std::string> expected, expectedPassed;
  for (int folder = 0; folder < 3; ++folder) {
    for (int k = 0; k < 150; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "f%d/%03d.jpg", folder, k);
      fs::create_directories((dir / name).parent_path());
      if (k % 7 == 3) {
        Touch(dir / name);
        expectedPassed.push_back(Under(dir, name));
      } else {
        WriteSmallJpeg(dir / name, static_cast<unsigned char>(k));
        expected.push_back(Under(dir, name));
      }
    }
  }
  WriteSmallJpeg(dir / "single.jpg");
  Touch(dir / "single.txt");
  ImageList list;
  InsertCounter inserted;
  list.SetObserver(&inserted);
  ScriptedHost host;
  std::vector<std::string> passedOver;
  AddDropped(list, {dir / "f0", dir / "single.txt", dir / "f1", dir / "single.jpg", dir / "f2"},
             host, [&](const fs::path& path) { passedOver.push_back(path.native()); });
  expected.insert(expected.begin() + 2 * 129, Under(dir, "single.jpg"));
  expectedPassed.insert(expectedPassed.begin() + 21, Under(dir, "single.txt"));
  EXPECT_EQ(Captions(list), expected);
  EXPECT_EQ(passedOver, expectedPassed);
  // The rows come in runs of many, each shown once.
  EXPECT_EQ(inserted.rows, static_cast<int>(expected.size()));
  EXPECT_LT(inserted.insertions * 16, inserted.rows);
  EXPECT_EQ(host.CallsStartingWith("Repaint 0 " + std::string(kDropStatus)).size(),
            static_cast<std::size_t>(inserted.insertions));
  list.SetObserver(nullptr);
}

TEST(Drop, DroppedFilesPassTheNameTestAndMustExist) {
  TempDir dir;
  for (const char* name : {"IMG.JPG", "img.jpeg", "notes.txt", "photo.dat"}) {
    WriteSmallJpeg(dir / name);
  }
  MakeFifo(dir / "fifo.jpg");
  Touch(dir / "one byte.jpg");
  ImageList list;
  ScriptedHost host;
  std::vector<std::string> passedOver;
  AddDropped(list,
             {dir / "IMG.JPG", dir / "missing.jpg", dir / "img.jpeg", dir / "notes.txt",
              dir / "photo.dat", dir / "fifo.jpg", dir / "one byte.jpg"},
             host, [&](const fs::path& path) { passedOver.push_back(path.native()); });
  EXPECT_EQ(Captions(list), UnderAll(dir, {"IMG.JPG", "img.jpeg"}));
  EXPECT_EQ(passedOver,
            UnderAll(dir, {"missing.jpg", "notes.txt", "photo.dat", "fifo.jpg", "one byte.jpg"}));
}

TEST(Drop, FolderAndAFileInsideItKeepTheEarlierEntry) {
  TempDir dir;
  WriteSmallJpeg(dir / "a.jpg");
  WriteSmallJpeg(dir / "b.jpg");
  ImageList list;
  InsertCounter inserted;
  list.SetObserver(&inserted);
  ScriptedHost host;
  AddDropped(list, {dir.path(), dir / "b.jpg"}, host, host.stop);
  // b.jpg entered twice, once by the scan and once as a dropped file.
  EXPECT_EQ(inserted.rows, 3);
  EXPECT_EQ(Captions(list), UnderAll(dir, {"a.jpg", "b.jpg"}));
  list.SetObserver(nullptr);
}

TEST(Drop, StopNeitherEndsTheDropNorLetsRepeatsGo) {
  TempDir dir;
  WriteSmallJpeg(dir / "a.jpg");
  WriteSmallJpeg(dir / "b.jpg");
  ImageList list;
  ScriptedHost host;
  host.onPump = [&](int) { host.stop.Request(); };
  AddDropped(list, {dir.path(), dir / "a.jpg"}, host, host.stop);
  EXPECT_EQ(Captions(list), UnderAll(dir, {"a.jpg", "b.jpg", "a.jpg"}));
}

TEST(Drop, AnEscapingErrorStillEndsTheBusyStateAndRemovesRepeats) {
  TempDir dir;
  WriteSmallJpeg(dir / "a.jpg");
  WriteSmallJpeg(dir / "b.jpg");
  ImageList list;
  test::AppendCaptions(list, {Under(dir, "a.jpg")});
  ScriptedHost host;
  host.onPump = [](int pump) {
    if (pump == 1) throw std::runtime_error("window gone");
  };
  EXPECT_THROW(AddDropped(list, {dir / "a.jpg", dir / "b.jpg"}, host, host.stop),
               std::runtime_error);
  // Both came in one run of rows before the error; the repeat is gone.
  EXPECT_EQ(Captions(list), UnderAll(dir, {"a.jpg", "b.jpg"}));
  EXPECT_EQ(host.calls.back(), "CheckButtons");
  EXPECT_EQ(host.CallsStartingWith("SetBusy").back(), "SetBusy(off)");
}

TEST(Dialog, AdmitsAnyNameAndStopsBetweenFiles) {
  TempDir dir;
  const fs::path a = WriteSmallJpeg(dir / "a.jpg");
  const fs::path dat = WriteSmallJpeg(dir / "photo.dat");
  const fs::path c = WriteSmallJpeg(dir / "c.jpg");
  const fs::path png = dir / "png.jpg";
  test::WriteBytes(png, {0x89, 'P', 'N', 'G'});

  ImageList list;
  ScriptedHost host;
  host.stop.Request();  // an earlier Stop does not end a new add
  std::vector<fs::path> passedOver;
  AddFromDialog(list, std::vector<fs::path>{a, png, dat, a, dir / "gone.jpg"}, host, host.stop,
                [&](const fs::path& path) { passedOver.push_back(path); });
  EXPECT_EQ(Captions(list), (std::vector<std::string>{a, dat}));
  // A repeat is admitted and then removed: it is not passed over.
  EXPECT_EQ(passedOver, (std::vector<fs::path>{png, dir / "gone.jpg"}));
  // The count beside the percentage: the chosen files done of all, then none
  // while repeats are searched.
  ASSERT_GE(host.counts.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(host.counts.begin(), host.counts.begin() + 3),
            (std::vector<std::string>{"1/5", "3/5", "4/5"}));
  EXPECT_EQ(host.counts.back(), "0/0");

  // Stop after the second added file: the later choices stay out and the
  // repeat is not removed.
  list.Clear();
  ScriptedHost stopper;
  stopper.onPump = [&](int pump) { pump == 2 ? stopper.stop.Request() : stopper.stop.Clear(); };
  AddFromDialog(list, std::vector<fs::path>{a, a, c}, stopper, stopper.stop);
  EXPECT_EQ(Captions(list), (std::vector<std::string>{a, a}));
}

// A file whose header never ends (a JPEG marker, then gigabytes of zeros)
// keeps the window answering: events are pumped while it is read, and a Stop
// gives it up at once instead of after 16 MiB.
TEST(Dialog, StopGivesUpALongHeaderAtOnce) {
  TempDir dir;
  const fs::path slow = dir / "slow.jpg";
  test::WriteBytes(slow, {0xFF, 0xD8});
  fs::resize_file(slow, std::uintmax_t{20} << 30);
  const fs::path a = WriteSmallJpeg(dir / "a.jpg");

  ImageList list;
  ScriptedHost host;
  host.onPump = [&](int) { host.stop.Request(); };
  int passedOver = 0;
  const auto count = [&](const fs::path&) { ++passedOver; };
  AddFromDialog(list, std::vector<fs::path>{slow, a}, host, host.stop, count);
  EXPECT_TRUE(Captions(list).empty());
  EXPECT_EQ(host.CallsStartingWith("Pump").size(), 1u);
  EXPECT_EQ(passedOver, 0) << "a file given up by Stop is not passed over";

  // Without a Stop the long header is read up to its bound and skipped, with
  // the window pumped all along.
  ScriptedHost patient;
  AddFromDialog(list, std::vector<fs::path>{slow, a}, patient, patient.stop, count);
  EXPECT_EQ(Captions(list), (std::vector<std::string>{a}));
  EXPECT_GT(patient.CallsStartingWith("Pump").size(), 200u);
  EXPECT_EQ(passedOver, 1);
}

TEST(Scan, FollowsLinksButEntersEveryFolderOnce) {
  TempDir dir;
  const fs::path root = dir / "root";
  fs::create_directories(root / "sub");
  fs::create_directories(dir / "elsewhere");
  for (const char* name : {"root/a.jpg", "root/sub/b.jpg", "elsewhere/e.jpg"}) Touch(dir / name);
  fs::create_directory_symlink("..", root / "sub" / "up");  // a cycle
  fs::create_directory_symlink(dir / "elsewhere", root / "linked");
  fs::create_directory_symlink(dir / "elsewhere", root / "twice");
  fs::create_symlink(dir / "elsewhere" / "e.jpg", root / "file.jpg");
  fs::create_symlink(dir / "nowhere.jpg", root / "broken.jpg");
  EXPECT_EQ(Scanned(root),
            (std::vector<std::string>{"a.jpg", "file.jpg", "linked/e.jpg", "sub/b.jpg"}));
}

// /proc leads back to / through every process (its root, its working
// folder): entered, it would walk the machine over and over.
TEST(Scan, NeverEntersPseudoFileSystems) {
  const PseudoFileSystems pseudo;
  TempDir dir;
  for (const char* folder : {"/proc", "/proc/self/fd", "/sys", "/sys/kernel"}) {
    EXPECT_TRUE(pseudo.Holds(folder)) << folder;
  }
  EXPECT_FALSE(pseudo.Holds(dir.path()));
  EXPECT_FALSE(pseudo.Holds("/"));
  if (fs::exists("/dev/shm")) {
    EXPECT_FALSE(pseudo.Holds("/dev/shm")) << "tmpfs holds files";
  }

  fs::create_directory(dir / "in");
  WriteSmallJpeg(dir / "in/a.jpg");
  fs::create_symlink("/proc", dir / "in/p");
  fs::create_symlink("/sys", dir / "in/s");
  EXPECT_EQ(Scanned(dir / "in"), (std::vector<std::string>{"a.jpg"}));
}

TEST(Scan, OrderIsBytewiseAndDepthFirst) {
  TempDir dir;
  fs::create_directories(dir / "m" / "deeper");
  for (const char* name :
       {"z.jpg", "B.jpg", "a.jpg", "m/deeper/x.jpg", "m/y.jpg", "m.jpg", "\xc3\xa9.jpg", "_.jpg"}) {
    Touch(dir / name);
  }
  EXPECT_EQ(Scanned(dir.path()),
            (std::vector<std::string>{"B.jpg", "_.jpg", "a.jpg", "m/deeper/x.jpg", "m/y.jpg",
                                      "m.jpg", "z.jpg", "\xc3\xa9.jpg"}));
}

TEST(Scan, DeepTreeIsWalkedToTheBottom) {
  TempDir dir;
  fs::path deep = dir.path();
  for (int level = 0; level < 300; ++level) deep /= "d";
  fs::create_directories(deep);
  Touch(deep / "bottom.jpg");
  const std::vector<std::string> found = Scanned(dir.path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].ends_with("/d/bottom.jpg"));
  // TempDir's clean-up, which first makes every folder writable, is slow on
  // a tree this deep; a plain removal is quick.
  fs::remove_all(dir / "d");
}

TEST(Scan, AFolderThatCannotBeListedContributesNothing) {
  TempDir dir;
  fs::create_directories(dir / "locked");
  fs::create_directories(dir / "open");
  for (const char* name : {"a.jpg", "locked/x.jpg", "open/z.jpg"}) Touch(dir / name);
  fs::permissions(dir / "locked", fs::perms::none);
  const std::optional<std::string> found = test::RunUnprivileged(dir.path(), [&] {
    std::string joined;
    for (const std::string& name : Scanned(dir.path())) joined += name + ";";
    return joined;
  });
  if (!found) GTEST_SKIP() << "cannot give up root's permission override here";
  EXPECT_EQ(*found, "a.jpg;open/z.jpg;");
}

TEST(Drop, NameThatIsNoUtf8IsKeptByteForByte) {
  TempDir dir;
  const std::string name = "\xff\xfe photo \x80.jpg";
  WriteSmallJpeg(dir / name);
  ImageList list;
  ScriptedHost host;
  AddDropped(list, {dir.path()}, host, host.stop);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.At(0).Caption, Under(dir, name));
  EXPECT_TRUE(fs::is_regular_file(list.At(0).Path()));
  EXPECT_EQ(DisplayName(list.At(0).Caption), Under(dir, "\uFFFD\uFFFD photo \uFFFD.jpg"));
}

}  // namespace
}  // namespace velmora
