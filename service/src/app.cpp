#include "app.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <iostream>
#include <thread>

#include "api/routes.hpp"
#include "log/log.hpp"
#include "store/feed.hpp"

namespace trovek::service {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto log = trovek::log::get("service");
  return log;
}

unsigned thread_count(const Config& config) {
  if (config.threads != 0) return config.threads;
  return std::max(2u, std::thread::hardware_concurrency());
}

void add_cors(Response& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
}

// Browsers ask before cross-origin requests with a body or our own headers. Answers are
// readable from any origin: access needs a bearer token, never a cookie.
Response preflight(const Request& request) {
  Response response = Response::no_content();
  const std::string* asked = request.header("access-control-request-headers");
  response.headers.emplace_back("Access-Control-Allow-Methods",
                                "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  response.headers.emplace_back("Access-Control-Allow-Headers",
                                asked != nullptr
                                    ? *asked
                                    : "authorization, content-type, apikey, x-client-info, "
                                      "x-supabase-api-version, x-trovek-client");
  response.headers.emplace_back("Access-Control-Max-Age", "600");
  if (const std::string* network = request.header("access-control-request-private-network");
      network != nullptr && *network == "true") {
    response.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
  }
  return response;
}

Response error_response(unsigned status, const std::string& detail) {
  return Response::json(ApiError(status, detail).body(), status);
}

}  // namespace

App::App(Config config, Secrets secrets, Announcer& announcer)
    : config_(std::move(config)),
      secrets_(std::move(secrets)),
      store_((config_.data_dir / "service.db").string(), thread_count(config_) + 1),
      context_(store_, clock_, announcer, config_, secrets_),
      housekeeping_timer_(io_) {
  clock_.raise_floor(store_.read([](Connection& c) { return newest_change_ms(c); }));
  add_auth_routes(router_, context_);
  add_account_routes(router_, context_);
  add_note_routes(router_, context_);
  add_space_routes(router_, context_);
  add_material_routes(router_, context_);
  add_sync_routes(router_, context_);
}

Response App::handle(Request& request) const {
  auto started = std::chrono::steady_clock::now();
  Response response;
  if (request.method == "OPTIONS") {
    response = preflight(request);
  } else {
    try {
      response = router_.dispatch(request);
    } catch (const ApiError& e) {
      response = Response::json(e.body(), e.status());
      if (e.status() == 401) response.headers.emplace_back("WWW-Authenticate", "Bearer");
    } catch (const sqlite::Error& e) {
      if (e.code() == SQLITE_BUSY || e.code() == SQLITE_LOCKED) {
        response = error_response(503, "The service is busy; try again");
      } else {
        TROVEK_ERROR(logger(), "{} {}: database error: {}", request.method, request.path, e.what());
        response = error_response(500, "The service failed to answer this request");
      }
    } catch (const std::exception& e) {
      TROVEK_ERROR(logger(), "{} {}: {}", request.method, request.path, e.what());
      response = error_response(500, "The service failed to answer this request");
    }
    if (response.content_type == "application/json") {
      response.headers.emplace_back("Cache-Control", "no-store");
    }
  }
  add_cors(response);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count();
  TROVEK_DEBUG(logger(), "{} {} -> {} ({} us)", request.method, request.path, response.status,
               micros);
  return response;
}

void App::schedule_housekeeping() {
  // Often enough that tombstones leave soon after the horizon passes them.
  auto period =
      std::chrono::milliseconds(std::clamp<std::int64_t>(config_.retention_ms / 4, 250, 3'600'000));
  housekeeping_timer_.expires_after(period);
  housekeeping_timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    housekeeping();
    schedule_housekeeping();
  });
}

void App::housekeeping() {
  try {
    std::int64_t now = now_ms();
    std::int64_t purged = store_.write([&](Connection& c) {
      auto codes = c.sql("DELETE FROM auth_codes WHERE expires_at < ?1");
      codes->bind(1, now);
      codes->step();
      auto sessions = c.sql("DELETE FROM sessions WHERE revoked_at < ?1");
      sessions->bind(1, now - config_.retention_ms);
      sessions->step();
      return purge_tombstones(c, now - config_.retention_ms);
    });
    if (purged > 0)
      TROVEK_INFO(logger(), "forgot {} tombstones past the retention horizon", purged);
  } catch (const std::exception& e) {
    TROVEK_WARN(logger(), "housekeeping failed: {}", e.what());
  }
}

void App::run() {
  HttpLimits limits;
  limits.body_bytes = config_.body_limit;
  boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(config_.listen_host),
                                          config_.listen_port);
  HttpServer server(io_, endpoint, limits, [this](Request& request) { return handle(request); });
  server.start();
  auto bound = server.local_endpoint();
  std::string host = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                             : bound.address().to_string();
  // Scripts and tests read this line to learn the port.
  std::cout << "trovek-service listening on http://" << host << ":" << bound.port() << std::endl;
  TROVEK_INFO(logger(), "listening on {}:{}, data in {}", host, bound.port(),
              config_.data_dir.string());

  boost::asio::signal_set signals(io_, SIGINT, SIGTERM);
  signals.async_wait([this, &server](const boost::system::error_code&, int) {
    TROVEK_INFO(logger(), "stopping");
    server.stop();
    housekeeping_timer_.cancel();
    io_.stop();
  });
  housekeeping();
  schedule_housekeeping();

  std::vector<std::thread> threads;
  unsigned count = thread_count(config_);
  for (unsigned i = 1; i < count; ++i) threads.emplace_back([this] { io_.run(); });
  io_.run();
  for (auto& thread : threads) thread.join();
}

}  // namespace trovek::service
