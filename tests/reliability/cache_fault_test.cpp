// Faults of the signature cache: a file that is no cache of ours, is damaged
// or comes from a later program; a folder that may not be written; a full
// disk; a program killed while it writes; two programs at once; pictures
// changed behind the cache's back. The run always completes with the very
// outcome it has without a cache, and a cache that cannot be used says so in
// one line.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cache/signature_cache.h"
#include "search/run_workers.h"
#include "tests/imagelist/list_test_support.h"
#include "tests/reliability/fault_world.h"
#include "tests/support/child_process.h"
#include "tests/support/file_changes.h"
#include "tests/support/jpeg_fixtures.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// What the user sees of a run over the world below without a cache.
constexpr char kOutcome[] =
    "listed: in/a.jpg in/b.jpg in/d.jpg in/e.jpg in/sub/c.jpg | shown: in/a.jpg|in/d.jpg | "
    "reported: in/e.jpg (JPEG error) | idle";

// in/a.jpg with its copy in/d.jpg, in/b.jpg, in/sub/c.jpg, and in/e.jpg,
// damaged after the drop; `more` pictures besides in in/more/. At N = 500
// and sensitivity 1000 only a and d pair up, so a stale signature would show
// (or hide) a pair.
struct CacheWorld : test::FaultWorld {
  test::TempDir cacheRoot;
  fs::path cacheFile = cacheRoot / "velmora" / "signatures.sqlite";
  std::vector<std::string> said;  // the cache's lines

