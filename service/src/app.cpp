/*
 * Builds the running service and serves it. The constructor creates the store, the live hub, file
 * storage, sessions and link titles; on PostgreSQL it also adds a database-backed announcer and
 * leases. It then registers every route group. handle takes each request through the preflight and
 * build-age checks and routing, then finishes the answer with CORS headers and a log line; a
 * deferred answer is finished when it arrives. route_body vets signed storage PUTs before their
 * bodies stream to a temporary file, and /live upgrades pass through admit. run starts the server
 * on a pool of threads sharing one io_context and repeats housekeeping on a timer until a signal
 * stops it.
 */
#include "app.hpp"

#include <sys/resource.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <iostream>
#include <thread>

#include "api/body.hpp"
#include "api/routes.hpp"
#include "domain/client_version.hpp"
#include "domain/documents.hpp"
#include "live/live_socket.hpp"
#include "log/log.hpp"
#include "store/feed.hpp"
#include "store/records.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

// Created on first use and then shared by every caller.
std::shared_ptr<spdlog::logger> logger() {
  static auto log = trovek::log::get("service");
  return log;
}

unsigned thread_count(const Config& config) {
  if (config.threads != 0) return config.threads;
  // With no configured count, uses the hardware's thread count but never fewer than 2;
  // hardware_concurrency may answer 0, which also gives 2.
  return std::max(2u, std::thread::hardware_concurrency());
}

// Raises the soft limit of open descriptors to the hard one where allowed (up to a bound that
// no connection limit needs more than) and answers the limit in force.
rlim_t raise_descriptor_limit() {
  constexpr rlim_t enough = 65536;
  rlimit limit{};
  // When the limit cannot be read, assumes 1024 and changes nothing.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // With a soft limit of 1024 and a hard limit of 1048576, this gives max(1024, min(1048576,
  // 65536)) = 65536; with a hard limit of 4096 it gives 4096. A soft limit already above 65536 is
  // kept, never lowered.
  rlim_t wanted = std::max(limit.rlim_cur, std::min(limit.rlim_max, enough));
  if (wanted > limit.rlim_cur) {
    rlimit raised{wanted, limit.rlim_max};
    // If the raise is refused, the old soft limit stays and is the one reported.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = wanted;
  }
  return limit.rlim_cur;
}

// Each connection may hold a second descriptor (an upload's file, a download), and the
// database, the storage and link titles want some of their own.
unsigned connection_limit(const Config& config) {
  rlim_t descriptors = raise_descriptor_limit();
  // The default is a quarter of the descriptors, kept between 1 and 4096: 65536 descriptors give
  // 4096, and 1024 give 256.
  unsigned most = config.max_connections != 0
                      ? config.max_connections
                      : static_cast<unsigned>(std::clamp<rlim_t>(descriptors / 4, 1, 4096));
  // A configured count above half the descriptors only draws a warning; it is still used.
  if (most > descriptors / 2) {
    TROVEK_WARN(logger(), "{} connections may open but only {} descriptors: some will be refused",
                most, descriptors);
  }
  return most;
}

// Unfinished document uploads are kept this long, unfinished ink pieces a day.
constexpr std::int64_t upload_keep_ms = 7LL * 24 * 3600 * 1000;
constexpr std::int64_t ink_upload_keep_ms = 24LL * 3600 * 1000;

// Browsers ask before cross-origin requests with a body or our own headers (and before any
// upload that reports its progress). Answers are readable from any origin: access needs a
// bearer token or a signed address, never a cookie.
Response preflight(const Request& request) {
  Response response = Response::no_content();
  // The headers the browser asks for are echoed back as allowed; the fixed list is used only when
  // the browser names none.
  const std::string* asked = request.header("access-control-request-headers");
  response.headers.emplace_back("Access-Control-Allow-Methods",
                                "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  response.headers.emplace_back("Access-Control-Allow-Headers",
                                asked != nullptr
                                    ? *asked
                                    : "authorization, content-type, apikey, x-client-info, "
                                      "x-supabase-api-version, x-trovek-client");
  // A browser may reuse this preflight answer for 600 seconds.
  response.headers.emplace_back("Access-Control-Max-Age", "600");
  // Private-network permission is granted only when the browser asks for it.
  if (const std::string* network = request.header("access-control-request-private-network");
      network != nullptr && *network == "true") {
    response.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
  }
  return response;
}

