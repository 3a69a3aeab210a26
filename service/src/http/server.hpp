#pragma once
// The HTTP/1.1 front: accepts connections, reads requests with size and time limits, streams
// large upload bodies to files, hands WebSocket upgrades over, and passes each request to the
// application's handler on the I/O thread that read it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "http/message.hpp"

namespace trovek::service {

struct HttpLimits {
  std::uint64_t body_bytes = 8 * 1024 * 1024;  // bodies read into memory
  std::uint32_t header_bytes = 16 * 1024;
  int idle_seconds = 60;  // longest wait for the next bytes of a request
  // Connections open at once (live sockets included); one more is closed as soon as it is
  // accepted, so that descriptors stay for the ones already open.
  unsigned max_connections = 1024;
};

// Held for as long as a connection is open; it counts against HttpLimits::max_connections.
using ConnectionSlot = std::shared_ptr<const void>;

// Where the body of a request goes, decided from its head alone.
struct BodyRoute {
  // Answered at once; the body is never read.
  std::optional<Response> refusal;
  // When set, the body is streamed to this file and must be exactly `size` bytes long.
  std::filesystem::path file;
  std::uint64_t size = 0;
};

using WebSocketRequest = boost::beast::http::request<boost::beast::http::empty_body>;

// The service's view of a request head as the wire parser read it: the target split into the
// path and the decoded query, header names in lower case. No body yet.
Request request_of(const boost::beast::http::request_header<>& head, bool peer_is_loopback);

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // Bodies go to memory (up to the limit) unless this says otherwise.
  virtual BodyRoute route_body(const Request& head) = 0;
  // Answers a request whose body has been read; `reply` may be called later.
  virtual void handle(Request& request, Reply reply) = 0;
  // Whether this WebSocket upgrade is one the handler takes over; others are answered as
  // plain requests.
  virtual bool takes_upgrade(const Request& head) = 0;
  // The handler keeps `slot` until it closes the stream.
  virtual void upgrade(Request head, WebSocketRequest message, boost::beast::tcp_stream stream,
                       ConnectionSlot slot) = 0;
};

class HttpServer {
 public:
  HttpServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
             HttpLimits limits, HttpHandler& handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The address actually bound (the port is chosen by the system when 0 was asked for).
  boost::asio::ip::tcp::endpoint local_endpoint() const;
  void start();
  void stop();

 private:
  struct Listener;
  std::shared_ptr<Listener> listener_;
};

}  // namespace trovek::service
