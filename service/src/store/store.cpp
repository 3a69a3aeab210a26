#include "store/store.hpp"

#include <chrono>

namespace trovek::service {

Connection::Connection(const std::string& path) : db_(path) {
  // Checkpoints run on the store's own thread (see Store::checkpoint_loop).
  db_.exec(
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=NORMAL;"
      "PRAGMA wal_autocheckpoint=0;"
      "PRAGMA foreign_keys=ON;");
  sqlite::register_unhex_if_missing(db_.handle());
}

Query Connection::sql(const char* text) {
  auto it = statements_.find(text);
  if (it == statements_.end()) it = statements_.emplace(text, db_.prepare(text)).first;
  return Query(it->second);
}

Store::Store(std::string path, std::size_t pool_size)
    : path_(std::move(path)), pool_size_(pool_size == 0 ? 1 : pool_size) {
  auto first = std::make_unique<Connection>(path_);
  migrate(first->db());
  idle_.push_back(std::move(first));
  opened_ = 1;
  checkpointer_ = std::thread([this] { checkpoint_loop(); });
}

Store::~Store() {
  {
    std::lock_guard lock(checkpoint_mutex_);
    stopping_ = true;
  }
  checkpoint_wake_.notify_all();
  checkpointer_.join();
}

void Store::checkpoint_loop() {
  sqlite::Database db(path_);
  std::unique_lock lock(checkpoint_mutex_);
  while (!checkpoint_wake_.wait_for(lock, std::chrono::milliseconds(200),
                                    [this] { return stopping_; })) {
    lock.unlock();
    // PASSIVE copies what it can without waiting for readers or writers; a later pass
    // finishes the rest, and the log starts over once all of it was copied.
    sqlite3_wal_checkpoint_v2(db.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
  }
}

Store::Lease::Lease(Store& owner) : store(owner) {
  std::unique_lock lock(store.pool_mutex_);
  if (store.idle_.empty() && store.opened_ < store.pool_size_) {
    ++store.opened_;
    lock.unlock();
    try {
      connection = std::make_unique<Connection>(store.path_);
    } catch (...) {
      lock.lock();
      --store.opened_;
      throw;
    }
    return;
  }
  store.pool_ready_.wait(lock, [&] { return !store.idle_.empty(); });
  connection = std::move(store.idle_.back());
  store.idle_.pop_back();
}

Store::Lease::~Lease() {
  {
    std::lock_guard lock(store.pool_mutex_);
    store.idle_.push_back(std::move(connection));
  }
  store.pool_ready_.notify_one();
}

}  // namespace trovek::service
