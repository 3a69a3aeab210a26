// Bytes any local program may send to the relay's port: an upgrade request, read with the relay's
// limit on its head, whose Origin is taken as the relay takes it, then WebSocket frames read with
// the relay's limit on a message, each text message read as a reply of the extension. The input
// is the request up to its first empty line, then what the program sends after the answer (the
// relay drops bytes that come before it).

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "relay/relay.hpp"
#include "relay/wire.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

constexpr int most_messages = 64;

void expect_readable(const std::string& origin) {
  for (unsigned char c : origin) {
    if (c != '\t' && (c < 32 || c > 126)) {
      std::fprintf(stderr, "an origin with byte %u was taken as readable\n", c);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static boost::asio::io_context io;
  static const trovek::relay::Settings settings;

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto head_end = bytes.find("\r\n\r\n");
  const std::string_view head =
      bytes.substr(0, head_end == bytes.npos ? bytes.size() : head_end + 4);

  beast::test::stream socket(io);
  beast::test::stream program(io);
  socket.connect(program);
  boost::asio::write(program, boost::asio::buffer(bytes));
  socket.close_remote();

  // Read no further than the head, so what follows it is left for the WebSocket layer.
  beast::flat_buffer head_buffer(std::max<std::size_t>(head.size(), 1));
  http::request_parser<http::empty_body> request;
  request.header_limit(trovek::relay::kMaxRequestHead);
  beast::error_code ec;
  http::read(socket, head_buffer, request, ec);
  if (ec) return 0;
  expect_readable(trovek::relay::origin_of(request.get()));

  websocket::stream<beast::test::stream> ws(std::move(socket));
  ws.read_message_max(settings.max_message);
  ws.accept(request.get(), ec);
  beast::flat_buffer buffer;
  for (int i = 0; !ec && i < most_messages; ++i) {
    ws.read(buffer, ec);
    if (!ec && ws.got_text())
      (void)trovek::relay::reply_of(beast::buffers_to_string(buffer.data()));
    buffer.clear();
  }
  return 0;
}
