#include "live/shared_announcer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "live/shared_leases.hpp"
#include "log/log.hpp"
#include "store/postgres_connection.hpp"
#include "util/crypto.hpp"
#include "util/time.hpp"

namespace trovek::service {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto log = trovek::log::get("live");
  return log;
}

// NOTIFY carries less than 8000 bytes; a larger message is kept in a table and its id is sent.
constexpr std::size_t inline_limit = 7900;
constexpr char by_reference = '#';
constexpr std::int64_t message_keep_ms = 60'000;
// How long a write's answer waits for its own events; past it (the listener reconnecting)
// the answer goes out and the pages catch up from the change feed.
constexpr auto delivery_wait = std::chrono::seconds(2);
// Delivered messages nobody waited for (their wait ran out) are forgotten past this many.
constexpr std::size_t delivered_kept = 4096;

// The number of the message that the last write on this thread sent.
thread_local std::uint64_t sent_on_this_thread = 0;

std::unique_ptr<PostgresConnection> listening(const std::string& url, std::int32_t instance) {
  auto c = std::make_unique<PostgresConnection>(url);
  // While this connection is lost, other instances count this one as stopped and may take its
  // pages' note leases; its hub hears of it as they do.
  if (!SharedLeases::mark_running(*c, instance)) {
    TROVEK_WARN(logger(), "another instance runs with this one's number {}", instance);
  }
  c->exec("LISTEN trovek_live");
  return c;
}

// A number no running instance has, marked as taken on `c`.
std::int32_t running_instance(PostgresConnection& c) {
  for (;;) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, random_bytes(sizeof bits).data(), sizeof bits);
    auto candidate = static_cast<std::int32_t>(bits & 0x7fffffff);
    if (candidate != 0 && SharedLeases::mark_running(c, candidate)) return candidate;
  }
}

}  // namespace

SharedAnnouncer::SharedAnnouncer(std::string database_url, Announcer& local, LeaseEvents& leases)
    : url_(std::move(database_url)), local_(local), leases_(leases) {
  // Listening before the first request is served, so that no write of this instance goes
  // unheard by its own sockets.
  auto first = std::make_unique<PostgresConnection>(url_);
  instance_ = running_instance(*first);
  first->exec("LISTEN trovek_live");
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  listener_ = std::thread([this, c = std::move(first)]() mutable { listen(std::move(c)); });
}

SharedAnnouncer::~SharedAnnouncer() {
  char stop = 1;
  [[maybe_unused]] auto written = ::write(wake_[1], &stop, 1);
  listener_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void SharedAnnouncer::committing(Connection& c, const std::string& account_id,
                                 const std::vector<nlohmann::json>& events) {
  sent_on_this_thread = ++sent_;
  notify(c, {{"account", account_id}, {"events", events}, {"number", sent_on_this_thread}},
         instance_);
}

void SharedAnnouncer::notify(Connection& c, nlohmann::json body, std::int32_t instance) {
  body["instance"] = instance;
  std::string message = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (message.size() > inline_limit) {
    auto keep = c.sql("INSERT INTO live_messages (body, sent_at) VALUES (?1, ?2) RETURNING id");
    keep->bind(1, message).bind(2, now_ms());
    keep->step();
    message = by_reference + std::to_string(keep->column_int64(0));
  }
  auto notify = c.sql("SELECT pg_notify('trovek_live', ?1)");
  notify->bind(1, message);
  notify->step();
}

void SharedAnnouncer::publish(const std::string&, const std::vector<nlohmann::json>&) {
  std::unique_lock lock(delivered_mutex_);
  delivered_ready_.wait_for(lock, delivery_wait,
                            [&] { return delivered_.count(sent_on_this_thread) != 0; });
  delivered_.erase(sent_on_this_thread);
}

void SharedAnnouncer::forget_old_messages(Connection& c, std::int64_t now) {
  auto q = c.sql("DELETE FROM live_messages WHERE sent_at < ?1");
  q->bind(1, now - message_keep_ms);
  q->step();
}

void SharedAnnouncer::listen(std::unique_ptr<PostgresConnection> c) {
  std::int64_t retry_ms = 100;
  for (;;) {
    try {
      if (!c) c = listening(url_, instance_);
      retry_ms = 100;
      for (;;) {
        pollfd fds[2] = {{PQsocket(c->handle()), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        if (PQconsumeInput(c->handle()) == 0) throw StoreUnavailable(PQerrorMessage(c->handle()));
        while (PGnotify* note = PQnotifies(c->handle())) {
          std::string message = note->extra;
          PQfreemem(note);
          deliver(*c, std::move(message));
        }
      }
    } catch (const std::exception& e) {
      // Events sent meanwhile are missed here; pages catch up from the change feed.
      TROVEK_WARN(logger(), "live events from the database stopped: {}; listening again", e.what());
      c.reset();
      pollfd wake{wake_[0], POLLIN, 0};
      if (::poll(&wake, 1, static_cast<int>(retry_ms)) > 0) return;
      retry_ms = std::min<std::int64_t>(retry_ms * 2, 5000);
    }
  }
}

void SharedAnnouncer::deliver(PostgresConnection& c, std::string message) {
  if (!message.empty() && message.front() == by_reference) {
    auto q = c.sql("SELECT body FROM live_messages WHERE id = ?1");
    q->bind(1, std::stoll(message.substr(1)));
    message = q->step() == StepResult::Row ? q->column_text(0) : std::string();
  }
  auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object() || !parsed["account"].is_string()) return;
  if (parsed["lease"].is_string() && parsed["note"].is_string()) {
    // This instance's hub did it already.
    if (parsed["instance"] == instance_) return;
    std::string account = parsed["account"], note = parsed["note"];
    if (parsed["lease"] == "release") {
      leases_.release_asked_elsewhere(account, note);
    } else if (parsed["lease"] == "token") {
      const auto& holder = parsed["holder"];
      leases_.holder_changed_elsewhere(account, note,
                                       holder.is_string()
                                           ? std::optional<std::string>(holder.get<std::string>())
                                           : std::nullopt);
    }
    return;
  }
  if (!parsed["events"].is_array()) return;
  local_.publish(parsed["account"].get<std::string>(),
                 parsed["events"].get<std::vector<nlohmann::json>>());
  if (parsed["instance"] == instance_ && parsed["number"].is_number_unsigned()) {
    {
      std::lock_guard lock(delivered_mutex_);
      delivered_.insert(parsed["number"].get<std::uint64_t>());
      if (delivered_.size() > delivered_kept) delivered_.erase(delivered_.begin());
    }
    delivered_ready_.notify_all();
  }
}

}  // namespace trovek::service
