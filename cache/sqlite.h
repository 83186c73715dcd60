#pragma once
// A thin owner of SQLite connections and statements: every failure becomes
// an exception carrying SQLite's result code and message, and nothing stays
// open or half-done on any path.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::sqlite {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message);
  int Code() const { return code_; }  // the extended result code
  int Primary() const { return code_ & 0xff; }
  // Another connection holds what is needed: trying again later may work.
  bool Busy() const;
  // The file is no database, or its pages contradict each other.
  bool Damaged() const;

 private:
  int code_;
};

class Connection {
 public:
  Connection() = default;
  // `flags` as for sqlite3_open_v2; waits up to `busyMs` for other
  // connections' locks.
  Connection(const std::filesystem::path& file, int flags, int busyMs);
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* Handle() const { return db_; }
  void Exec(const std::string& sql);
  // The first column of the first row (0 or "" when there is none).
  std::int64_t Number(const std::string& sql);
  std::string Text(const std::string& sql);
  bool ReadOnly() const;
  void SetBusyWait(int busyMs);
  // Whether closing the last connection folds the write-ahead log into the
  // file and deletes it (SQLite's default), or leaves both as they are.
  void CheckpointOnClose(bool on);
  // Gives back the memory of cached pages and of small allocations held for
  // reuse: for a connection that stays open while it has nothing to do.
  void Slim() noexcept;
  [[noreturn]] void Fail(int code) const;

 private:
  void Close() noexcept;
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  Statement(Connection& db, const char* sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;

  explicit operator bool() const { return stmt_ != nullptr; }
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::span<const std::uint8_t> blob);
  // True while a row is ready; false once the statement is done.
  bool Step();
  // Ready to run again; ends any read the statement still holds open.
  void Reset() noexcept;
  std::int64_t Number(int column) const;
  std::span<const std::uint8_t> Blob(int column) const;

 private:
  Connection* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN IMMEDIATE until Commit(); rolled back when left without one.
class Transaction {
 public:
  explicit Transaction(Connection& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Connection& db_;
  bool open_ = true;
};

}  // namespace velmora::sqlite
