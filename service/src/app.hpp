#pragma once
// The running service: the store, the HTTP front, the request threads and housekeeping.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "api/context.hpp"
#include "http/router.hpp"
#include "http/server.hpp"

namespace trovek::service {

class App {
 public:
  App(Config config, Secrets secrets, Announcer& announcer);

  // Answers one request: CORS, routing, and every failure as JSON with `detail`.
  Response handle(Request& request) const;

  // Listens, prints the address it listens on, and serves until SIGINT or SIGTERM.
  void run();

 private:
  void schedule_housekeeping();
  void housekeeping();

  Config config_;
  Secrets secrets_;
  Store store_;
  StampClock clock_;
  ApiContext context_;
  Router router_;
  boost::asio::io_context io_;
  boost::asio::steady_timer housekeeping_timer_;
};

}  // namespace trovek::service
