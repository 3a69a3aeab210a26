#pragma once
// The SQLite backend: one database file in WAL mode, one writer at a time.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "sqlite/database.hpp"
#include "store/store.hpp"

namespace trovek::service {

// The file a `sqlite:` URL or a plain path names.
std::string sqlite_file(const std::string& database);

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(const std::string& path);

  std::int64_t changes() const override { return db_.changes(); }
  void exec(std::string_view script) override { db_.exec(script); }
  void begin(Access access) override;
  void commit() override { db_.exec("COMMIT"); }
  void rollback() noexcept override;
  // Writes are one at a time already.
  void lock_account(const std::string&) override {}

  sqlite::Database& db() { return db_; }

 protected:
  std::unique_ptr<Statement> prepare(const char* text) override;

 private:
  sqlite::Database db_;
};

// Copies the write-ahead log into the database on its own thread, so that no request waits
// for a checkpoint and its disk sync while holding the write lock.
class SqliteCheckpointer {
 public:
  explicit SqliteCheckpointer(const std::string& path);
  ~SqliteCheckpointer();
  SqliteCheckpointer(const SqliteCheckpointer&) = delete;
  SqliteCheckpointer& operator=(const SqliteCheckpointer&) = delete;

 private:
  void loop();

  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Applies the SQLite migrations up to schema `version` only, as an earlier release left its
// databases.
void migrate(sqlite::Database& db, std::size_t version);
// All of them (PRAGMA user_version counts those applied).
void migrate(sqlite::Database& db);

}  // namespace trovek::service
