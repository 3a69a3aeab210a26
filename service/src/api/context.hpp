#pragma once
// What every group of endpoints shares: the store, the stamp clock, the announcer and the edit
// leases of the live hub, file storage, the open sessions, the configuration and secrets; plus
// the caller check and the write envelope.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "auth/redirects.hpp"
#include "auth/sessions.hpp"
#include "config.hpp"
#include "http/message.hpp"
#include "live/announcer.hpp"
#include "live/edit_leases.hpp"
#include "secrets.hpp"
#include "storage/storage.hpp"
#include "store/feed.hpp"
#include "store/store.hpp"
#include "util/time.hpp"

namespace trovek::service {

using nlohmann::json;

struct Caller {
  std::string account_id;
  std::string email;
  std::int64_t expires = 0;  // when the token it came with ends (Unix seconds)
};

// One write transaction on behalf of a caller: every record it touches goes to the change
// log with the same stamp and origin, and its live events are published after the commit.
class Write {
 public:
  Write(Connection& connection, const std::string& account_id, const std::string& origin,
        std::int64_t at_ms)
      : c(connection), account(account_id), at(iso_time(at_ms)), origin_(origin), at_ms_(at_ms) {}

  void changed(const char* kind, const std::string& id) {
    record_change(c, account, kind, id, origin_, at_ms_);
  }
  void deleted(const char* kind, const std::string& id, const json& tombstone) {
    record_deletion(c, account, kind, id, tombstone, origin_, at_ms_);
  }
  // Queues a live event; it carries the origin of the change.
  void announce(json event) {
    event["origin"] = origin_.empty() ? json(nullptr) : json(origin_);
    events_.push_back(std::move(event));
  }
  std::vector<json> take_events() { return std::move(events_); }

  Connection& c;
  const std::string& account;
  const std::string at;  // this write's stamp, written as `updated_at`

 private:
  const std::string& origin_;
  std::int64_t at_ms_;
  std::vector<json> events_;
};

class ApiContext {
 public:
  ApiContext(Store& store_in, StampClock& clock_in, Announcer& announcer_in,
             const EditLeases& leases_in, Storage& storage_in, Sessions& sessions_in,
             const Config& config_in, const Secrets& secrets_in)
      : store(store_in),
        clock(clock_in),
        announcer(announcer_in),
        leases(leases_in),
        storage(storage_in),
        sessions(sessions_in),
        config(config_in),
        secrets(secrets_in),
        redirects(config_in.redirect_allow) {}

  // The verified claims of the request's bearer token, if it has a valid one of an open
  // session.
  std::optional<json> bearer_claims(const Request& request) const;
  // The account behind an access token, when the token is valid and its session open (allowed
  // or not).
  std::optional<Caller> token_caller(std::string_view token) const;
  // The account behind the request's bearer token: 401 without a valid token, 403 for an
  // account the allow-list leaves out.
  Caller authenticate(const Request& request) const;
  // Whether the allow-list lets this e-mail address in.
  bool allowed(const std::string& email) const;

  // Runs `work(Write&)` in one write transaction and publishes its events once committed,
  // in commit order.
  template <class Work>
  auto write(const Caller& caller, const std::string& origin, Work&& work) {
    std::vector<json> events;
    return store.write_account(
        caller.account_id,
        [&](Connection& c) {
          Write w(c, caller.account_id, origin, clock.next_ms());
          auto value = work(w);
          events = w.take_events();
          if (!events.empty()) announcer.committing(c, caller.account_id, events);
          return value;
        },
        [&] {
          if (!events.empty()) announcer.publish(caller.account_id, events);
        });
  }

  Store& store;
  StampClock& clock;
  Announcer& announcer;
  const EditLeases& leases;
  Storage& storage;
  Sessions& sessions;
  const Config& config;
  const Secrets& secrets;
  const RedirectAllowList redirects;

 private:
  std::optional<json> access_claims(std::string_view token) const;
};

}  // namespace trovek::service
