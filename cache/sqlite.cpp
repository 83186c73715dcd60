/*
 * Wraps the SQLite C API in owning classes. A Connection opens a file with extended result codes
 * and a busy wait. Statements prepared on it report every failure through the connection's Fail,
 * which throws an Error holding the code and SQLite's latest message. A Transaction brackets work
 * with BEGIN IMMEDIATE and rolls back unless Commit succeeded.
 */
#include "cache/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace velmora::sqlite {

Error::Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

bool Error::Busy() const {
  // Primary masks off the extended bits, so SQLITE_BUSY_SNAPSHOT (517) reads as 517 & 0xff = 5,
  // SQLITE_BUSY, and counts as busy too.
  return Primary() == SQLITE_BUSY || Primary() == SQLITE_LOCKED;
}

bool Error::Damaged() const {
  return Primary() == SQLITE_CORRUPT || Primary() == SQLITE_NOTADB;
}

Connection::Connection(const std::filesystem::path& file, int flags, int busyMs) {
  // With this flag every later result code is extended, which is why Error keeps both Code and
  // Primary.
  const int rc = sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_EXRESCODE, nullptr);
  if (rc != SQLITE_OK) {
    // A handle comes back even on failure, with the message in it.
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    Close();
    throw Error(rc, message);
  }
  // A lock held by another connection longer than busyMs then surfaces as an SQLITE_BUSY Error.
  SetBusyWait(busyMs);
}

Connection::~Connection() {
  Close();
}

// The moved-from connection is left null, so its destructor's Close does nothing.
Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void Connection::Close() noexcept {
  // Statements are owned by Statement objects, which go first.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::Fail(int code) const {
  throw Error(code, sqlite3_errmsg(db_));
}

void Connection::Exec(const std::string& sql) {
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
}

std::int64_t Connection::Number(const std::string& sql) {
  Statement statement(*this, sql.c_str());
  // Both "no row" and a NULL value give 0.
  return statement.Step() ? statement.Number(0) : 0;
}

std::string Connection::Text(const std::string& sql) {
  Statement statement(*this, sql.c_str());
  if (!statement.Step()) return {};
  // Read as a blob, so a NULL or empty value gives "".
  const std::span<const std::uint8_t> bytes = statement.Blob(0);
  return std::string(bytes.begin(), bytes.end());
}

bool Connection::ReadOnly() const {
  // sqlite3_db_readonly returns -1 for an unknown schema name, so only an exact 1 counts as
  // read-only.
  return sqlite3_db_readonly(db_, "main") == 1;
}

void Connection::SetBusyWait(int busyMs) {
  sqlite3_busy_timeout(db_, busyMs);
}

void Connection::CheckpointOnClose(bool on) {
  // The SQLite option is a negation: on = true sets NO_CKPT_ON_CLOSE to 0.
  const int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on ? 0 : 1, nullptr);
  if (rc != SQLITE_OK) Fail(rc);
}

void Connection::Slim() noexcept {
  sqlite3_db_release_memory(db_);
}

Statement::Statement(Connection& db, const char* sql) : db_(&db) {
  const int rc =
      sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    // The handle is cleared so the destructor finalizes nothing; Fail reads the message from the
    // connection before throwing.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    db.Fail(rc);
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_->Fail(rc);
  return *this;
}

Statement& Statement::Bind(int index, std::span<const std::uint8_t> blob) {
  // Copied only when the statement runs after the caller's bytes are gone,
  // which never happens here: binding and stepping come together.
  const int rc = sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_STATIC);
  if (rc != SQLITE_OK) db_->Fail(rc);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Fail never returns, so no value is needed here.
  db_->Fail(rc);
}

void Statement::Reset() noexcept {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  // Clearing bindings leaves unbound parameters NULL on the next run, so a pointer from an earlier
  // blob Bind is never read again.
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::Number(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::span<const std::uint8_t> Statement::Blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  if (!data || size <= 0) return {};
  return {data, static_cast<std::size_t>(size)};
}

Transaction::Transaction(Connection& db) : db_(db) {
  // IMMEDIATE takes the write lock at once, so a busy database fails here rather than at the first
  // write.
  db_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  // After a successful Commit nothing is left to undo.
  if (!open_) return;
  // After a failed statement SQLite may already have rolled back itself.
  if (!sqlite3_get_autocommit(db_.Handle())) {
    sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

void Transaction::Commit() {
  db_.Exec("COMMIT");
  // Cleared only after COMMIT succeeds: if it throws, the destructor still rolls back.
  open_ = false;
}

}  // namespace velmora::sqlite
