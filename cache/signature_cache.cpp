#include "cache/signature_cache.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/display_name.h"
#include "engine/file_reading.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// "VlmC" in the file's header: a database that says anything else is not ours.
constexpr std::int64_t kApplicationId = 0x566C6D43;
// Rows of about 1.6 KB (500 samples and the key) fill pages of this size
// with little left over.
constexpr int kPageSize = 8192;
// How long a connection waits for another's lock: at opening (on the
// caller's thread, before any window shows), in the writer thread, and in
// the readers, which must never hold up a signature for long.
constexpr int kOpenWaitMs = 1000;
constexpr auto kOpenRetryDelay = std::chrono::milliseconds(10);
constexpr int kWriterWaitMs = 5000;
constexpr int kReaderWaitMs = 10;
// Readers and the writer go through the entries mostly in list order, and
// the system keeps the file's pages: little of it needs to be held here.
constexpr int kReaderCacheKiB = 64;
constexpr int kWriterCacheKiB = 512;
// Lookups that share one read transaction at most.
constexpr int kLookupsPerRead = 256;
// Batches: a transaction once this many entries wait, or this long after the
// first one came; beyond kMaxQueued waiting entries new ones are dropped, so
// a stalled disk costs at most that much memory.
constexpr std::size_t kBatchEntries = 256;
constexpr auto kBatchDelay = std::chrono::milliseconds(200);
constexpr std::size_t kMaxQueued = 2048;
// Tidying deletes this many entries, and gives back this many pages (2 MiB),
// per transaction.
constexpr int kTidyStepRows = 512;
constexpr int kVacuumStepPages = 256;
// The log is cut back to this after it has been folded into the file.
constexpr std::int64_t kLogLimitBytes = 4 << 20;

constexpr char kSchema[] = R"(
  CREATE TABLE signatures(
    path BLOB NOT NULL,
    n INTEGER NOT NULL,
    f INTEGER NOT NULL,
    version INTEGER NOT NULL,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    ctime_ns INTEGER NOT NULL,
    used INTEGER NOT NULL,
    samples BLOB NOT NULL);
  CREATE UNIQUE INDEX signatures_key ON signatures(path, n, f);
  CREATE INDEX signatures_used ON signatures(used);
)";

constexpr char kFind[] =
    "SELECT rowid, version, device, inode, size, mtime_ns, ctime_ns, used, samples "
    "FROM signatures WHERE path = ?1 AND n = ?2 AND f = ?3";
constexpr char kUpsert[] =
    "INSERT INTO signatures(path, n, f, version, device, inode, size, mtime_ns, ctime_ns, used, "
    "samples) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
    "ON CONFLICT(path, n, f) DO UPDATE SET version = excluded.version, device = excluded.device, "
    "inode = excluded.inode, size = excluded.size, mtime_ns = excluded.mtime_ns, "
    "ctime_ns = excluded.ctime_ns, used = excluded.used, samples = excluded.samples";
constexpr char kTouch[] = "UPDATE signatures SET used = ?1 WHERE rowid = ?2 AND used < ?1";

// A cache that can be read but not used: not ours, of a later layout, read-only.
class Unusable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the first bytes of the file say, read before SQLite opens it: a
// database of another program or of a later layout is then never opened,
// and so never changed (closing the last connection to a database with a
// pending write-ahead log folds the log into it). Anything else, damage
// included, SQLite judges, under its locks: another program may be laying
// the file out just now.
void CheckHeader(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;  // none yet, or SQLite says why not
  std::uint8_t header[100];
  std::size_t got = 0;
  while (got < sizeof header) {
    const ssize_t n = ReadSome(fd, header + got, sizeof header - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0) return;
  const auto number = [&header](int at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(header[at]) << 24 |
                                     static_cast<std::uint32_t>(header[at + 1]) << 16 |
                                     static_cast<std::uint32_t>(header[at + 2]) << 8 |
                                     header[at + 3]);
  };
  const std::int32_t application = number(68), format = number(60);
  if (application == kApplicationId && format > SignatureCache::kFormat) {
    throw Unusable("it was made by a newer Velmora (format " + std::to_string(format) + ")");
  }
  if (application != 0 && application != kApplicationId) {
    throw Unusable("it is not a signature cache of Velmora");
  }
}

