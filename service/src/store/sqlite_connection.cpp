#include "store/sqlite_connection.hpp"

#include <chrono>

namespace trovek::service {

namespace {

// A busy database is the one failure a request may retry; the rest stay SQLite's own.
template <class Call>
auto busy_is_retryable(Call&& call) {
  try {
    return call();
  } catch (const sqlite::Error& e) {
    if (e.code() == SQLITE_BUSY || e.code() == SQLITE_LOCKED) throw StoreBusy(e.what());
    throw;
  }
}

class SqliteStatement : public Statement {
 public:
  SqliteStatement(sqlite::Database& db, const char* text) : statement_(db.prepare(text)) {}

  Statement& bind_null(int index) override {
    statement_.bind_null(index);
    return *this;
  }
  Statement& bind(int index, std::int64_t value) override {
    statement_.bind(index, value);
    return *this;
  }
  Statement& bind(int index, std::string_view text) override {
    statement_.bind(index, text);
    return *this;
  }
  int parameter_count() const override { return statement_.parameter_count(); }

  StepResult step() override {
    return busy_is_retryable([&] {
      return statement_.step() == sqlite::StepResult::Row ? StepResult::Row : StepResult::Done;
    });
  }
  void reset() override { statement_.reset(); }

  bool is_null(int index) const override { return statement_.is_null(index); }
  std::int64_t column_int64(int index) const override { return statement_.column_int64(index); }
  std::string column_text(int index) const override { return statement_.column_text(index); }

 private:
  sqlite::Statement statement_;
};

}  // namespace

std::string sqlite_file(const std::string& database) {
  constexpr std::string_view scheme = "sqlite:";
  if (database.rfind(scheme, 0) != 0) return database;
  std::string path = database.substr(scheme.size());
  // sqlite:///var/lib/trovek.db and sqlite:/var/lib/trovek.db name the same file.
  if (path.rfind("//", 0) == 0) path.erase(0, 2);
  return path;
}

SqliteConnection::SqliteConnection(const std::string& path)
    : Connection(Dialect::sqlite), db_(path) {
  // Checkpoints run on their own thread (see SqliteCheckpointer).
  db_.exec(
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=NORMAL;"
      "PRAGMA wal_autocheckpoint=0;"
      "PRAGMA foreign_keys=ON;");
  sqlite::register_unhex_if_missing(db_.handle());
}

void SqliteConnection::begin(Access access) {
  // A writer takes the write lock up front, so that no read inside it has to upgrade.
  busy_is_retryable([&] { db_.exec(access == Access::write ? "BEGIN IMMEDIATE" : "BEGIN"); });
}

void SqliteConnection::rollback() noexcept {
  // SQLite may already have rolled back on its own after certain errors: then this does nothing.
  sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

std::unique_ptr<Statement> SqliteConnection::prepare(const char* text) {
  return std::make_unique<SqliteStatement>(db_, text);
}

SqliteCheckpointer::SqliteCheckpointer(const std::string& path)
    : path_(path), thread_([this] { loop(); }) {}

SqliteCheckpointer::~SqliteCheckpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void SqliteCheckpointer::loop() {
  sqlite::Database db(path_);
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; })) {
    lock.unlock();
    // PASSIVE copies what it can without waiting for readers or writers; a later pass
    // finishes the rest, and the log starts over once all of it was copied.
    sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
  }
}

}  // namespace trovek::service
