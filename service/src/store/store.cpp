/*
 * Opens the backend the database string names, keeps a bounded pool of its connections and lends
 * them out one per read or write. The constructor opens and migrates a first connection, which
 * becomes the first idle one. Leases then reuse idle connections or open new ones up to
 * pool_size_, and hand them back when destroyed. Writers pick a mutex by account.
 */
#include "store/store.hpp"

#include <functional>

#include "store/postgres_connection.hpp"
#include "store/sqlite_connection.hpp"

namespace trovek::service {

namespace {

// Enough that accounts rarely share one, few enough to cost nothing.
constexpr std::size_t writer_stripes = 64;

}  // namespace

// A statement is prepared only the first time a literal's address is seen; later calls reuse it,
// and the returned Query resets it when dropped.
Query Connection::sql(const char* text) {
  auto it = statements_.find(text);
  if (it == statements_.end()) it = statements_.emplace(text, prepare(text)).first;
  return Query(*it->second);
}

bool is_postgresql_url(std::string_view database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

Store::Store(const std::string& database, std::size_t pool_size)
    : dialect_(is_postgresql_url(database) ? Dialect::postgresql : Dialect::sqlite),
      location_(dialect_ == Dialect::sqlite ? sqlite_file(database) : database),
      pool_size_(pool_size == 0 ? 1 : pool_size),
      writer_mutexes_(dialect_ == Dialect::sqlite ? 1 : writer_stripes) {
  // The first connection counts in opened_, so the pool never exceeds pool_size_; the checkpointer
  // starts only after migration.
  auto first = open();
  migrate(*first);
  idle_.push_back(std::move(first));
  opened_ = 1;
  if (dialect_ == Dialect::sqlite) background_ = std::make_shared<SqliteCheckpointer>(location_);
}

Store::~Store() = default;

std::unique_ptr<Connection> Store::open() const {
  if (dialect_ == Dialect::sqlite) return std::make_unique<SqliteConnection>(location_);
  return std::make_unique<PostgresConnection>(location_);
}

std::mutex& Store::writer_mutex(const std::string& account) {
  if (writer_mutexes_.size() == 1) return writer_mutexes_.front();
  // Two accounts whose hashes agree modulo 64 wait for each other even though their writes are
  // unrelated.
  return writer_mutexes_[std::hash<std::string>{}(account) % writer_mutexes_.size()];
}

Store::Lease::Lease(Store& owner) : store_(owner) {
  std::unique_lock lock(store_.pool_mutex_);
  store_.pool_ready_.wait(
      lock, [&] { return !store_.idle_.empty() || store_.opened_ < store_.pool_size_; });
  if (!store_.idle_.empty()) {
    connection = std::move(store_.idle_.back());
    store_.idle_.pop_back();
    return;
  }
  // The slot is claimed under the lock but the connection is opened outside it, so a slow open
  // does not block other leases; on failure the slot is given back and one waiter is woken.
  ++store_.opened_;
  lock.unlock();
  try {
    connection = store_.open();
  } catch (...) {
    lock.lock();
    --store_.opened_;
    store_.pool_ready_.notify_one();
    throw;
  }
}

Store::Lease::~Lease() {
  {
    std::lock_guard lock(store_.pool_mutex_);
    if (connection->broken()) {
      // Its place goes to a new connection, opened when next needed.
      --store_.opened_;
      connection.reset();
    } else {
      store_.idle_.push_back(std::move(connection));
    }
  }
  store_.pool_ready_.notify_one();
}

}  // namespace trovek::service