Response error_response(unsigned status, const std::string& detail) {
  // Gives the same JSON body a thrown ApiError produces, so every failure has one shape.
  return Response::json(ApiError(status, detail).body(), status);
}

// What every answer gets on its way out: CORS, no caching of JSON, a debug log line.
void finish(Response& response, const std::string& method, const std::string& path,
            std::chrono::steady_clock::time_point started) {
  // Only JSON answers get no-store; other content types get no Cache-Control from here.
  if (response.content_type == "application/json") {
    response.headers.emplace_back("Cache-Control", "no-store");
  }
  // Every answer, refusals and errors included, is readable from any origin.
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count();
  TROVEK_DEBUG(logger(), "{} {} -> {} ({} us)", method, path, response.status, micros);
}

// "trovek.bearer, TOKEN": whether the bearer subprotocol was offered, and the token after it.
std::pair<bool, std::string> bearer_subprotocol(const Request& head) {
  const std::string* offered = head.header("sec-websocket-protocol");
  if (offered == nullptr) return {false, {}};
  std::string_view rest = *offered;
  bool bearer = false;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string value(trim(rest.substr(0, comma)));
    // With no comma left, the remainder was the last entry, and the loop ends after it.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (bearer) return {true, value};
    bearer = value == "trovek.bearer";
  }
  return {bearer, {}};
}

}  // namespace

// Members are built in declaration order, and these initializers rely on it: config_ before the
// store, the hub before the announcer, the announcer before the leases that take its instance, and
// all of them before context_.
App::App(Config config, Secrets secrets)
    : config_(std::move(config)),
      secrets_(std::move(secrets)),
      store_(database_location(config_), thread_count(config_) + 1),
      hub_(
          io_,
          [this](const std::string& account_id, const std::string& note_id) {
            // The hub looks notes up through a read on the store.
            return store_.read([&](Connection& c) { return find_note(c, account_id, note_id); });
          },
          config_.latest_version),
      shared_announcer_(
          store_.dialect() == Dialect::postgresql
              ? std::make_unique<SharedAnnouncer>(database_location(config_), hub_, hub_)
              : nullptr),
      shared_leases_(shared_announcer_
                         ? std::make_unique<SharedLeases>(database_location(config_),
                                                          shared_announcer_->instance())
                         : nullptr),
      storage_(config_.storage_dir, secrets_.storage_key),
      sessions_(store_),
      links_(io_,
             {std::chrono::milliseconds(config_.link_timeout_ms), config_.links_allow_private}),
      context_(store_, clock_,
               shared_announcer_ ? static_cast<Announcer&>(*shared_announcer_) : hub_,
               shared_leases_ ? static_cast<const EditLeases&>(*shared_leases_) : hub_, storage_,
               sessions_, config_, secrets_),
      housekeeping_timer_(io_) {
  // Hands the hub the shared leases, or null when there are none.
  hub_.share_leases(shared_leases_.get());
  storage_.prepare();
  // The stamp clock starts no lower than the newest change on record.
  clock_.raise_floor(store_.read([](Connection& c) { return newest_change_ms(c); }));
  add_auth_routes(router_, context_);
  add_account_routes(router_, context_);
  add_note_routes(router_, context_);
  add_space_routes(router_, context_);
  add_material_routes(router_, context_);
  add_sync_routes(router_, context_);
  add_storage_routes(router_, context_);
  add_ink_backup_routes(router_, context_);
  add_calendar_routes(router_, context_);
  add_integration_routes(router_, context_);
  add_feedback_routes(router_, context_);
  add_link_routes(router_, context_, links_);
}

