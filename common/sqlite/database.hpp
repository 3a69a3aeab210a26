#pragma once
// A thin RAII layer over libsqlite3: one Database per connection, prepared Statements with
// 1-based binds and 0-based column reads, a Transaction guard, and Error carrying SQLite's text.

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trovek::sqlite {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message);
  // The primary result code (SQLITE_BUSY, SQLITE_CONSTRAINT, ...).
  int code() const noexcept { return code_; }

 private:
  int code_;
};

enum class ColumnType { Integer, Float, Text, Blob, Null };

enum class StepResult { Row, Done };

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds take 1-based parameter indexes; text and blobs are copied by SQLite.
  Statement& bind_null(int index);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
  // Index of a named parameter (":name", "@name", "$name"), 0 when absent.
  int parameter_index(const char* name) const;
  int parameter_count() const;

  StepResult step();
  // Rewinds for another run and clears the bindings.
  void reset();

  // Column reads take 0-based indexes and are valid after step() returned Row.
  int column_count() const;
  std::string column_name(int index) const;
  ColumnType column_type(int index) const;
  bool is_null(int index) const { return column_type(index) == ColumnType::Null; }
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;
  std::vector<std::uint8_t> column_blob(int index) const;

  sqlite3_stmt* handle() const noexcept { return stmt_; }

 private:
  void check_bind(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  // Opens (creating when missing) a database file; ":memory:" gives a private in-memory one.
  explicit Database(const std::string& path, int busy_timeout_ms = 5000);
  ~Database();
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one or more statements that return no rows of interest.
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  sqlite3* handle() const noexcept { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Rolls back on destruction unless commit() ran. begin_immediate takes the write lock up front,
// which avoids SQLITE_BUSY upgrades from read to write inside the transaction.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate };
  explicit Transaction(Database& db, Mode mode = Mode::Immediate);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

// SQLite before 3.41 has no unhex(X); registers an equivalent scalar function on this
// connection when the library lacks one. Returns whether it registered it.
bool register_unhex_if_missing(sqlite3* db);

}  // namespace trovek::sqlite
