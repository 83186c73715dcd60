/*
 * Checks the signature cache against the plain computation: what a lookup takes must equal, byte
 * for byte, what ComputeFileSignature gives, and any change to the file, the counts, the name or a
 * stored column makes the lookup compute again and replace the entry. CacheWorld holds a temporary
 * folder, the cache opened there and the warnings it would print; Sign goes through FileSignature
 * with a fresh reader and reads the Taken counter to tell a hit. Writes are queued, so tests call
 * Flush before expecting a hit or reading the figures. Poke and Query use their own SQLite
 * connection, as another program would.
 */
#include "cache/signature_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/jpeg/jpeg_decoder.h"
#include "search/run_workers.h"
#include "tests/support/file_changes.h"
#include "tests/support/jpeg_fixtures.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The reference every test compares with: the signature computed straight from the file, with no
// cache involved.
std::unique_ptr<ImageSignature> Computed(const fs::path& file, int N, int F) {
  auto out = std::make_unique<ImageSignature>();
  ComputeFileSignature(file, SignatureParameters(N, F), *out);
  return out;
}

// Compares the whole objects with memcmp, not their scores: a taken signature passes only when
// every byte, unused ones included, is the one the computation writes.
bool SameBytes(const ImageSignature& a, const ImageSignature& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A cache in a temporary folder that stores files however fresh, and keeps
// what it would say on stderr.
struct CacheWorld {
  TempDir dir;
  // The cache file sits in a subfolder that does not exist before the first opening.
  fs::path file = dir / "cache" / "signatures.sqlite";
  // Lines the cache would have printed, collected through the Warn hook that Reopen installs.
  std::vector<std::string> warnings;
  // Declared last so it is destroyed first, while warnings, which its Warn hook writes to, still
  // exists.
  std::shared_ptr<SignatureCache> cache;

  // An empty Settle makes the pictures the tests have just written count as settled; pass
  // CacheOptions{} to get the default.
  explicit CacheWorld(CacheOptions options = {.Settle = {}}) { Reopen(std::move(options)); }

  void Reopen(CacheOptions options = {.Settle = {}}) {
    // Drops the old cache first, so two caches never hold the same file at once.
    cache.reset();
    // Set on every opening, whatever options the caller gave, so no test's warnings go to stderr.
    options.Warn = [this](const std::string& line) { warnings.push_back(line); };
    cache = SignatureCache::Open(file, std::move(options));
    // Open gives null when it cannot use the file, as the last test shows.
    if (!cache) throw std::runtime_error("the cache did not open");
  }

  // The signature through a fresh reader, and whether it was taken.
  std::unique_ptr<ImageSignature> Sign(const fs::path& picture, int N, int F, bool* taken) {
    auto out = std::make_unique<ImageSignature>();
    // Taken only grows; a rise across this one lookup means it took an entry.
    const std::int64_t before = cache->Taken();
    // The reader lives only for this statement, so each lookup starts with a reader of its own.
    FileSignature(cache->NewReader().get(), picture, SignatureParameters(N, F), *out);
    if (taken) *taken = cache->Taken() > before;
    return out;
  }

  // Runs SQL on the file itself, as another program would.
  void Poke(const std::string& sql) const {
    sqlite3* db = nullptr;
    // Opening the file as a second connection, so the change meets the cache only through the
    // file.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // On failure the test prints SQLite's error text.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // The first column of the first row; -1 when the statement fails or gives no row.
  std::int64_t Query(const std::string& sql) const {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
  }
};

// Whole days since the Unix epoch, by integer division of the seconds by 86400: the unit the tests
// below stamp entries' used column with and compare it in.
std::int64_t Today() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() /
         86400;
}

TEST(SignatureCache, TakenSignaturesAreTheComputedOnesBitForBit) {
  CacheWorld w;
  using test::JpegKind;
  const struct {
    const char* name;
    int width, height;
    JpegKind kind;
  } pictures[] = {
      {"colour", 64, 48, JpegKind::Color},
      {"grayscale", 37, 23, JpegKind::Grayscale},
      {"progressive", 50, 50, JpegKind::Progressive},
      {"cmyk", 20, 20, JpegKind::Cmyk},
      {"one pixel", 1, 1, JpegKind::Color},
  };
  // Point and direction counts from the smallest, one and one, up to 500 and 360.
  const struct { int N, F; } settings[] = {{1, 1}, {50, 50}, {333, 7}, {500, 360}};
  for (const auto& p : pictures) {
    const fs::path file = test::WriteJpeg(w.dir / (std::string(p.name) + ".jpg"), p.width, p.height,
                                          test::PhotoLike(p.width, p.height, 3), {.kind = p.kind});
    for (const auto& s : settings) {
      SCOPED_TRACE(std::string(p.name) + " N=" + std::to_string(s.N) + " F=" + std::to_string(s.F));
      const auto expected = Computed(file, s.N, s.F);
      // Starts true, so the next check shows that Sign set it to false.
      bool taken = true;
      EXPECT_TRUE(SameBytes(*w.Sign(file, s.N, s.F, &taken), *expected)) << "computed";
      EXPECT_FALSE(taken);
      // Writes the queued entry, so the second lookup can take it.
      w.cache->Flush();
      EXPECT_TRUE(SameBytes(*w.Sign(file, s.N, s.F, &taken), *expected)) << "taken";
      EXPECT_TRUE(taken);
    }
  }
  // Five pictures under four settings each: 20 entries, so the counts are part of what an entry is
  // stored under.
  EXPECT_EQ(w.cache->Measure().Entries, 5 * 4);
  EXPECT_TRUE(w.warnings.empty());
}

// A change to the stored entry, as another program could make.
std::function<void(CacheWorld&, const fs::path&)> Poking(std::string sql) {
  // Captures the statement by value, since the lambda outlives the argument.
  return [sql](CacheWorld& w, const fs::path&) { w.Poke(sql); };
}

// After each change the entry is not taken; the signature is the file's as
// it is now, and it replaces the entry, which the next lookup takes.
TEST(SignatureCache, AnythingElseIsComputedAgainAndReplacesTheEntry) {
  const struct {
    const char* name;
    std::function<void(CacheWorld&, const fs::path&)> change = nullptr;
    // By default the same counts as the first lookup, so only the change can make it miss.
    int N = 500, F = 50;          // of the second lookup
    const char* other = nullptr;  // the second lookup is of this name instead
    // Two where the second lookup is under another key, so the first entry stays beside the new
    // one.
    int entries = 1;              // afterwards
  } cases[] = {
      {.name = "content changed in place, size and modification time restored",
       .change = [](CacheWorld&, const fs::path& f) { test::AlterPictureInPlace(f); }},
      {.name = "replaced by another file of the same size and modification time",
       .change = [](CacheWorld&, const fs::path& f) { test::ReplaceByAlteredCopy(f); }},
      {.name = "another point count", .N = 499, .entries = 2},
      {.name = "another direction count", .F = 51, .entries = 2},
      {.name = "the same file under another name",
       .change = [](CacheWorld& w,
                    const fs::path& f) { fs::create_hard_link(f, w.dir / "other.jpg"); },
       .other = "other.jpg",
       .entries = 2},
      {.name = "stored under another computation version",
       .change = Poking("UPDATE signatures SET version = version + 1")},
      {.name = "another device", .change = Poking("UPDATE signatures SET device = device + 1")},
      {.name = "another inode", .change = Poking("UPDATE signatures SET inode = inode + 1")},
      {.name = "another size", .change = Poking("UPDATE signatures SET size = size - 1")},
      {.name = "a modification time one nanosecond off",
       .change = Poking("UPDATE signatures SET mtime_ns = mtime_ns - 1")},
      {.name = "a change time one nanosecond off",
       .change = Poking("UPDATE signatures SET ctime_ns = ctime_ns - 1")},
      {.name = "samples of another count",
       .change = Poking("UPDATE signatures SET samples = x'0102'")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder and cache for each case, so no case sees another's entry.
    CacheWorld w;
    const fs::path file = test::WriteJpeg(w.dir / "a.jpg", 60, 40, test::PhotoLike(60, 40, 1));
    // The first lookup, under 500 and 50, stores the entry each case then changes.
    w.Sign(file, 500, 50, nullptr);
    w.cache->Flush();
    w.cache.reset();  // the change comes from outside, between two starts
    if (c.change) c.change(w, file);
    // Reopened with no settling, so the second lookup's result is stored at once.
    w.Reopen();

    // For the hard link, same device and inode but another path: a miss shows the path is part of
    // the key.
    const fs::path now = c.other ? w.dir / c.other : file;
    bool taken = true;
    // Computed from the file as it is after the change, so a stale entry would fail the
    // comparison.
    const auto expected = Computed(now, c.N, c.F);
    EXPECT_TRUE(SameBytes(*w.Sign(now, c.N, c.F, &taken), *expected));
    EXPECT_FALSE(taken);
    w.cache->Flush();
    EXPECT_TRUE(SameBytes(*w.Sign(now, c.N, c.F, &taken), *expected));
    EXPECT_TRUE(taken) << "the entry was replaced";
    EXPECT_EQ(w.cache->Measure().Entries, c.entries);
  }
}

// A file that cannot be opened or decoded fails with the very error it gives
// without the cache, and leaves nothing behind.
TEST(SignatureCache, FilesThatFailAreNeverStored) {
  CacheWorld w;
  const fs::path good = test::WriteJpeg(w.dir / "good.jpg", 30, 20, test::PhotoLike(30, 20, 2));
  const struct {
    const char* name;
    std::function<fs::path()> make;
  } cases[] = {
      {"not a JPEG",
       [&] {
         // Writes a valid picture, then overwrites it with two bytes; the comma expression yields
         // the path.
         return test::WriteJpeg(w.dir / "x.jpg", 8, 8, test::Uniform({})),
                test::WriteBytes(w.dir / "x.jpg", {'n', 'o'}), w.dir / "x.jpg";
       }},
      {"a damaged header",
       [&] {
         // The start-of-image marker and the start of an application segment, cut off inside its
         // length.
         test::WriteBytes(w.dir / "d.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00});
         return w.dir / "d.jpg";
       }},
      {"a folder", [&] { return fs::create_directory(w.dir / "f.jpg"), w.dir / "f.jpg"; }},
      {"a FIFO", [&] { return ::mkfifo((w.dir / "p.jpg").c_str(), 0600), w.dir / "p.jpg"; }},
      {"missing", [&] { return w.dir / "missing.jpg"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.make();
    // The error the plain computation gives; an empty text means it did not fail and the case
    // proves nothing.
    std::string without;
    try {
      Computed(file, 500, 50);
    } catch (const std::exception& e) {
      without = e.what();
    }
    ASSERT_FALSE(without.empty());
    // The second attempt, after a Flush, must meet the same error, so the first left no entry a
    // lookup could take.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        w.Sign(file, 500, 50, nullptr);
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), without);
      }
      w.cache->Flush();
    }
  }
  EXPECT_EQ(w.cache->Measure().Entries, 0);
  // After the failures the cache still stores a good file.
  w.Sign(good, 500, 50, nullptr);
  w.cache->Flush();
  EXPECT_EQ(w.cache->Measure().Entries, 1);
}

// A file changed just now could change again within the same tick of the
// file system's clock, with every time as it was: it is not stored yet.
TEST(SignatureCache, FreshlyChangedFilesAreStoredOnlyLater) {
  // Default options: the file written just now is looked up but not stored.
  CacheWorld w(CacheOptions{});
  const fs::path file = test::WriteJpeg(w.dir / "new.jpg", 30, 20, test::PhotoLike(30, 20, 2));
  w.Sign(file, 500, 50, nullptr);
  w.cache->Flush();
  EXPECT_EQ(w.cache->Measure().Entries, 0);
  // With no settling the same file, unchanged, is stored.
  w.Reopen(CacheOptions{.Settle = {}});
  w.Sign(file, 500, 50, nullptr);
  w.cache->Flush();
  EXPECT_EQ(w.cache->Measure().Entries, 1);
}

// The file stays under its bound: the least recently stored or used entries
// make room for new ones.
TEST(SignatureCache, TheFileStaysUnderItsBound) {
  // 256 KiB, the bound on the file's size.
  constexpr std::int64_t kBound = 256 * 1024;
  CacheWorld w(CacheOptions{.MaxBytes = kBound, .Settle = {}});
  const fs::path first = test::WriteJpeg(w.dir / "0.jpg", 30, 20, test::PhotoLike(30, 20, 2));
  std::vector<fs::path> names = {first};
  for (int k = 1; k < 400; ++k) {
    names.push_back(w.dir / (std::to_string(k) + ".jpg"));
    // Hard links: one picture under 400 paths, so each lookup is a separate entry.
    fs::create_hard_link(first, names.back());
  }
  for (size_t k = 0; k < names.size(); ++k) {
    w.Sign(names[k], 500, 50, nullptr);
    // Flushes every 40 lookups, so entries reach the file in batches and the bound is checked as
    // they come.
    if (k % 40 == 39) w.cache->Flush();
  }
  w.cache->Flush();
  const SignatureCache::Figures figures = w.cache->Measure();
  EXPECT_LE(figures.Bytes, kBound);
  // Some entries went to keep the bound, but more than one batch's worth stayed.
  EXPECT_LT(figures.Entries, 400);
  EXPECT_GT(figures.Entries, 40);
  bool taken = false;
  w.Sign(names.back(), 500, 50, &taken);
  EXPECT_TRUE(taken) << "the newest entry stays";
  // The first name's entry, stored earliest and not used since, was dropped.
  w.Sign(names.front(), 500, 50, &taken);
  EXPECT_FALSE(taken) << "the oldest entry went";
  w.cache.reset();
  // Checked after closing: the write-ahead log is gone and the file itself stays under the bound.
  EXPECT_LE(static_cast<std::int64_t>(fs::file_size(w.file)), kBound);
  EXPECT_FALSE(fs::exists(fs::path(w.file.string() + "-wal")));
  EXPECT_TRUE(w.warnings.empty()) << testing::PrintToString(w.warnings);
}

TEST(SignatureCache, EntriesUnusedForLongAreDroppedAndUseRenewsTheirStamp) {
  CacheWorld w;
  std::vector<fs::path> files;
  for (const char* name : {"old", "older", "oldest"}) {
    files.push_back(
        test::WriteJpeg(w.dir / (std::string(name) + ".jpg"), 30, 20, test::PhotoLike(30, 20, 5)));
    w.Sign(files.back(), 50, 50, nullptr);
  }
  w.cache.reset();
  const std::int64_t today = Today();
  const auto stamp = [&](const fs::path& f, std::int64_t day) {
    // The path column is a BLOB, so the text is cast to match it.
    w.Poke("UPDATE signatures SET used = " + std::to_string(day) + " WHERE path = CAST('" +
           f.string() + "' AS BLOB)");
  };
  // Three and 180 days old stay; 181 days old is dropped at the next opening.
  stamp(files[0], today - 3);
  stamp(files[1], today - 180);
  stamp(files[2], today - 181);
  w.Reopen();
  w.cache->Flush();  // waits for the tidying at opening
  EXPECT_EQ(w.cache->Measure().Entries, 2);
  bool taken = false;
  // A hit renews the entry's stamp to today, which the maximum below shows.
  w.Sign(files[0], 50, 50, &taken);
  EXPECT_TRUE(taken);
  w.cache->Flush();
  // The entry 180 days old was neither dropped nor used, so it keeps its stamp.
  EXPECT_EQ(w.Query("SELECT min(used) FROM signatures"), today - 180);
  EXPECT_EQ(w.Query("SELECT max(used) FROM signatures"), today);
}

// Closing while the opening's tidying is still at work on a cache left
// unused for long stops the tidying but writes every entry that was queued;
// the next opening tidies the rest.
TEST(SignatureCache, ClosingWhileTidyingStillWritesWhatIsQueued) {
  CacheWorld w;
  const fs::path kept = test::WriteJpeg(w.dir / "kept.jpg", 30, 20, test::PhotoLike(30, 20, 6));
  w.Sign(kept, 50, 50, nullptr);
  w.cache.reset();
  // Five thousand entries nobody has used for more than a year.
  w.Poke(
      "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 5000) "
      "INSERT INTO signatures SELECT path || CAST(k.i AS BLOB), n, f, version, device, "
      "inode + k.i, size, mtime_ns, ctime_ns, used - 400, samples FROM signatures, k");
  w.Reopen();
  const fs::path fresh = test::WriteJpeg(w.dir / "fresh.jpg", 30, 20, test::PhotoLike(30, 20, 7));
  // Opened anew, the cache is tidying; this entry waits in the queue behind that work.
  w.Sign(fresh, 50, 50, nullptr);  // queued behind the tidying
  w.cache.reset();

  // The second opening finds the queued entry, and its tidying drops the 5000 old ones once Flush
  // waits for it.
  w.Reopen();
  for (const fs::path& file : {fresh, kept}) {
    bool taken = false;
    w.Sign(file, 50, 50, &taken);
    EXPECT_TRUE(taken) << file;
  }
  w.cache->Flush();
  EXPECT_EQ(w.cache->Measure().Entries, 2);
  EXPECT_TRUE(w.warnings.empty()) << testing::PrintToString(w.warnings);
}

TEST(SignatureCache, DefaultFileFollowsTheEnvironment) {
  // The variables are saved and put back afterwards, so other tests see the environment as it was.
  const auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const std::optional<std::string> xdg = saved("XDG_CACHE_HOME");
  const std::optional<std::string> home = saved("HOME");
  const auto set = [](const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  };
  const struct {
    const char* xdg;
    const char* home;
    const char* file;
  } cases[] = {
      {"/x/cache", "/home/u", "/x/cache/velmora/signatures.sqlite"},
      {nullptr, "/home/u", "/home/u/.cache/velmora/signatures.sqlite"},
      {"", "/home/u", "/home/u/.cache/velmora/signatures.sqlite"},
      {"relative/cache", "/home/u", "/home/u/.cache/velmora/signatures.sqlite"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    set("XDG_CACHE_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(SignatureCache::DefaultFile().string(), c.file)
        << (c.xdg ? c.xdg : "(unset)") << ", " << (c.home ? c.home : "(unset)");
  }
  set("XDG_CACHE_HOME", xdg ? xdg->c_str() : nullptr);
  set("HOME", home ? home->c_str() : nullptr);
}

// A cache that another program has just laid out and still writes: turning
// on the write-ahead log is refused at once while it holds its lock, and the
// opening tries again until that lock is gone.
TEST(SignatureCache, OpeningWaitsForAnotherProgramsWrite) {
  CacheWorld w;
  w.cache.reset();
  // Back to the rollback journal, so the opening has to turn the write-ahead log on again.
  w.Poke("PRAGMA journal_mode = DELETE");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(w.file.c_str(), &other), SQLITE_OK);
  // Its commit waits while the opening reads, as a real program's does;
  // without it a commit that meets a read fails and the lock stays for good.
  sqlite3_busy_timeout(other, 5000);
  // Holds the write lock until the thread commits after 200 ms.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread writer([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  });
  // The opening must neither throw nor warn while it waits for that commit.
  EXPECT_NO_THROW(w.Reopen());
  writer.join();
  sqlite3_close(other);
  EXPECT_TRUE(w.warnings.empty()) << testing::PrintToString(w.warnings);
  // The opening did turn the write-ahead log on once the lock was gone.
  EXPECT_EQ(w.Query("SELECT count(*) FROM pragma_journal_mode WHERE journal_mode = 'wal'"), 1);
}

TEST(SignatureCache, ACacheThatCannotBeUsedSaysSoInOneLineOnStderr) {
  const TempDir dir;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "signatures.sqlite").c_str(), &other), SQLITE_OK);
  // A valid SQLite file with a table of another program.
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE notes(text)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  testing::internal::CaptureStderr();
  // Opened without a Warn hook, so the one line goes to stderr.
  EXPECT_EQ(SignatureCache::Open(dir / "signatures.sqlite"), nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "velmora: not using the signature cache " + (dir / "signatures.sqlite").string() +
                      ": it is not a signature cache of Velmora\n");
}

}  // namespace
}  // namespace velmora
