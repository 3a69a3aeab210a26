#pragma once
// Note edit leases of instances that share a PostgreSQL database. Each hub keeps the channels
// of its own pages; the `note_leases` table names the page, and the instance, holding each
// leased note, so that a claim through any instance sees it. A row changes hands only when the
// note is free, already this instance's or this page's, or its instance is gone. An instance
// counts as running while its listening connection holds the instance's advisory lock, which
// PostgreSQL lets go when that connection or the whole process dies, so a killed instance's
// leases are free at once. Changes of holder and release requests reach the other instances'
// hubs as live messages.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "live/edit_leases.hpp"
#include "live/lease_directory.hpp"

namespace trovek::service {

class PostgresConnection;

class SharedLeases : public LeaseDirectory, public EditLeases {
 public:
  SharedLeases(std::string database_url, std::int32_t instance);
  ~SharedLeases() override;
  SharedLeases(const SharedLeases&) = delete;
  SharedLeases& operator=(const SharedLeases&) = delete;

  std::optional<std::string> take(const std::string& account_id, const std::string& note_id,
                                  const std::string& origin) override;
  void drop(const std::string& account_id, const std::string& note_id) override;
  void ask_release(const std::string& account_id, const std::string& note_id) override;
  std::optional<std::string> held_by(const std::string& account_id,
                                     const std::string& note_id) override;
  std::optional<std::string> holder(Connection& c, const std::string& account_id,
                                    const std::string& note_id) const override;

  // Takes the advisory lock that marks `instance` as running, on the connection that keeps
  // it; false when another connection holds it.
  static bool mark_running(PostgresConnection& c, std::int32_t instance);
  // Forgets the leases of instances that stopped.
  static void forget_stopped(Connection& c);

 private:
  // Runs `work` in a transaction on this instance's own connection (opened again when lost):
  // the hub asks under its lock, so it must not wait for the request threads' pool.
  template <class Work>
  auto in_transaction(Work&& work);

  const std::string url_;
  const std::int32_t instance_;
  std::mutex mutex_;
  std::unique_ptr<PostgresConnection> connection_;
};

}  // namespace trovek::service
