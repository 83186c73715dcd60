#pragma once
// Signatures kept between runs in an SQLite database, so that a run over
// files it has met before takes their signatures instead of decoding them.
//
// An entry belongs to a path (its bytes), N and F, and is taken only when
// the file read now is the very file it was computed from: the same device,
// inode, size, modification and change times in nanoseconds, and the same
// computation version (the signature code's revision and the JPEG library).
// Anything else is computed again and replaces the entry. An entry holds the
// 3N sample bytes alone; means and deviations follow from them exactly
// (FinishSignature), so a taken signature equals a computed one bit for bit.
//
// Threads: every thread that computes signatures reads through a reader of
// its own (its own connection; the write-ahead log lets readers run beside
// the writer). New entries go to a queue that a writer thread commits in
// batches, so nothing that computes signatures ever waits on a write. Any
// failure of the database leaves the cache aside for the rest of the
// program, with one line on stderr; signatures are then simply computed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cache/sqlite.h"
#include "engine/jpeg/jpeg_decoder.h"
#include "engine/sample_layout.h"
#include "engine/signature.h"

namespace velmora {

struct CacheOptions {
  // The size bound: entries no run has used for MaxAgeDays days are dropped
  // when the cache opens, and the least recently used ones make room
  // whenever the file would grow past MaxBytes.
  std::int64_t MaxBytes = std::int64_t{1} << 30;
  int MaxAgeDays = 180;
  // A file changed less than this before it was read is not stored: a
  // second change within the file system's time granularity (two seconds on
  // FAT) could leave every time as it was.
  std::chrono::nanoseconds Settle = std::chrono::seconds(3);
  // Takes the one line said when the cache is left aside; stderr when empty.
  std::function<void(const std::string&)> Warn = nullptr;
};

class CacheReader;

class SignatureCache : public std::enable_shared_from_this<SignatureCache> {
 public:
  // The layout of the file. A file of a later layout is never changed.
  static constexpr int kFormat = 1;

  // $XDG_CACHE_HOME/velmora/signatures.sqlite, or ~/.cache/velmora/... when
  // the variable is unset; empty when no home folder is known either.
  static std::filesystem::path DefaultFile();

  // Opens the cache at `file`, creating it and its folder as needed.
  // nullptr, after the one line, when it cannot be used.
  static std::shared_ptr<SignatureCache> Open(const std::filesystem::path& file,
                                              CacheOptions options = {});

  // Commits what is still queued.
  ~SignatureCache();
  SignatureCache(const SignatureCache&) = delete;
  SignatureCache& operator=(const SignatureCache&) = delete;

  // A reader for one thread at a time.
  std::unique_ptr<CacheReader> NewReader();

  // Waits until the tidying at opening is done and everything queued so far
  // is committed or dropped.
  void Flush();
  // Signatures taken from the cache since it was opened.
  std::int64_t Taken() const { return taken_.load(std::memory_order_relaxed); }
  // False once the cache is left aside.
  bool Usable() const { return !aside_.load(std::memory_order_relaxed); }
  const std::filesystem::path& File() const { return file_; }

  struct Figures {
    std::int64_t Entries = 0;
    std::int64_t Bytes = 0;  // pages in use, the log folded in
  };
  Figures Measure();

 private:
  friend class CacheReader;

  struct Entry {
    std::string path;
    int n = 0;
    int f = 0;
    FileStamp stamp;
    std::vector<std::uint8_t> samples;
  };

  SignatureCache(std::filesystem::path file, CacheOptions options);
  static std::shared_ptr<SignatureCache> TryOpen(const std::filesystem::path& file,
                                                 const CacheOptions& options, std::string& damage);
  void Prepare();
  void WriteLoop();
  void Tidy();
  void GiveBackPages();
  void WriteBatch(const std::vector<Entry>& entries, const std::vector<std::int64_t>& touched);
  bool MakeRoom(std::int64_t needed);
  void Store(Entry entry);
  void Touch(std::int64_t row);
  void LeaveAside(const std::string& reason);
  void LeaveAside(const sqlite::Error& error, const char* doing);
  bool Settled(const FileStamp& stamp) const;

  const std::filesystem::path file_;
  const CacheOptions options_;
  const std::int64_t version_;  // of the computation, see SignatureComputationVersion
  const std::int64_t today_;    // days since 1970, for the last-used stamps

  std::atomic<bool> aside_{false};
  std::atomic<bool> damaged_{false};  // found so while in use: moved aside at the end
  std::atomic<bool> warned_{false};
  std::atomic<std::int64_t> taken_{0};

  // The writer's connection and statements, used by the writer thread alone
  // once it runs.
  sqlite::Connection db_;
  sqlite::Statement upsert_;
  sqlite::Statement touch_;
  std::int64_t pageSize_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;     // work queued, a flush asked for, or closing
  std::condition_variable written_;  // a batch is through
  std::vector<Entry> entries_;
  std::vector<std::int64_t> touched_;
  // Pieces of work handed to the writer (the tidying, then each entry and
  // each use), and how many of them are committed or dropped.
  std::uint64_t queued_ = 1;
  std::uint64_t through_ = 0;
  int flushes_ = 0;  // Flush() calls waiting
  // Set once the cache is closing; read by the writer between tidying steps
  // without the mutex.
  std::atomic<bool> closing_{false};
  std::thread writer_;
};

class CacheReader {
 public:
  ~CacheReader();
  CacheReader(const CacheReader&) = delete;
  CacheReader& operator=(const CacheReader&) = delete;

  // The cache only stores: the signature worker asks it first, computes on
  // a miss and hands the result back (FileSignature in search/run_workers.h).

  // Whether a file's stamp tells every version of it apart on the file
  // system it lies on; a file whose stamp cannot is never kept.
  static bool CanKeep(int fd);
  // This very file's signature (its stamp as it was opened) when the cache
  // holds it for these parameters: `out` is filled in.
  bool Find(const std::filesystem::path& path, const SignatureParameters& params,
            const FileStamp& stamp, ImageSignature& out);
  // Whether a signature computed from now on from a file with this stamp may
  // be kept: a later change to the file gets a stamp of its own.
  bool Settled(const FileStamp& stamp) const;
  // Queues `signature`, computed from the file with `stamp`, for storing.
  void Keep(const std::filesystem::path& path, const SignatureParameters& params,
            const FileStamp& stamp, const ImageSignature& signature);

 private:
  friend class SignatureCache;
  explicit CacheReader(std::shared_ptr<SignatureCache> cache);
  void EndRead() noexcept;

  std::shared_ptr<SignatureCache> cache_;
  sqlite::Connection db_;
  sqlite::Statement find_;
  bool reading_ = false;  // a read transaction is open
  int lookups_ = 0;       // in it
};

}  // namespace velmora
