#pragma once
// The service's database: SQLite in one file (the default), or PostgreSQL shared by several
// service instances. A bounded pool of connections, each with its cached prepared statements,
// transactions for reads and writes, and the schema migrations.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/statement.hpp"

namespace trovek::service {

enum class Dialect { sqlite, postgresql };

// One statement's text in each dialect, for the few statements that cannot be written once.
struct DialectSql {
  const char* sqlite;
  const char* postgresql;
};

// The database is busy with other writers: the same request may succeed when tried again.
class StoreBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The database cannot be reached (down, restarting, the network gone). The pool drops the
// connection, and the next request opens a new one.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Connection {
 public:
  enum class Access { read, write };

  explicit Connection(Dialect dialect) : dialect_(dialect) {}
  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Dialect dialect() const { return dialect_; }

  // The cached statement for this SQL text, written with ?1, ?2… parameters. The text must be
  // a string literal (its address is the cache key); one text runs once at a time.
  Query sql(const char* text);
  Query sql(const DialectSql& text) {
    return sql(dialect_ == Dialect::sqlite ? text.sqlite : text.postgresql);
  }

  // Rows changed by the last statement that ran.
  virtual std::int64_t changes() const = 0;
  // Runs statements that return nothing (schema changes).
  virtual void exec(std::string_view script) = 0;

  // A read sees one consistent snapshot; a write may change rows.
  virtual void begin(Access access) = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;
  // Holds back every other writer of this account (in any service instance) until this
  // transaction ends.
  virtual void lock_account(const std::string& account) = 0;
  // Whether the connection was lost and must not be used again.
  virtual bool broken() const { return false; }

 protected:
  virtual std::unique_ptr<Statement> prepare(const char* text) = 0;

 private:
  Dialect dialect_;
  std::unordered_map<const char*, std::unique_ptr<Statement>> statements_;
};

class Store {
 public:
  // Opens the database (a file path or `sqlite:` URL, or a `postgresql://` URL), creating a
  // SQLite file when missing, and brings its schema up to date. At most `pool_size`
  // connections are open at once.
  explicit Store(const std::string& database, std::size_t pool_size = 4);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  Dialect dialect() const { return dialect_; }

  // Runs `work(Connection&)` inside a read transaction (one consistent snapshot).
  template <class Work>
  auto read(Work&& work) {
    Lease lease(*this);
    Transaction tx(*lease.connection, Connection::Access::read);
    auto result = work(*lease.connection);
    tx.commit();
    return result;
  }

  // Runs `work(Connection&)` inside one write transaction: committed when it returns, rolled
  // back when it throws. For writes of no account in particular.
  template <class Work>
  auto write(Work&& work) {
    return write_in_order({}, std::forward<Work>(work), [] {});
  }

  // A write of one account's records: the account's writes run one at a time, across every
  // instance on the database, so what they read stays true until they commit and their
  // change-feed positions follow their commit order. `after_commit()` runs once committed,
  // before the account's next write, so that what it does follows the order of the commits.
  template <class Work>
  auto write_account(const std::string& account, Work&& work) {
    return write_in_order(account, std::forward<Work>(work), [] {});
  }
  template <class Work, class After>
  auto write_account(const std::string& account, Work&& work, After&& after_commit) {
    return write_in_order(account, std::forward<Work>(work), std::forward<After>(after_commit));
  }

 private:
  class Lease {
   public:
    explicit Lease(Store& store);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    std::unique_ptr<Connection> connection;

   private:
    Store& store_;
  };

  class Transaction {
   public:
    Transaction(Connection& connection, Connection::Access access) : connection_(connection) {
      connection_.begin(access);
    }
    ~Transaction() {
      if (open_) connection_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
      open_ = false;
      connection_.commit();
    }

   private:
    Connection& connection_;
    bool open_ = true;
  };

  // SQLite has one writer at a time for the whole file; elsewhere writers of one account are
  // kept in order here (within this process) and by the database (across processes).
  std::mutex& writer_mutex(const std::string& account);

  template <class Work, class After>
  auto write_in_order(const std::string& account, Work&& work, After&& after_commit) {
    Lease lease(*this);
    std::lock_guard writer(writer_mutex(account));
    Connection& c = *lease.connection;
    Transaction tx(c, Connection::Access::write);
    if (!account.empty()) c.lock_account(account);
    if constexpr (std::is_void_v<decltype(work(c))>) {
      work(c);
      tx.commit();
      after_commit();
    } else {
      auto result = work(c);
      tx.commit();
      after_commit();
      return result;
    }
  }

  std::unique_ptr<Connection> open() const;

  Dialect dialect_;
  std::string location_;  // the SQLite file, or the PostgreSQL connection URL
  std::size_t pool_size_;
  std::size_t opened_ = 0;
  std::mutex pool_mutex_;
  std::condition_variable pool_ready_;
  std::vector<std::unique_ptr<Connection>> idle_;
  // Writers of accounts whose names hash alike share a mutex; SQLite uses only the first.
  std::vector<std::mutex> writer_mutexes_;
  // Work the backend does beside the requests (SQLite's checkpoints).
  std::shared_ptr<void> background_;
};

// Whether the text names a PostgreSQL database rather than a SQLite file.
bool is_postgresql_url(std::string_view database);

// Applies every migration the database has not seen yet.
void migrate(Connection& c);

}  // namespace trovek::service