BodyRoute App::route_body(const Request& head) {
  // Anything other than a PUT under /storage/ gets a default BodyRoute.
  if (head.method != "PUT" || head.path.rfind("/storage/", 0) != 0) return {};
  auto started = std::chrono::steady_clock::now();
  Response refusal;
  try {
    // The signed address is checked against the current time in seconds before any byte of the
    // body is accepted; any ApiError from the check becomes the refusal.
    StorageTarget target = storage_.check("PUT", head.path, head.query, now_ms() / 1000);
    if (target.size <= config_.upload_limit)
      return {std::nullopt, storage_.new_temp(), target.size};
    refusal = error_response(413, "This file is larger than the " +
                                      size_text(config_.upload_limit) + " this service accepts.");
  } catch (const ApiError& e) {
    refusal = Response::json(e.body(), e.status());
  } catch (const std::exception& e) {
    TROVEK_ERROR(logger(), "{} {}: {}", head.method, head.path, e.what());
    refusal = error_response(500, "The service failed to answer this request");
  }
  // A refusal gets the same finishing as any other answer.
  finish(refusal, head.method, head.path, started);
  return {std::move(refusal), {}, 0};
}

Response App::answer(Request& request) const {
  try {
    return router_.dispatch(request);
  } catch (const ApiError& e) {
    Response response = Response::json(e.body(), e.status());
    // A 401 names the Bearer scheme in WWW-Authenticate.
    if (e.status() == 401) response.headers.emplace_back("WWW-Authenticate", "Bearer");
    return response;
  } catch (const StoreBusy&) {
    return error_response(503, "The service is busy; try again");
  } catch (const StoreUnavailable& e) {
    TROVEK_WARN(logger(), "{} {}: database unavailable: {}", request.method, request.path,
                e.what());
    return error_response(503, "The service cannot reach its database; try again");
  } catch (const std::exception& e) {
    // Any other failure is logged and falls through to the generic 500; its message is not sent to
    // the client.
    TROVEK_ERROR(logger(), "{} {}: {}", request.method, request.path, e.what());
  }
  return error_response(500, "The service failed to answer this request");
}

// A build older than the configured minimum for its kind is told to update. Sign-in and
// storage stay open to it, so that it stays signed in and keeps what it was sending.
std::optional<Response> App::outdated(const Request& request) const {
  const std::string* client = request.header("x-trovek-client");
  // A request with no client header always passes, so only builds that name themselves can be
  // turned away.
  if (client == nullptr || request.path.rfind("/auth/v1/", 0) == 0 ||
      request.path.rfind("/storage/", 0) == 0 || !outdated_client(*client, config_.min_clients)) {
    return std::nullopt;
  }
  // The 503 carries update_required so that a client can tell it from an outage; update_url is
  // null when none is configured.
  return Response::json(
      {{"detail", "This version of Trovek is too old for this service. Update it to keep syncing."},
       {"update_required", true},
       {"update_url", config_.update_url.empty() ? json(nullptr) : json(config_.update_url)}},
      503);
}

void App::handle(Request& request, Reply reply) {
  auto started = std::chrono::steady_clock::now();
  Response response;
  try {
    // OPTIONS is answered before the build check and routing, so a preflight needs neither a route
    // nor a current build.
    if (request.method == "OPTIONS") {
      response = preflight(request);
    } else if (auto old = outdated(request)) {
      response = std::move(*old);
    } else {
      response = answer(request);
    }
  } catch (const std::exception& e) {
    TROVEK_ERROR(logger(), "{} {}: {}", request.method, request.path, e.what());
    response = error_response(500, "The service failed to answer this request");
  }
  // A deferred response is a placeholder. Its starter is moved out and called with a callback that
  // finishes and replies later, so the method and path are copied into the callback, which may run
  // after this call returns.
  if (response.deferred) {
    auto start = std::move(response.deferred);
    start([reply, method = request.method, path = request.path, started](Response later) {
      finish(later, method, path, started);
      reply(std::move(later));
    });
    return;
  }
  finish(response, request.method, request.path, started);
  reply(std::move(response));
}

