#pragma once
// Live events of instances that share a PostgreSQL database: each write's events are sent with
// NOTIFY inside its transaction, and every instance LISTENs and hands what arrives to its own
// hub. PostgreSQL delivers notifications in commit order, so an account's events reach every
// socket in the order its writes committed, whichever instance made them. A write is answered
// once its events reached this instance's own sockets, as with one instance alone. The same
// channel carries the note lease messages of the instances' hubs (see SharedLeases).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "live/announcer.hpp"
#include "live/lease_directory.hpp"

namespace trovek::service {

class PostgresConnection;

class SharedAnnouncer : public Announcer {
 public:
  // Listens on the database at `database_url` and passes what arrives to `local`, and the
  // lease messages of other instances to `leases`.
  SharedAnnouncer(std::string database_url, Announcer& local, LeaseEvents& leases);
  ~SharedAnnouncer() override;
  SharedAnnouncer(const SharedAnnouncer&) = delete;
  SharedAnnouncer& operator=(const SharedAnnouncer&) = delete;

  void committing(Connection& c, const std::string& account_id,
                  const std::vector<nlohmann::json>& events) override;
  // The events come back through the database, in commit order: this waits until those of
  // the write just committed on this thread have reached this instance's sockets.
  void publish(const std::string&, const std::vector<nlohmann::json>&) override;

  // This instance's number, unique among the running instances.
  std::int32_t instance() const { return instance_; }

  // Sends `message` from `instance` to every instance once the transaction of `c` commits.
  static void notify(Connection& c, nlohmann::json message, std::int32_t instance);

  // Forgets the bodies of notifications too large to travel inline, once every listener had
  // ample time to read them.
  static void forget_old_messages(Connection& c, std::int64_t now_ms);

 private:
  void listen(std::unique_ptr<PostgresConnection> connection);
  void deliver(PostgresConnection& c, std::string message);

  const std::string url_;
  Announcer& local_;
  LeaseEvents& leases_;
  std::int32_t instance_ = 0;  // tells this instance's messages from the others'
  std::atomic<std::uint64_t> sent_ = 0;
  std::mutex delivered_mutex_;
  std::condition_variable delivered_ready_;
  std::set<std::uint64_t> delivered_;  // this instance's messages handed to the hub
  int wake_[2] = {-1, -1};             // a pipe that stops the listener
  std::thread listener_;
};

}  // namespace trovek::service
