#pragma once
// The running service: the store, the live hub, file storage, the HTTP front, the request
// threads and housekeeping.

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "api/context.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "links/link_titles.hpp"
#include "live/live_hub.hpp"
#include "live/shared_announcer.hpp"
#include "live/shared_leases.hpp"

namespace trovek::service {

class App : public HttpHandler {
 public:
  App(Config config, Secrets secrets);
  ~App();

  // Signed uploads stream to a temporary file; everything else is read into memory.
  BodyRoute route_body(const Request& head) override;
  // Answers one request: CORS, the build-age check, routing, and every failure as JSON with
  // `detail`.
  void handle(Request& request, Reply reply) override;
  // The live socket at /live.
  bool takes_upgrade(const Request& head) override;
  void upgrade(Request head, WebSocketRequest message, boost::beast::tcp_stream stream,
               ConnectionSlot slot) override;

  // Listens, prints the address it listens on, and serves until SIGINT or SIGTERM.
  void run();

 private:
  Response answer(Request& request) const;
  void admit(Request head, WebSocketRequest message, boost::beast::tcp_stream stream,
             ConnectionSlot slot);
  std::optional<Response> outdated(const Request& request) const;
  void schedule_housekeeping();
  void housekeeping();

  Config config_;
  Secrets secrets_;
  boost::asio::io_context io_;
  Store store_;
  StampClock clock_;
  LiveHub hub_;
  // With a shared database, live events travel through it (null on SQLite).
  std::unique_ptr<SharedAnnouncer> shared_announcer_;
  // Note edit leases kept in the database, so that every instance sees their holders.
  std::unique_ptr<SharedLeases> shared_leases_;
  Storage storage_;
  Sessions sessions_;
  LinkTitles links_;
  ApiContext context_;
  Router router_;
  boost::asio::steady_timer housekeeping_timer_;
};

}  // namespace trovek::service
