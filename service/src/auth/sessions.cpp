/*
 * Checks whether a session is open: first in an in-memory map, then in the database, where only
 * open sessions are remembered. ended moves a generation counter, so a database answer read before
 * an end is not remembered after it.
 */
#include "auth/sessions.hpp"

namespace trovek::service {

bool Sessions::open(const std::string& account_id, const std::string& session_id) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = open_.find(session_id);
    // A remembered session counts only for the account it was remembered with.
    if (it != open_.end()) return it->second == account_id;
    generation = generation_;
  }
  // The database is read outside the lock.
  bool is_open = store_.read([&](Connection& c) {
    auto q =
        c.sql("SELECT 1 FROM sessions WHERE id = ?1 AND account_id = ?2 AND revoked_at IS NULL");
    q->bind(1, session_id).bind(2, account_id);
    return q->step() == StepResult::Row;
  });
  if (is_open) {
    std::lock_guard lock(mutex_);
    if (generation == generation_) {
      // At the limit, the whole map is dropped rather than single entries.
      if (open_.size() >= remembered_limit) open_.clear();
      open_.emplace(session_id, account_id);
    }
  }
  return is_open;
}

void Sessions::ended(const std::string& account_id) {
  std::lock_guard lock(mutex_);
  ++generation_;
  std::erase_if(open_, [&](const auto& entry) { return entry.second == account_id; });
}

}  // namespace trovek::service
