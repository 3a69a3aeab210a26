#pragma once
// The service's SQLite database: a pool of connections in WAL mode, one writer at a time,
// cached prepared statements, and the schema migrations.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sqlite/database.hpp"

namespace trovek::service {

// A cached statement in use; resets it when done, so that no half-read statement keeps an
// old snapshot open on the connection.
class Query {
 public:
  explicit Query(sqlite::Statement& statement) : statement_(&statement) {}
  ~Query() {
    if (statement_ != nullptr) statement_->reset();
  }
  Query(Query&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Query& operator=(Query&&) = delete;

  sqlite::Statement* operator->() const { return statement_; }
  sqlite::Statement& operator*() const { return *statement_; }

 private:
  sqlite::Statement* statement_;
};

// One pooled connection with its prepared statements, kept for the connection's life.
class Connection {
 public:
  explicit Connection(const std::string& path);

  // The cached statement for this SQL text. The text must be a string literal (its address
  // is the cache key); one text runs once at a time on a connection.
  Query sql(const char* text);
  sqlite::Database& db() { return db_; }

 private:
  sqlite::Database db_;
  std::unordered_map<const char*, sqlite::Statement> statements_;
};

class Store {
 public:
  // Opens (creating when missing) the database file and brings its schema up to date.
  explicit Store(std::string path, std::size_t pool_size = 4);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs `work(Connection&)` inside a read transaction (one consistent snapshot).
  template <class Work>
  auto read(Work&& work) {
    Lease lease(*this);
    sqlite::Transaction tx(lease.connection->db(), sqlite::Transaction::Mode::Deferred);
    auto result = work(*lease.connection);
    tx.commit();
    return result;
  }

  // Runs `work(Connection&)` as the only writer, inside one transaction: committed when it
  // returns, rolled back when it throws.
  template <class Work>
  auto write(Work&& work) {
    return write(std::forward<Work>(work), [] {});
  }

  // The same, then `after_commit()` once committed while still the only writer, so that
  // what it does follows the order of the commits.
  template <class Work, class After>
  auto write(Work&& work, After&& after_commit) {
    Lease lease(*this);
    std::lock_guard writer(write_mutex_);
    sqlite::Transaction tx(lease.connection->db(), sqlite::Transaction::Mode::Immediate);
    if constexpr (std::is_void_v<decltype(work(*lease.connection))>) {
      work(*lease.connection);
      tx.commit();
      after_commit();
    } else {
      auto result = work(*lease.connection);
      tx.commit();
      after_commit();
      return result;
    }
  }

  const std::string& path() const { return path_; }

 private:
  struct Lease {
    explicit Lease(Store& store);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Store& store;
    std::unique_ptr<Connection> connection;
  };

  std::string path_;
  std::size_t pool_size_;
  std::size_t opened_ = 0;
  std::mutex pool_mutex_;
  std::condition_variable pool_ready_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::mutex write_mutex_;

  // Copies the write-ahead log into the database on its own thread, so that no request waits
  // for a checkpoint and its disk sync while holding the write lock.
  void checkpoint_loop();
  std::mutex checkpoint_mutex_;
  std::condition_variable checkpoint_wake_;
  bool stopping_ = false;
  std::thread checkpointer_;
};

// Applies every migration the database has not seen yet (PRAGMA user_version counts them).
void migrate(sqlite::Database& db);
// The same up to schema `version` only, as an earlier release left its databases.
void migrate(sqlite::Database& db, std::size_t version);

}  // namespace trovek::service