// Only the exact path /live is upgraded.
bool App::takes_upgrade(const Request& head) { return head.path == "/live"; }

void App::upgrade(Request head, WebSocketRequest message, boost::beast::tcp_stream stream,
                  ConnectionSlot slot) {
  // Nothing a socket brings may end the service: on a failure the connection just closes.
  try {
    admit(std::move(head), std::move(message), std::move(stream), std::move(slot));
  } catch (const std::exception& e) {
    TROVEK_ERROR(logger(), "GET /live: {}", e.what());
  }
}

void App::admit(Request head, WebSocketRequest message, boost::beast::tcp_stream stream,
                ConnectionSlot slot) {
  // A missing or empty token leaves caller empty, which leads to the token refusal below.
  auto [offered, token] = bearer_subprotocol(head);
  auto caller = token.empty() ? std::nullopt : context_.token_caller(token);
  LiveSocket::Admission admission;
  // A refused caller still gets a socket, started with the refusal code and reason in its
  // admission.
  if (!caller) {
    admission.refusal_code = close_token_refused;
    admission.refusal_reason = "Sign in again";
  } else if (!context_.allowed(caller->email)) {
    admission.refusal_code = close_account_refused;
    admission.refusal_reason = "This account may not use this service";
  } else if (caller->expires > 0) {
    admission.token_expires =
        std::chrono::system_clock::time_point(std::chrono::seconds(caller->expires));
  }
  const std::string* origin = head.query_value("origin");
  LiveSocket::Identity identity{
      caller ? caller->account_id : std::string(),
      origin != nullptr && origin->size() <= max_origin ? *origin : std::string()};
  // Created as a shared_ptr and started at once; this function keeps no reference to it.
  std::make_shared<LiveSocket>(std::move(stream), std::move(slot), std::move(identity), hub_,
                               config_.live_queue_limit)
      ->start(std::move(message), offered, std::move(admission));
}

void App::schedule_housekeeping() {
  // Often enough that tombstones leave soon after the horizon passes them.
  auto period =
      std::chrono::milliseconds(std::clamp<std::int64_t>(config_.retention_ms / 4, 250, 3'600'000));
  housekeeping_timer_.expires_after(period);
  housekeeping_timer_.async_wait([this](const boost::system::error_code& ec) {
    // A cancelled wait, as at shutdown, reports an error and ends the cycle.
    if (ec) return;
    housekeeping();
    // Rescheduling after each run means runs never overlap, and each period counts from the end of
    // the last run.
    schedule_housekeeping();
  });
}

