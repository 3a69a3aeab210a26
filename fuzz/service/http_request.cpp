// Bytes on a connection to the service, read as its server reads them: request heads within the
// header limit, bodies within the body limit, one request after another while the connection
// is kept alive; each request is answered by the real App (without a sign-in: what anyone who
// can reach the port gets to).

#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "http/server.hpp"
#include "support/in_process_service.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// Smaller than the service's default body limit, so that the fuzzer reaches it.
constexpr std::uint64_t body_limit = 64 * 1024;
constexpr int most_requests = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static trovek::fuzz::InProcessService service;
  static boost::asio::io_context io;
  static const trovek::service::HttpLimits limits;

  beast::test::stream connection(io, std::string_view(reinterpret_cast<const char*>(data), size));
  connection.close_remote();
  beast::flat_buffer buffer;
  for (int i = 0; i < most_requests; ++i) {
    http::request_parser<http::empty_body> head;
    head.header_limit(limits.header_bytes);
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::error_code ec;
    http::read_header(connection, buffer, head, ec);
    if (ec) return 0;
    const auto& message = head.get();
    const bool keep_alive = message.keep_alive();
    if (beast::websocket::is_upgrade(message) &&
        service.app().takes_upgrade(trovek::service::request_of(message, true))) {
      return 0;
    }
    std::string body;
    if (!head.is_done()) {
      auto length = head.content_length();
      if (length && *length > body_limit) return 0;
      http::request_parser<http::string_body> whole(std::move(head));
      whole.body_limit(body_limit);
      http::read(connection, buffer, whole, ec);
      if (ec) return 0;
      body = std::move(whole.get().body());
      service.call(whole.get(), std::move(body));
    } else {
      service.call(message, std::move(body));
    }
    if (!keep_alive) return 0;
  }
  return 0;
}
