#pragma once
// The HTTP/1.1 front: accepts connections, reads requests with size and time limits, and
// hands each one to a request function on the I/O thread that read it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>

#include "http/message.hpp"

namespace trovek::service {

struct HttpLimits {
  std::uint64_t body_bytes = 8 * 1024 * 1024;
  std::uint32_t header_bytes = 16 * 1024;
  int idle_seconds = 60;
};

class HttpServer {
 public:
  using RequestFunction = std::function<Response(Request&)>;

  HttpServer(boost::asio::io_context& io, const boost::asio::ip::tcp::endpoint& endpoint,
             HttpLimits limits, RequestFunction on_request);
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