// Another process has the database open: SQLite's connections hold locks on
// the file and on its shared-memory index while they are open. Our own
// connections must be closed before (the system does not report a process's
// own locks, and closing any descriptor of a file drops them).
bool OpenElsewhere(const fs::path& file) {
  const auto locked = [](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // the whole file
    const bool held = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
  };
  return locked(file) || locked(fs::path(file) += "-shm");
}

// `file` with a suffix added to its name.
fs::path Suffixed(const fs::path& file, const char* suffix) {
  fs::path path = file;
  path += suffix;
  return path;
}

// Renames without replacing an existing file; false with errno.
bool RenameNew(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot refuse to replace: look first.
  if (::access(to.c_str(), F_OK) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Moves a damaged cache out of the way, next to it, under a name that says
// it is damaged and since when ("signatures.damaged-2025-03-01-142233.sqlite"),
// with its write-ahead log, so that a new cache can start in its place.
// The new path, or nothing with the reason in `why`.
std::optional<fs::path> MoveAside(const fs::path& file, std::string& why) {
  if (OpenElsewhere(file)) {
    why = "another program has it open";
    return std::nullopt;
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d-%H%M%S", &local);
  for (int n = 1; n < 100; ++n) {
    fs::path aside =
        file.parent_path() / (file.stem().string() + ".damaged-" + when +
                              (n > 1 ? "-" + std::to_string(n) : "") + file.extension().string());
    // The log first: a log left behind would be read into the new cache.
    bool logMoved = false;
    if (RenameNew(Suffixed(file, "-wal"), Suffixed(aside, "-wal"))) {
      logMoved = true;
    } else if (errno == EEXIST) {
      continue;
    } else if (errno != ENOENT) {
      why = "cannot move its log aside: " + ErrnoText(errno);
      return std::nullopt;
    }
    if (RenameNew(file, aside)) {
      ::unlink(Suffixed(file, "-shm").c_str());  // an index of the log, rebuilt from it
      ::unlink(Suffixed(file, "-journal").c_str());
      return aside;
    }
    const int error = errno;
    if (logMoved) ::rename(Suffixed(aside, "-wal").c_str(), Suffixed(file, "-wal").c_str());
    if (error != EEXIST) {
      why = "cannot move it aside: " + ErrnoText(error);
      return std::nullopt;
    }
  }
  why = "cannot move it aside: too many damaged caches beside it";
  return std::nullopt;
}

// File systems whose change time does not move when a file is rewritten:
// FAT and exFAT keep no change time (Linux gives the modification time), and
// a FUSE file system reports what its program chooses (the exFAT one, the
// modification time too). A file rewritten there in place, its size and
// modification time put back, would look unchanged.
bool ChangeTimeMovesOnRewrite(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
      return false;
    default:
      return true;
  }
}

void Say(const std::function<void(const std::string&)>& warn, const std::string& line) {
  if (warn) {
    warn(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void SayLeftAside(const std::function<void(const std::string&)>& warn, const fs::path& file,
                  const std::string& reason) {
  Say(warn, "velmora: not using the signature cache " + DisplayPath(file) + ": " + reason);
}

std::int64_t VersionNumber() {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (const char c : SignatureComputationVersion()) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return static_cast<std::int64_t>(hash);
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t Today() {
  return NowNs() / (std::int64_t{86400} * 1'000'000'000);
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs a statement that returns no rows and readies it for the next use.
void Execute(sqlite::Statement& statement) {
  try {
    statement.Step();
  } catch (...) {
    statement.Reset();
    throw;
  }
  statement.Reset();
}

}  // namespace

fs::path SignatureCache::DefaultFile() {
  fs::path base;
  // A relative XDG_CACHE_HOME is invalid and to be ignored.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else if (home && *home) {
    base = fs::path(home) / ".cache";
  } else {
    return {};
  }
  return base / "velmora" / "signatures.sqlite";
}

std::shared_ptr<SignatureCache> SignatureCache::Open(const fs::path& file, CacheOptions options) {
  const std::function<void(const std::string&)> warn = options.Warn;
  if (file.empty()) {
    SayLeftAside(warn, file, "no cache folder is known (neither XDG_CACHE_HOME nor HOME is set)");
    return nullptr;
  }
  if (file.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
      SayLeftAside(warn, file, "cannot create its folder: " + ec.message());
      return nullptr;
    }
  }
  // A damaged file is moved aside and a new cache started in its place, once.
  for (bool fresh = false;; fresh = true) {
    std::string damage;
    std::shared_ptr<SignatureCache> cache = TryOpen(file, options, damage);
    if (cache || damage.empty()) return cache;
    std::string why;
    const std::optional<fs::path> aside = fresh ? std::nullopt : MoveAside(file, why);
    if (!aside) {
      SayLeftAside(warn, file, damage + (why.empty() ? "" : " (" + why + ")"));
      return nullptr;
    }
    Say(warn, "velmora: the signature cache " + DisplayPath(file) + " was damaged (" + damage +
                  "); it is kept as " + DisplayPath(*aside) + " and a new one is started");
  }
}

// One attempt at opening the cache: the cache, or nullptr after the one
// line, or nullptr with `damage` set (and nothing said) when the file is
// damaged beyond use.
std::shared_ptr<SignatureCache> SignatureCache::TryOpen(const fs::path& file,
                                                        const CacheOptions& options,
                                                        std::string& damage) {
  const std::function<void(const std::string&)>& warn = options.Warn;
  std::shared_ptr<SignatureCache> cache(new SignatureCache(file, options));
  // SQLite answers "busy" at once, without waiting, where waiting could
  // deadlock: two programs that open a new cache together both turn on the
  // write-ahead log, and one of them is refused. Trying again settles it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenWaitMs);
  for (;;) {
    try {
      CheckHeader(file);
      cache->Prepare();
      break;
    } catch (const sqlite::Error& e) {
      if (e.Busy() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kOpenRetryDelay);
        continue;
      }
      if (e.Damaged()) {
        damage = e.what();
      } else {
        SayLeftAside(warn, file, std::string("cannot open it: ") + e.what());
      }
      return nullptr;
    } catch (const std::exception& e) {
      SayLeftAside(warn, file, e.what());
      return nullptr;
    }
  }
  try {
    cache->writer_ = std::thread([raw = cache.get()] { raw->WriteLoop(); });
  } catch (const std::system_error& e) {
    SayLeftAside(warn, file, std::string("no thread to write it: ") + e.what());
    return nullptr;
  }
  return cache;
}

SignatureCache::SignatureCache(fs::path file, CacheOptions options)
    : file_(std::move(file)),
      options_(std::move(options)),
      version_(VersionNumber()),
      today_(Today()) {}

SignatureCache::~SignatureCache() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  if (!damaged_.load()) return;
  // Found damaged while in use: moved aside once every connection of this
  // program is closed (the readers went before), so the next start begins
  // a new cache instead of meeting the damage again.
  upsert_ = {};
  touch_ = {};
  db_ = {};
  std::string why;
  if (const std::optional<fs::path> aside = MoveAside(file_, why)) {
    Say(options_.Warn, "velmora: the signature cache " + DisplayPath(file_) +
                           " was damaged; it is kept as " + DisplayPath(*aside) +
                           " and the next start begins a new one");
  }
}

void SignatureCache::Prepare() {
  db_ = sqlite::Connection(file_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           kOpenWaitMs);
  // Until the file is known to be ours, closing leaves it and any pending
  // log exactly as they are.
  db_.CheckpointOnClose(false);
  // The writer's connection lives as long as the program: no memory of its
  // own for small allocations, which would stay taken all that time.
  sqlite3_db_config(db_.Handle(), SQLITE_DBCONFIG_LOOKASIDE, nullptr, 0, 0);
  if (db_.ReadOnly()) throw Unusable("it is read-only");
  // Nothing is written before the file is known to be ours and of this
  // layout: a later program's cache stays exactly as it is.
  const auto isNew = [&] {
    return db_.Number("PRAGMA application_id") == 0 && db_.Number("PRAGMA user_version") == 0 &&
           db_.Number("SELECT count(*) FROM sqlite_schema") == 0;
  };
  if (isNew()) {
    db_.Exec("PRAGMA page_size = " + std::to_string(kPageSize));
    // Pages freed by dropped entries go back to the file system.
    db_.Exec("PRAGMA auto_vacuum = INCREMENTAL");
    sqlite::Transaction transaction(db_);
    if (isNew()) {  // another program may have laid it out meanwhile
      db_.Exec(kSchema);
      db_.Exec("PRAGMA application_id = " + std::to_string(kApplicationId));
      db_.Exec("PRAGMA user_version = " + std::to_string(kFormat));
    }
    transaction.Commit();
  }
  if (db_.Number("PRAGMA application_id") != kApplicationId) {
    throw Unusable("it is not a signature cache of Velmora");
  }
  const std::int64_t format = db_.Number("PRAGMA user_version");
  if (format > kFormat) {
    throw Unusable("it was made by a newer Velmora (format " + std::to_string(format) + ")");
  }
  if (format != kFormat) throw Unusable("its format " + std::to_string(format) + " is unknown");
  if (db_.Text("PRAGMA journal_mode = WAL") != "wal") {
    throw Unusable("its file system does not allow a write-ahead log");
  }
  db_.CheckpointOnClose(true);
  db_.Exec("PRAGMA synchronous = NORMAL");
  db_.Exec("PRAGMA cache_size = -" + std::to_string(kWriterCacheKiB));
  db_.Exec("PRAGMA journal_size_limit = " + std::to_string(kLogLimitBytes));
  pageSize_ = db_.Number("PRAGMA page_size");
  // The size bound as SQLite's own limit: a write past it fails as on a
  // full disk, and room is made (MakeRoom).
  db_.Exec("PRAGMA max_page_count = " +
           std::to_string(std::max<std::int64_t>(1, options_.MaxBytes / pageSize_)));
  upsert_ = sqlite::Statement(db_, kUpsert);
  touch_ = sqlite::Statement(db_, kTouch);
  db_.SetBusyWait(kWriterWaitMs);
}

std::unique_ptr<CacheReader> SignatureCache::NewReader() {
  return std::unique_ptr<CacheReader>(new CacheReader(shared_from_this()));
}

void SignatureCache::Flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queued_;
  if (through_ >= target) return;
  ++flushes_;
  wake_.notify_all();
  written_.wait(lock, [&] { return through_ >= target; });
  --flushes_;
}

SignatureCache::Figures SignatureCache::Measure() {
  Figures figures;
  try {
    sqlite::Connection db(file_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, kOpenWaitMs);
    figures.Entries = db.Number("SELECT count(*) FROM signatures");
    figures.Bytes = (db.Number("PRAGMA page_count") - db.Number("PRAGMA freelist_count")) *
                    db.Number("PRAGMA page_size");
  } catch (const sqlite::Error&) {
  }
  return figures;
}

void SignatureCache::Store(Entry entry) {
  if (!Usable()) return;
  {
    std::lock_guard lock(mutex_);
    if (closing_ || entries_.size() >= kMaxQueued) return;
    entries_.push_back(std::move(entry));
    ++queued_;
    // The writer waits for the first piece of work, then for a full batch
    // (or its delay): woken for each entry, it would cost a thread switch
    // per signature.
    if (entries_.size() + touched_.size() != 1 && entries_.size() != kBatchEntries) return;
  }
  wake_.notify_all();
}

void SignatureCache::Touch(std::int64_t row) {
  if (!Usable()) return;
  {
    std::lock_guard lock(mutex_);
    if (closing_ || touched_.size() >= kMaxQueued) return;
    touched_.push_back(row);
    ++queued_;
    if (entries_.size() + touched_.size() != 1) return;  // the writer knows already
  }
  wake_.notify_all();
}

void SignatureCache::WriteLoop() {
  Tidy();
  db_.Slim();
  std::unique_lock lock(mutex_);
  through_ = 1;
  written_.notify_all();
  for (;;) {
    wake_.wait(lock, [&] { return closing_ || !entries_.empty() || !touched_.empty(); });
    if (entries_.empty() && touched_.empty()) return;  // closing, all written
    // One transaction for many entries.
    wake_.wait_for(lock, kBatchDelay,
                   [&] { return closing_ || flushes_ > 0 || entries_.size() >= kBatchEntries; });
    std::vector<Entry> entries = std::exchange(entries_, {});
    std::vector<std::int64_t> touched = std::exchange(touched_, {});
    const std::uint64_t upTo = queued_;
    lock.unlock();
    if (Usable()) WriteBatch(entries, touched);
    db_.Slim();  // the writer idles most of the time
    entries.clear();
    touched.clear();
    lock.lock();
    through_ = upTo;
    written_.notify_all();
  }
}

// Once per program, in the writer thread: entries unused for too long go,
// and the file is brought under its bound if that was lowered. In small
// steps, each its own transaction: a cache left unused for months can hold
// hundreds of thousands of stale entries, and closing the program stops the
// tidying between two steps instead of waiting seconds for all of it (the
// next start goes on where it stopped).
void SignatureCache::Tidy() {
  try {
    sqlite::Statement old(db_,
                          "DELETE FROM signatures WHERE rowid IN "
                          "(SELECT rowid FROM signatures WHERE used < ?1 LIMIT ?2)");
    do {
      if (closing_.load()) return;
      old.Bind(1, today_ - options_.MaxAgeDays).Bind(2, kTidyStepRows);
      Execute(old);
    } while (sqlite3_changes(db_.Handle()) == kTidyStepRows);
    if (db_.Number("PRAGMA page_count") * pageSize_ > options_.MaxBytes) MakeRoom(0);
    GiveBackPages();
  } catch (const sqlite::Error& e) {
    // Busy: another program holds the file; its tidying is as good as ours.
    if (!e.Busy()) LeaveAside(e, "cannot write it");
  }
}

// Hands the free pages back to the file system, a few at a time.
void SignatureCache::GiveBackPages() {
  while (!closing_.load() && db_.Number("PRAGMA freelist_count") > 0) {
    db_.Exec("PRAGMA incremental_vacuum(" + std::to_string(kVacuumStepPages) + ")");
  }
}

void SignatureCache::WriteBatch(const std::vector<Entry>& entries,
                                const std::vector<std::int64_t>& touched) {
  for (bool roomMade = false;;) {
    try {
      sqlite::Transaction transaction(db_);
      for (const Entry& e : entries) {
        upsert_.Bind(1, Bytes(e.path))
            .Bind(2, e.n)
            .Bind(3, e.f)
            .Bind(4, version_)
            .Bind(5, static_cast<std::int64_t>(e.stamp.Device))
            .Bind(6, static_cast<std::int64_t>(e.stamp.Inode))
            .Bind(7, static_cast<std::int64_t>(e.stamp.Size))
            .Bind(8, e.stamp.ModifiedNs)
            .Bind(9, e.stamp.ChangedNs)
            .Bind(10, today_)
            .Bind(11, e.samples);
        Execute(upsert_);
      }
      for (const std::int64_t row : touched) {
        touch_.Bind(1, today_).Bind(2, row);
        Execute(touch_);
      }
      transaction.Commit();
      return;
    } catch (const sqlite::Error& e) {
      // Another program kept the file locked for seconds: these entries are
      // computed again by a later run.
      if (e.Busy()) return;
      if (e.Primary() == SQLITE_FULL && !roomMade) {
        try {
          std::int64_t needed = 0;
          for (const Entry& entry : entries) {
            needed += static_cast<std::int64_t>(entry.path.size() + entry.samples.size()) + 64;
          }
          roomMade = MakeRoom(needed);
          if (roomMade) continue;
        } catch (const sqlite::Error& again) {
          LeaveAside(again, "cannot write it");
          return;
        }
      }
      LeaveAside(e, "cannot write it");
      return;
    }
  }
}

// Drops the least recently used entries until the file holds at most three
// quarters of its bound, with room for `needed` bytes of new entries twice
// over (the index and half-filled pages), and gives the pages back. False
// when that cannot be had. Once the program closes, only what `needed`
// takes is dropped: the entries still queued are written, nothing more.
bool SignatureCache::MakeRoom(std::int64_t needed) {
  const bool closing = closing_.load();
  if (closing && needed == 0) return false;
  const std::int64_t target =
      closing ? options_.MaxBytes - 2 * needed
              : std::min(options_.MaxBytes / 4 * 3, options_.MaxBytes - 2 * needed);
  if (target <= 0) return false;
  const std::int64_t inUse =
      (db_.Number("PRAGMA page_count") - db_.Number("PRAGMA freelist_count")) * pageSize_;
  const std::int64_t entries = db_.Number("SELECT count(*) FROM signatures");
  if (entries == 0) return false;
  if (inUse > target) {
    std::int64_t drop = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(static_cast<double>(entries) *
                                     static_cast<double>(inUse - target) / inUse) +
               1);
    sqlite::Statement oldest(db_,
                             "DELETE FROM signatures WHERE rowid IN "
                             "(SELECT rowid FROM signatures ORDER BY used, rowid LIMIT ?1)");
    while (drop > 0) {
      const std::int64_t step = std::min<std::int64_t>(drop, kTidyStepRows);
      oldest.Bind(1, step);
      Execute(oldest);
      if (sqlite3_changes(db_.Handle()) < step) break;
      drop -= step;
      // Room for the queued entries is made whole; the rest of a tidy stops.
      if (needed == 0 && closing_.load()) return true;
    }
  }
  GiveBackPages();
  return true;
}

void SignatureCache::LeaveAside(const sqlite::Error& error, const char* doing) {
  if (error.Damaged()) damaged_.store(true);
  LeaveAside(doing + std::string(": ") + error.what());
}

void SignatureCache::LeaveAside(const std::string& reason) {
  aside_.store(true);
  if (!warned_.exchange(true)) SayLeftAside(options_.Warn, file_, reason);
}

bool SignatureCache::Settled(const FileStamp& stamp) const {
  return NowNs() - std::max(stamp.ModifiedNs, stamp.ChangedNs) >= options_.Settle.count();
}

CacheReader::CacheReader(std::shared_ptr<SignatureCache> cache) : cache_(std::move(cache)) {
  if (!cache_->Usable()) return;
  try {
    db_ = sqlite::Connection(cache_->file_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             kReaderWaitMs);
    db_.Exec("PRAGMA cache_size = -" + std::to_string(kReaderCacheKiB));
    find_ = sqlite::Statement(db_, kFind);
  } catch (const sqlite::Error& e) {
    find_ = {};
    db_ = {};
    // Busy: this reader goes without; the next run tries again.
    if (!e.Busy()) cache_->LeaveAside(e, "cannot read it");
  }
}

CacheReader::~CacheReader() {
  EndRead();
}

void CacheReader::EndRead() noexcept {
  if (!reading_) return;
  reading_ = false;
  try {
    db_.Exec("COMMIT");
  } catch (const sqlite::Error&) {
    // Nothing was written; the next read begins afresh.
  }
}

bool CacheReader::CanKeep(int fd) {
  return ChangeTimeMovesOnRewrite(fd);
}

bool CacheReader::Settled(const FileStamp& stamp) const {
  return cache_->Settled(stamp);
}

void CacheReader::Keep(const fs::path& path, const SignatureParameters& params,
                       const FileStamp& stamp, const ImageSignature& signature) {
  const int N = params.Points();
  const std::uint8_t* samples = &signature.Samples[0][0];
  cache_->Store({path.native(),
                 N,
                 params.Directions(),
                 stamp,
                 {samples, samples + 3 * static_cast<std::size_t>(N)}});
}

bool CacheReader::Find(const fs::path& path, const SignatureParameters& params,
                       const FileStamp& stamp, ImageSignature& out) {
  const int N = params.Points();
  if (!find_ || !cache_->Usable()) return false;
  try {
    if (!reading_) {
      db_.Exec("BEGIN");
      reading_ = true;
      lookups_ = 0;
    }
    find_.Bind(1, Bytes(path.native())).Bind(2, N).Bind(3, params.Directions());
    bool found = false;
    if (find_.Step()) {
      const std::span<const std::uint8_t> samples = find_.Blob(8);
      found = find_.Number(1) == cache_->version_ &&
              static_cast<std::uint64_t>(find_.Number(2)) == stamp.Device &&
              static_cast<std::uint64_t>(find_.Number(3)) == stamp.Inode &&
              static_cast<std::uint64_t>(find_.Number(4)) == stamp.Size &&
              find_.Number(5) == stamp.ModifiedNs && find_.Number(6) == stamp.ChangedNs &&
              samples.size() == 3 * static_cast<std::size_t>(N);
      if (found) {
        FinishSignature(reinterpret_cast<const std::uint8_t(*)[3]>(samples.data()), N, out);
        cache_->taken_.fetch_add(1, std::memory_order_relaxed);
        if (find_.Number(7) < cache_->today_) cache_->Touch(find_.Number(0));
      }
    }
    find_.Reset();
    // A run of hits shares one read, which costs locking the log each time.
    // A miss (a decode follows) or a long run ends it, so that the log can
    // be folded into the file.
    if (!found || ++lookups_ >= kLookupsPerRead) EndRead();
    return found;
  } catch (const sqlite::Error& e) {
    find_.Reset();
    EndRead();
    if (!e.Busy()) cache_->LeaveAside(e, "cannot read it");
    return false;
  }
}

}  // namespace velmora