void App::housekeeping() {
  try {
    std::int64_t now = now_ms();
    struct Stale {
      StorageArea area;
      std::string account, id;
    };
    std::vector<Stale> stale;
    // Every deletion happens inside one write. Files are removed only after the write returns, so
    // bytes go only once their rows are gone.
    std::int64_t purged = store_.write([&](Connection& c) {
      auto codes = c.sql("DELETE FROM auth_codes WHERE expires_at < ?1");
      codes->bind(1, now);
      codes->step();
      auto sessions = c.sql("DELETE FROM sessions WHERE revoked_at < ?1");
      // Revoked sessions stay for the retention period before their rows are deleted.
      sessions->bind(1, now - config_.retention_ms);
      sessions->step();
      // Uploads never completed or committed: their bytes go too, unless a document holds them.
      auto uploads = c.sql(
          "DELETE FROM uploads WHERE created_at < ?1 RETURNING doc_id, account_id,"
          " EXISTS (SELECT 1 FROM documents d"
          "         WHERE d.id = uploads.doc_id AND d.account_id = uploads.account_id)");
      uploads->bind(1, now - upload_keep_ms);
      while (uploads->step() == StepResult::Row) {
        // Column 2 is the EXISTS flag: 0 means no document of that account has the upload's id, so
        // its bytes can go.
        if (uploads->column_int64(2) == 0) {
          stale.push_back(
              {StorageArea::documents, uploads->column_text(1), uploads->column_text(0)});
        }
      }
      auto pieces = c.sql("DELETE FROM ink_uploads WHERE created_at < ?1 RETURNING id, account_id");
      pieces->bind(1, now - ink_upload_keep_ms);
      while (pieces->step() == StepResult::Row) {
        stale.push_back({StorageArea::ink, pieces->column_text(1), pieces->column_text(0)});
      }
      // The shared message and lease tables are tidied only when a shared announcer exists.
      if (shared_announcer_) {
        SharedAnnouncer::forget_old_messages(c, now);
        SharedLeases::forget_stopped(c);
      }
      // The number of tombstones removed becomes purged.
      return purge_tombstones(c, now - config_.retention_ms);
    });
    for (const auto& s : stale) storage_.remove(s.area, s.account, s.id);
    // Temporary files older than 24 hours are removed.
    storage_.sweep_temp(std::chrono::hours(24));
    if (purged > 0)
      TROVEK_INFO(logger(), "forgot {} tombstones past the retention horizon", purged);
  } catch (const std::exception& e) {
    // A failed pass is only logged; the caller schedules the next pass either way.
    TROVEK_WARN(logger(), "housekeeping failed: {}", e.what());
  }
}

// The other members are then destroyed in reverse declaration order, so shared_leases_ goes before
// hub_ and store_.
App::~App() {
  // Its listener hands other instances' lease messages to the hub, which reaches the shared
  // leases: it stops first.
  shared_announcer_.reset();
}

void App::run() {
  HttpLimits limits;
  limits.body_bytes = config_.body_limit;
  limits.max_connections = connection_limit(config_);
  boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(config_.listen_host),
                                          config_.listen_port);
  HttpServer server(io_, endpoint, limits, *this);
  // The bound endpoint gives the real port when the configured one was 0.
  auto bound = server.local_endpoint();
  // An IPv6 address is bracketed so that it can stand in a URL before the port.
  std::string host = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                             : bound.address().to_string();
  // Without a configured public URL, storage links point at the bound address.
  storage_.set_public_url(config_.public_url.empty()
                              ? "http://" + host + ":" + std::to_string(bound.port())
                              : config_.public_url);
  server.start();
  // Scripts and tests read this line to learn the port.
  std::cout << "trovek-service listening on http://" << host << ":" << bound.port() << std::endl;
  // A PostgreSQL URL may hold a password: only the kind of database is logged.
  TROVEK_INFO(logger(), "listening on {}:{}, data in {} ({}), files in {}", host, bound.port(),
              config_.data_dir.string(),
              store_.dialect() == Dialect::sqlite ? database_location(config_) : "PostgreSQL",
              config_.storage_dir.string());

  boost::asio::signal_set signals(io_, SIGINT, SIGTERM);
  // On the first SIGINT or SIGTERM, the server stops, the timer is cancelled, and io_.stop makes
  // every run call return.
  signals.async_wait([this, &server](const boost::system::error_code&, int) {
    TROVEK_INFO(logger(), "stopping");
    server.stop();
    housekeeping_timer_.cancel();
    io_.stop();
  });
  // One pass runs at startup, before the timer cycle begins.
  housekeeping();
  schedule_housekeeping();

  std::vector<std::thread> threads;
  unsigned count = thread_count(config_);
  // The calling thread is one of count threads in all. They all run the same io_context, so
  // handlers may run at the same time.
  for (unsigned i = 1; i < count; ++i) threads.emplace_back([this] { io_.run(); });
  io_.run();
  // Reached only after io_.stop; waits for the other threads to leave their run calls.
  for (auto& thread : threads) thread.join();
}

}  // namespace trovek::service
