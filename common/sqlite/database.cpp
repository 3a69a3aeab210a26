/*
 * Wraps SQLite handles in move-only owners that throw Error on failure. Database opens a
 * connection with extended result codes and a busy timeout, and prepare hands its raw handle to a
 * Statement, which binds, steps and reads columns. Transaction runs BEGIN on construction and
 * ROLLBACK on destruction unless commit ran first. Error keeps only the primary code, so callers
 * compare against SQLITE_BUSY, SQLITE_CONSTRAINT and the like.
 */
#include "sqlite/database.hpp"

#include <utility>

namespace trovek::sqlite {

namespace {

// Uses the connection's latest message when there is a connection, else SQLite's generic text for
// the code.
[[noreturn]] void fail(sqlite3* db, int rc) {
  throw Error(rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace

// Extended codes are switched on by the Database constructor, so only the low byte is kept:
// SQLITE_CONSTRAINT_UNIQUE (2067) becomes SQLITE_CONSTRAINT (19).
Error::Error(int code, const std::string& message)
    : std::runtime_error(message), code_(code & 0xff) {}

// ---- Statement ----

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
  if (rc != SQLITE_OK) fail(db, rc);
  // An empty or whitespace-only string compiles to no statement; prepare then returns SQLITE_OK
  // with a null handle, which is rejected here.
  if (stmt_ == nullptr) throw Error(SQLITE_MISUSE, "empty statement");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The moved-from object keeps db_ but gets a null stmt_, and sqlite3_finalize on null does
// nothing.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // Finalizes its own statement before taking the other's, so the old handle is not leaked.
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

void Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) fail(db_, rc);
}

Statement& Statement::bind_null(int index) {
  check_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // A default string_view has a null data pointer, which SQLite would store as NULL.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after this call; the
  // explicit length keeps embedded NULs.
  check_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  // A null data pointer would bind NULL; an empty blob must stay an empty blob.
  static const std::uint8_t empty = 0;
  const void* data = bytes.empty() ? &empty : bytes.data();
  check_bind(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT));
  return *this;
}

int Statement::parameter_index(const char* name) const {
  return sqlite3_bind_parameter_index(stmt_, name);
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

// The message is copied before sqlite3_reset, so the text thrown describes the failed step.
StepResult Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return StepResult::Row;
  if (rc == SQLITE_DONE) return StepResult::Done;
  // Leave the statement reusable after a failed run (a constraint, a busy database).
  std::string message = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw Error(rc, message);
}

// sqlite3_reset alone keeps the bindings; sqlite3_clear_bindings then sets every parameter back to
// NULL.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? name : std::string();
}

ColumnType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Float;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::column_text(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  if (text == nullptr) return {};
  // The length is read after the text, so it matches the text form of the value and keeps embedded
  // NULs; a NULL column reads as an empty string.
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

std::vector<std::uint8_t> Statement::column_blob(int index) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  // SQLite gives a null pointer for both NULL and zero-length blobs, so both come back as an empty
  // vector; column_type tells them apart.
  if (data == nullptr) return {};
  return {data, data + sqlite3_column_bytes(stmt_, index)};
}

// ---- Database ----

Database::Database(const std::string& path, int busy_timeout_ms) {
  // NOMUTEX leaves the connection unserialized, so one Database must be used by one thread at a
  // time; URI allows "file:" names.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, and that handle still needs
    // closing; closing null does nothing.
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error(rc, message + " (" + path + ")");
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busy_timeout_ms);
}

// sqlite3_close_v2 defers the close while statements are still unfinalized, rather than failing.
Database::~Database() { sqlite3_close_v2(db_); }

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

void Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string.
  std::string text(sql);
  char* message = nullptr;
  // Runs each statement in the text in order and stops at the first error.
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string what = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    throw Error(rc, what);
  }
}

Statement Database::prepare(std::string_view sql) { return Statement(db_, sql); }

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// ---- Transaction ----

Transaction::Transaction(Database& db, Mode mode) : db_(db) {
  // Immediate takes the write lock now; deferred BEGIN waits until the first write.
  db_.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!open_) return;
  // Rolling back cannot be reported from a destructor; SQLite may already have rolled back
  // on its own after certain errors, which makes this a harmless no-op.
  sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// If COMMIT throws, open_ stays true, so the destructor still tries a rollback.
void Transaction::commit() {
  db_.exec("COMMIT");
  open_ = false;
}

}  // namespace trovek::sqlite
