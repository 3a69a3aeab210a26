#include "store/store.hpp"

namespace trovek::service {

Connection::Connection(const std::string& path) : db_(path) {
  db_.exec(
      "PRAGMA journal_mode=WAL;"
      "PRAGMA synchronous=NORMAL;"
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