  explicit CacheWorld(int more = 0) {
    host.settings = {500, 50, 1000};
    Picture("in/a.jpg", 1);
    Picture("in/b.jpg", 2);
    Picture("in/sub/c.jpg", 3);
    Picture("in/e.jpg", 5);
    for (int k = 0; k < more; ++k) Picture("in/more/" + std::to_string(k) + ".jpg", 100 + k);
    fs::copy_file(root / "in/a.jpg", root / "in/d.jpg");
    Drop({"in"});
    test::WriteBytes(root / "in/e.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
  }

  std::shared_ptr<SignatureCache> Open(CacheOptions o = {}) {
    o.Settle = {};
    o.Warn = [this](const std::string& line) { said.push_back(line); };
    return SignatureCache::Open(cacheFile, std::move(o));
  }

  // A run with `cache` (none when null), everything it queued written after.
  std::string RunWith(const std::shared_ptr<SignatureCache>& cache) {
    host.reports.clear();
    options.Cache = cache;
    const std::string outcome = Outcome(Run({}));
    options.Cache = nullptr;
    if (cache) cache->Flush();
    return outcome;
  }
  // A start of the program: the cache opened, one run, the cache closed.
  std::string Start(CacheOptions o = {}) { return RunWith(Open(std::move(o))); }
  // The same with the lines said, after " | ".
  std::string StartAndSay(CacheOptions o = {}) {
    const std::string outcome = Start(std::move(o));
    return outcome + " | " + Said();
  }

  // The lines said since the last call, joined.
  std::string Said() {
    std::string text;
    for (const std::string& line : said) text += (text.empty() ? "" : " / ") + line;
    said.clear();
    return text;
  }
  std::string LeftAside(const std::string& reason) const {
    return "velmora: not using the signature cache " + cacheFile.string() + ": " + reason;
  }
};

// Runs SQL on a database file as another program would; the first column
// of the first row, or SQLite's error.
std::string Sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  std::string result;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    result = sqlite3_errmsg(db);
  } else {
    for (int rc; (rc = sqlite3_step(statement)) != SQLITE_DONE;) {
      if (rc != SQLITE_ROW) {
        result = sqlite3_errmsg(db);
        break;
      }
      if (result.empty() && sqlite3_column_text(statement, 0)) {
        result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return result;
}

// The same, as a program that is still running (or was killed) leaves it:
// its last changes in the write-ahead log, not yet folded into the file.
void SqlWithPendingLog(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, ("PRAGMA journal_mode = WAL; " + sql).c_str(), nullptr, nullptr, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(db);
}

fs::path LogOf(const fs::path& file) {
  return file.string() + "-wal";
}

// The file and its log as they are on disk ("-" for a log that is missing).
std::string FileAndLog(const fs::path& file) {
  std::vector<std::uint8_t> bytes = test::ReadBytes(file);
  const std::string log =
      fs::exists(LogOf(file)) ? std::to_string(fs::file_size(LogOf(file))) : "-";
  std::vector<std::uint8_t> logBytes =
      fs::exists(LogOf(file)) ? test::ReadBytes(LogOf(file)) : std::vector<std::uint8_t>{};
  return std::to_string(bytes.size()) + "/" + log + ":" + std::string(bytes.begin(), bytes.end()) +
         std::string(logBytes.begin(), logBytes.end());
}

TEST(CacheFaults, AFileThatIsNotOursToUseIsLeftAsItIs) {
  const struct {
    const char* name;
    std::function<void(CacheWorld&)> make;
    std::string reason = {};  // empty: the file serves
    bool untouched = true;    // the file and its log, byte for byte
  } cases[] = {
      {.name = "made by a later program",
       .make =
           [](CacheWorld& w) {
             w.Start();
             Sql(w.cacheFile, "PRAGMA user_version = 2");
           },
       .reason = "it was made by a newer Velmora (format 2)"},
      {.name = "made by a later program, its last changes still in the log",
       .make =
           [](CacheWorld& w) {
             w.Start();
             Sql(w.cacheFile, "PRAGMA user_version = 2");
             SqlWithPendingLog(w.cacheFile, "DELETE FROM signatures");
           },
       .reason = "it was made by a newer Velmora (format 2)"},
      {.name = "raised to a later format in its log",
       .make =
           [](CacheWorld& w) {
             w.Start();
             SqlWithPendingLog(w.cacheFile, "PRAGMA user_version = 2; DELETE FROM signatures");
           },
       .reason = "it was made by a newer Velmora (format 2)"},
      {.name = "another program's database",
       .make =
           [](CacheWorld& w) {
             fs::create_directories(w.cacheFile.parent_path());
             Sql(w.cacheFile, "CREATE TABLE notes(text)");
           },
       .reason = "it is not a signature cache of Velmora"},
      {.name = "another program's database, its tables still in the log",
       .make =
           [](CacheWorld& w) {
             fs::create_directories(w.cacheFile.parent_path());
             SqlWithPendingLog(
                 w.cacheFile,
                 "CREATE TABLE notes(text); INSERT INTO notes VALUES(zeroblob(50000))");
           },
       .reason = "it is not a signature cache of Velmora"},
      {.name = "another program's database that names itself, with a log",
       .make =
           [](CacheWorld& w) {
             fs::create_directories(w.cacheFile.parent_path());
             Sql(w.cacheFile, "PRAGMA application_id = 1234");
             SqlWithPendingLog(w.cacheFile, "CREATE TABLE notes(text)");
           },
       .reason = "it is not a signature cache of Velmora"},
      {.name = "an empty file: laid out afresh",
       .make =
           [](CacheWorld& w) {
             fs::create_directories(w.cacheFile.parent_path());
             test::WriteBytes(w.cacheFile, {});
           },
       .untouched = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CacheWorld w;
    c.make(w);
    w.Said();
    const std::string before = FileAndLog(w.cacheFile);
    // Two starts of the program: each says it once, and runs as without.
    for (int start = 0; start < 2; ++start) {
      EXPECT_EQ(w.Start(), kOutcome);
      EXPECT_EQ(w.Said(), c.reason.empty() ? "" : w.LeftAside(c.reason));
    }
    EXPECT_EQ(FileAndLog(w.cacheFile) == before, c.untouched);
  }
}

// The damaged caches kept beside the cache file.
std::vector<fs::path> KeptAside(const CacheWorld& w) {
  std::vector<fs::path> kept;
  for (const fs::directory_entry& e : fs::directory_iterator(w.cacheFile.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("signatures.damaged-") && name.ends_with(".sqlite")) {
      kept.push_back(e.path());
    }
  }
  return kept;
}

TEST(CacheFaults, ADamagedFileIsMovedAsideAndANewCacheStarted) {
  const struct {
    const char* name;
    std::function<void(CacheWorld&)> make;
    std::string damage;
    bool foundInUse = false;  // only reading its entries meets the damage
  } cases[] = {
      {.name = "not a database",
       .make =
           [](CacheWorld& w) {
             fs::create_directories(w.cacheFile.parent_path());
             test::WriteBytes(w.cacheFile, std::vector<std::uint8_t>(10000, 'x'));
           },
       .damage = "file is not a database"},
      {.name = "cut to half its size",
       .make =
           [](CacheWorld& w) {
             w.Start();
             fs::resize_file(w.cacheFile, fs::file_size(w.cacheFile) / 2);
           },
       .damage = "database disk image is malformed"},
      {.name = "torn pages after its first",
       .make =
           [](CacheWorld& w) {
             w.Start();
             std::vector<std::uint8_t> bytes = test::ReadBytes(w.cacheFile);
             std::fill(bytes.begin() + 8192, bytes.end(), 0x55);
             test::WriteBytes(w.cacheFile, bytes);
           },
       .damage = "database disk image is malformed",
       .foundInUse = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CacheWorld w;
    c.make(w);
    w.Said();
    const std::vector<std::uint8_t> before = test::ReadBytes(w.cacheFile);
    // The start that meets the damage runs as without a cache, keeps the
    // file aside as it was, and says so.
    EXPECT_EQ(w.Start(), kOutcome);
    const std::vector<fs::path> kept = KeptAside(w);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(test::ReadBytes(kept[0]) == before);
    const std::string said = w.Said();
    const std::string file = w.cacheFile.string(), aside = kept[0].string();
    if (c.foundInUse) {
      // The reader or the writer meets it first.
      const std::string leftAside = w.LeftAside("cannot ");
      EXPECT_TRUE(said.starts_with(leftAside)) << said;
      EXPECT_NE(said.find("it: " + c.damage + " / velmora: the signature cache " + file +
                          " was damaged; it is kept as " + aside +
                          " and the next start begins a new one"),
                std::string::npos)
          << said;
    } else {
      EXPECT_EQ(said, "velmora: the signature cache " + file + " was damaged (" + c.damage +
                          "); it is kept as " + aside + " and a new one is started");
    }
    // A new cache serves from then on, and nothing more is moved.
    if (c.foundInUse) {
      EXPECT_EQ(w.Start(), kOutcome);
    }
    const std::shared_ptr<SignatureCache> cache = w.Open();
    EXPECT_EQ(w.RunWith(cache), kOutcome);
    EXPECT_EQ(cache->Taken(), 4) << "every decodable picture from the new cache";
    EXPECT_EQ(w.Said(), "");
    EXPECT_EQ(KeptAside(w).size(), 1u);
    EXPECT_EQ(Sql(w.cacheFile, "PRAGMA integrity_check"), "ok");
  }
}

// Root may write anywhere; these run as an ordinary user.
TEST(CacheFaults, AFolderThatMayNotBeWrittenAsAnOrdinaryUser) {
  const struct {
    const char* name;
    std::function<void(CacheWorld&)> make;  // as root, before
    std::string reason;
  } cases[] = {
      {"the cache folder cannot be made", [](CacheWorld&) {},
       "cannot create its folder: Permission denied"},
      {"the cache folder may not be written",
       [](CacheWorld& w) { fs::create_directories(w.cacheFile.parent_path()); },
       "cannot open it: unable to open database file"},
      {"the cache file may not be written", [](CacheWorld& w) { w.Start(); }, "it is read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CacheWorld w;
    c.make(w);
    w.Said();
    for (const fs::path& folder : {w.cacheRoot.path(), w.cacheFile.parent_path()}) {
      if (fs::exists(folder)) {
        fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
      }
    }
    const std::optional<std::string> outcome =
        test::RunUnprivileged(w.root.path(), [&] { return w.StartAndSay(); });
    if (!outcome) GTEST_SKIP() << "cannot give up root's permission override here";
    EXPECT_EQ(*outcome, std::string(kOutcome) + " | " + w.LeftAside(c.reason));
  }
}

// A start in a child process whose files may not grow past `bytes`.
std::string StartWithFileSizeLimit(CacheWorld& w, rlim_t bytes) {
  test::ChildProcess child([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return w.StartAndSay();
  });
  return child.Result();
}

TEST(CacheFaults, AFullDiskLeavesTheCacheAsideAndTheNextStartFindsItWhole) {
  const struct {
    const char* name;
    std::function<std::string(CacheWorld&)> run;  // one start on a full disk
    std::string reason;
  } cases[] = {
      {.name = "no file may grow at all (the process's file size limit)",
       .run = [](CacheWorld& w) { return StartWithFileSizeLimit(w, 0); },
       .reason = "cannot open it: disk I/O error"},
      {.name = "the log may not grow past its first pages (the file size limit)",
       .run = [](CacheWorld& w) { return StartWithFileSizeLimit(w, 32 * 1024); },
       .reason = "cannot write it: disk I/O error"},
      {.name = "the size bound leaves no room for one batch",
       .run = [](CacheWorld& w) { return w.StartAndSay({.MaxBytes = 48 * 1024}); },
       .reason = "cannot write it: database or disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CacheWorld w(30);  // more to store than the room there is
    const std::string outcome = w.RunWith(nullptr);
    ASSERT_TRUE(w.Open()) << "laid out, empty";
    EXPECT_EQ(c.run(w), outcome + " | " + w.LeftAside(c.reason));
    EXPECT_EQ(Sql(w.cacheFile, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(w.StartAndSay(), outcome + " | ");
  }
}

// A file system that is really full: the cache on a tmpfs of 256 KB, mounted
// in a mount namespace of the test's own, with a filler taking most of it.
TEST(CacheFaults, AFullFileSystem) {
  CacheWorld w(30);
  const std::string outcome = w.RunWith(nullptr);
  const fs::path tiny = w.cacheRoot / "tiny";
  fs::create_directories(tiny);
  w.cacheFile = tiny / "velmora" / "signatures.sqlite";
  const std::optional<std::string> result = test::RunWithOwnMounts([&] {
    if (::mount("tmpfs", tiny.c_str(), "tmpfs", 0, "size=256k") != 0) {
      return std::string("<cannot mount>");
    }
    if (!w.Open()) return std::string("<not laid out>");
    test::WriteBytes(tiny / "filler", std::vector<std::uint8_t>(160 * 1024));
    std::string said = w.StartAndSay() + "\n" + Sql(w.cacheFile, "PRAGMA integrity_check");
    fs::remove(tiny / "filler");  // room again: the next start stores and uses it
    const std::string second = w.StartAndSay();
    const std::string third = w.StartAndSay();
    return said + "\n" + second + "\n" + third + " " +
           Sql(w.cacheFile, "SELECT count(*) FROM signatures");
  });
  if (!result || *result == "<cannot mount>") {
    GTEST_SKIP() << "no mount namespace of our own here";
  }
  EXPECT_EQ(*result, outcome + " | " + w.LeftAside("cannot write it: database or disk is full") +
                         "\nok\n" + outcome + " | \n" + outcome + " |  34");
}

// The writer is killed at three points of a long stream of batches; each
// time the next start finds a whole database that serves as before.
TEST(CacheFaults, AProgramKilledWhileWritingLeavesAWholeCache) {
  CacheWorld w;
  const fs::path log = w.cacheFile.string() + "-wal";
  for (const int f : {7, 8, 9}) {
    const std::uintmax_t logBytes = (f - 6) * 150'000;
    SCOPED_TRACE(logBytes);
    test::ChildProcess child([&] {
      const std::shared_ptr<SignatureCache> cache = w.Open();
      const std::unique_ptr<CacheReader> reader = cache->NewReader();
      for (int n = 1;; n = n % 500 + 1) {  // new entries until killed
        for (const char* name : {"in/a.jpg", "in/b.jpg", "in/sub/c.jpg"}) {
          auto out = std::make_unique<ImageSignature>();
          FileSignature(reader.get(), w.root / name, SignatureParameters(n, f), *out);
        }
      }
      return std::string();
    });
    for (int wait = 0; wait < 10'000; ++wait) {
      std::error_code ec;
      if (fs::file_size(log, ec) >= logBytes && !ec) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    child.Kill();
    EXPECT_EQ(child.Result(), "<signal 9>");
    EXPECT_EQ(Sql(w.cacheFile, "PRAGMA integrity_check"), "ok");
    EXPECT_NE(Sql(w.cacheFile, "SELECT count(*) FROM signatures"), "0");
    EXPECT_EQ(w.Start(), kOutcome);
    EXPECT_EQ(w.Said(), "");
  }
}

TEST(CacheFaults, TwoProgramsAtOnceShareOneCache) {
  CacheWorld w;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // Both programs start together and run at several point counts, so both
  // write all along.
  const auto runs = [&] {
    char byte;
    if (::read(go[0], &byte, 1) != 1) return std::string("<no start>");
    const std::shared_ptr<SignatureCache> cache = w.Open();
    std::string outcomes;
    for (int n = 500; n > 490; --n) {
      w.host.settings.PointCount = n;
      outcomes += w.RunWith(cache) + "\n";
    }
    return outcomes + w.Said();
  };
  std::string expected;
  for (int n = 500; n > 490; --n) expected += std::string(kOutcome) + "\n";

  test::ChildProcess first(runs);
  test::ChildProcess second(runs);
  EXPECT_EQ(::write(go[1], "gg", 2), 2);
  ::close(go[0]);
  ::close(go[1]);
  EXPECT_EQ(first.Result(), expected);
  EXPECT_EQ(second.Result(), expected);
  EXPECT_EQ(Sql(w.cacheFile, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Sql(w.cacheFile, "SELECT count(*) FROM signatures"), "40");
  const std::shared_ptr<SignatureCache> cache = w.Open();
  EXPECT_EQ(w.RunWith(cache), kOutcome);
  EXPECT_EQ(cache->Taken(), 4) << "every decodable picture from the cache";
  EXPECT_EQ(w.Said(), "");
}

TEST(CacheFaults, APictureChangedBehindTheCacheWithSizeAndTimeRestored) {
  const struct {
    const char* name;
    void (*change)(const fs::path&);
  } cases[] = {
      {"altered in place (the change time tells)", test::AlterPictureInPlace},
      {"replaced by an altered copy (the inode tells)", test::ReplaceByAlteredCopy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CacheWorld w;
    const std::shared_ptr<SignatureCache> cache = w.Open();
    EXPECT_EQ(w.RunWith(cache), kOutcome);
    c.change(w.root / "in/d.jpg");
    const std::string changed = w.RunWith(nullptr);
    EXPECT_EQ(changed,
              "listed: in/a.jpg in/b.jpg in/d.jpg in/e.jpg in/sub/c.jpg | shown:  | "
              "reported: in/e.jpg (JPEG error) | idle")
        << "the copy is a copy no more";
    EXPECT_EQ(w.RunWith(cache), changed);
    EXPECT_EQ(w.Said(), "");
  }
}

// Runs a command; true when it exits with status 0. Its output is dropped.
bool Command(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Files on an exFAT file system in an image file, mounted over `folder` by
// the FUSE driver through a loop device, in the caller's own mount
// namespace: there, as on FAT and the kernel's exFAT, a file's change time
// is its modification time. What `folder` held is copied onto it. Nothing
// when that cannot be had here (root for the loop device, /dev/fuse, the
// exfat-fuse and exfatprogs packages).
class ExfatFolder {
 public:
  ExfatFolder(const fs::path& folder, const fs::path& image) : folder_(folder) {
    const fs::path held = folder.string() + ".held";
    std::FILE* created = std::fopen(image.c_str(), "w");
    if (created == nullptr) return;
    std::fclose(created);
    fs::resize_file(image, 16 << 20);
    if (::geteuid() != 0 || !Command("mkfs.exfat " + image.string())) return;
    std::FILE* loop = ::popen(("losetup -f --show " + image.string()).c_str(), "r");
    char device[64] = {};
    const bool attached = loop != nullptr && std::fgets(device, sizeof device, loop) != nullptr;
    if (loop != nullptr) ::pclose(loop);
    if (!attached) return;
    std::string dev = device;
    dev.erase(dev.find_last_not_of('\n') + 1);
    fs::rename(folder, held);
    fs::create_directory(folder);
    mounted_ = Command("mount.exfat-fuse " + dev + " " + folder.string());
    Command("losetup -d " + dev);  // let go once the driver closes it
    if (mounted_) {
      fs::copy(held, folder, fs::copy_options::recursive);
    } else {
      fs::remove(folder);
      fs::rename(held, folder);
    }
  }
  ~ExfatFolder() {
    if (mounted_) ::umount2(folder_.c_str(), 0);  // the driver ends with it
  }
  ExfatFolder(const ExfatFolder&) = delete;
  ExfatFolder& operator=(const ExfatFolder&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

FileStamp StampAt(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return StampOf(st);
}

// A picture rewritten in place, its size and modification time put back, on
// a file system whose change time follows the modification time: its stamp
// is the old one, so its files are never served from the cache.
TEST(CacheFaults, APictureRewrittenWhereTheChangeTimeDoesNotMove) {
  CacheWorld w;
  const std::optional<std::string> result = test::RunWithOwnMounts([&] {
    const ExfatFolder exfat(w.root / "in", w.cacheRoot / "exfat.img");
    if (!exfat.Mounted()) return std::string("<cannot mount>");
    const std::shared_ptr<SignatureCache> cache = w.Open();
    std::string said = w.RunWith(cache) + "\n";
    const FileStamp before = StampAt(w.root / "in/d.jpg");
    test::AlterPictureKeepingTimes(w.root / "in/d.jpg");
    said += StampAt(w.root / "in/d.jpg") == before ? "the same stamp\n" : "another stamp\n";
    said += w.RunWith(nullptr) + "\n" + w.RunWith(cache) + "\n";
    return said + std::to_string(cache->Taken()) + " taken, " +
           Sql(w.cacheFile, "SELECT count(*) FROM signatures") + " stored";
  });
  if (!result || *result == "<cannot mount>") {
    GTEST_SKIP() << "no exFAT file system can be mounted here (needs root, /dev/fuse, a loop "
                    "device, exfat-fuse and exfatprogs)";
  }
  const std::string changed =
      "listed: in/a.jpg in/b.jpg in/d.jpg in/e.jpg in/sub/c.jpg | shown:  | "
      "reported: in/e.jpg (JPEG error) | idle";
  EXPECT_EQ(*result, std::string(kOutcome) + "\nthe same stamp\n" + changed + "\n" + changed +
                         "\n0 taken, 0 stored");
}

}  // namespace
}  // namespace velmora
