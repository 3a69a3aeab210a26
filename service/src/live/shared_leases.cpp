/*
 * Keeps note edit leases in the note_leases table of a shared PostgreSQL database, each call
 * running in its own write transaction on one connection this object owns, serialized by `mutex_`.
 * When `take` wins a note it sends a "token" live message naming the new holder through
 * `SharedAnnouncer::notify` in the same transaction, so other instances hear of the change only
 * once it commits. `drop` deletes this instance's row and announces no holder, and `ask_release`
 * only sends a "release" message. Lookups and cleanup treat rows of instances that
 * `instance_running` reports stopped as free, which rests on the advisory lock `mark_running`
 * takes.
 */
#include "live/shared_leases.hpp"

#include <nlohmann/json.hpp>

#include "live/shared_announcer.hpp"
#include "store/postgres_connection.hpp"

namespace trovek::service {

namespace {

// The first key of the advisory lock that marks an instance as running, the second being its
// number; `instance_running()` in the schema looks for it.
constexpr const char* mark_running_sql = "SELECT pg_try_advisory_lock(7311, (?1)::integer)";

// The body every lease message shares; `notify` adds the sending instance, and `take` and `drop`
// add "holder".
nlohmann::json lease_message(const std::string& account_id, const std::string& note_id,
                             const char* what) {
  return {{"account", account_id}, {"note", note_id}, {"lease", what}};
}

}  // namespace

SharedLeases::SharedLeases(std::string database_url, std::int32_t instance)
    : url_(std::move(database_url)), instance_(instance) {}

SharedLeases::~SharedLeases() = default;

template <class Work>
auto SharedLeases::in_transaction(Work&& work) {
  // One connection serves every call, so calls run one after another.
  std::lock_guard lock(mutex_);
  // A connection lost in an earlier call is replaced here, so one failure does not break every
  // later call.
  if (connection_ && connection_->broken()) connection_.reset();
  if (!connection_) connection_ = std::make_unique<PostgresConnection>(url_);
  PostgresConnection& c = *connection_;
  c.begin(Connection::Access::write);
  try {
    // `work` must return a value, since `result` is returned; `drop` and `ask_release` return 0
    // for that reason.
    auto result = work(c);
    c.commit();
    return result;
  } catch (...) {
    // Rolling back discards the transaction's notifications along with its changes, and leaves the
    // connection outside a transaction for the next call.
    c.rollback();
    throw;
  }
}

std::optional<std::string> SharedLeases::take(const std::string& account_id,
                                              const std::string& note_id,
                                              const std::string& origin) {
  return in_transaction([&](Connection& c) -> std::optional<std::string> {
    // A conflicting row is locked even when it stays as it is, so the holder read next is the
    // one that kept it.
    auto q = c.sql(
        "INSERT INTO note_leases AS l (account_id, note_id, origin, instance)"
        " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (account_id, note_id) DO UPDATE"
        " SET origin = EXCLUDED.origin, instance = EXCLUDED.instance"
        " WHERE l.instance = EXCLUDED.instance OR l.origin = EXCLUDED.origin"
        " OR NOT instance_running(l.instance) RETURNING 1");
    q->bind(1, account_id).bind(2, note_id).bind(3, origin).bind(4, std::int64_t{instance_});
    // A returned row means the note was inserted or taken over, so the caller holds it and nothing
    // is returned.
    if (q->step() == StepResult::Row) {
      auto message = lease_message(account_id, note_id, "token");
      message["holder"] = origin;
      SharedAnnouncer::notify(c, message, instance_);
      return std::nullopt;
    }
    // No row means the update's condition failed. For example, if running instance 5 holds the
    // note for origin "a" and instance 9 asks for origin "b", this reads and returns "a".
    auto kept = c.sql("SELECT origin FROM note_leases WHERE account_id = ?1 AND note_id = ?2");
    kept->bind(1, account_id).bind(2, note_id);
    kept->step();
    return kept->column_text(0);
  });
}

void SharedLeases::drop(const std::string& account_id, const std::string& note_id) {
  in_transaction([&](Connection& c) {
    auto q = c.sql(
        "DELETE FROM note_leases WHERE account_id = ?1 AND note_id = ?2 AND instance = ?3"
        " RETURNING 1");
    q->bind(1, account_id).bind(2, note_id).bind(3, std::int64_t{instance_});
    // Taken over meanwhile by another instance, which told everyone.
    if (q->step() != StepResult::Row) return 0;
    auto message = lease_message(account_id, note_id, "token");
    message["holder"] = nullptr;
    SharedAnnouncer::notify(c, message, instance_);
    return 0;
  });
}

void SharedLeases::ask_release(const std::string& account_id, const std::string& note_id) {
  in_transaction([&](Connection& c) {
    SharedAnnouncer::notify(c, lease_message(account_id, note_id, "release"), instance_);
    return 0;
  });
}

std::optional<std::string> SharedLeases::held_by(const std::string& account_id,
                                                 const std::string& note_id) {
  // Reuses `holder` in a transaction of its own, for callers that have no connection.
  return in_transaction([&](Connection& c) { return holder(c, account_id, note_id); });
}

std::optional<std::string> SharedLeases::holder(Connection& c, const std::string& account_id,
                                                const std::string& note_id) const {
  auto q = c.sql(
      "SELECT origin FROM note_leases"
      " WHERE account_id = ?1 AND note_id = ?2 AND instance_running(instance)");
  q->bind(1, account_id).bind(2, note_id);
  // A row whose instance stopped counts as no holder.
  if (q->step() != StepResult::Row) return std::nullopt;
  return q->column_text(0);
}

bool SharedLeases::mark_running(PostgresConnection& c, std::int32_t instance) {
  auto q = c.sql(mark_running_sql);
  q->bind(1, std::int64_t{instance});
  q->step();
  // True only when the lock is granted. It stays held by the session of `c` until that session
  // ends.
  return q->column_int64(0) == 1;
}

void SharedLeases::forget_stopped(Connection& c) {
  // Runs in the caller's transaction on `c`, not on this object's connection.
  c.exec("DELETE FROM note_leases WHERE NOT instance_running(instance)");
}

}  // namespace trovek::service
