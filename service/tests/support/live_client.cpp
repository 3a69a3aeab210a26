/*
 * Holds one WebSocket connection to the service's /live endpoint and reads its JSON messages on
 * demand. Nothing runs in the background: each wait drives the io_context until a read completes
 * or the deadline passes. Messages therefore arrive only while next, next_of, quiet or close_code
 * is running. They queue in received_ in arrival order, and a read error marks the client closed
 * and keeps the close code.
 */
#include "support/live_client.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>

namespace trovek::service::testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

LiveClient::LiveClient(std::uint16_t port, Options options) : ws_(io_), origin_(options.origin) {
  auto& socket = beast::get_lowest_layer(ws_).socket();
  // The socket is opened before connecting so the receive buffer size can be set before the
  // connection exists.
  socket.open(tcp::v4());
  if (options.receive_buffer > 0) {
    socket.set_option(net::socket_base::receive_buffer_size(options.receive_buffer));
  }
  beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  std::string token = options.token;
  // The token travels as the second Sec-WebSocket-Protocol value after "trovek.bearer"; without a
  // token the header is left out.
  ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
    if (!token.empty()) {
      request.set(beast::http::field::sec_websocket_protocol, "trovek.bearer, " + token);
    }
  }));
  websocket::response_type response;
  // The origin is inserted into the query unencoded.
  ws_.handshake(response, "127.0.0.1:" + std::to_string(port),
                "/live?origin=" + options.origin + "&client=desktop%2F0.3.7");
  // Keeps the subprotocol the server chose in its handshake answer.
  subprotocol_ = std::string(response[beast::http::field::sec_websocket_protocol]);
}

LiveClient::~LiveClient() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

void LiveClient::read() {
  // reading_ stops wait_for_message from starting a second read while one is pending; the handler
  // clears it.
  reading_ = true;
  ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
    reading_ = false;
    if (ec) {
      closed_ = true;
      // A failed read ends reading for good: the wait loops stop once closed_ is set.
      close_code_ = ws_.reason().code;
      return;
    }
    received_.push_back(nlohmann::json::parse(beast::buffers_to_string(buffer_.data())));
    // Clears the buffer so the next message does not append to this one.
    buffer_.clear();
  });
}

bool LiveClient::wait_for_message(std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (received_.empty() && !closed_ && std::chrono::steady_clock::now() < deadline) {
    if (!reading_) read();
    // run_one_until leaves the io_context stopped once it runs out of work, and later runs would
    // return at once without this restart.
    io_.restart();
    io_.run_one_until(deadline);
  }
  // True when a message is queued; the message is not taken off the queue.
  return !received_.empty();
}

std::optional<nlohmann::json> LiveClient::next(std::chrono::milliseconds wait) {
  if (!wait_for_message(wait)) return std::nullopt;
  nlohmann::json message = std::move(received_.front());
  received_.pop_front();
  return message;
}

std::optional<nlohmann::json> LiveClient::next_of(const std::string& type,
                                                  std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto message = next(left);
    if (!message) return std::nullopt;
    // Messages of other types are dropped, not put back in the queue.
    if ((*message)["type"] == type) return message;
  }
}

// True when nothing arrived within the wait; a message that did arrive stays queued.
bool LiveClient::quiet(std::chrono::milliseconds wait) { return !wait_for_message(wait); }

std::optional<std::uint16_t> LiveClient::close_code(std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (!closed_ && std::chrono::steady_clock::now() < deadline) {
    // Drops queued messages so each pass keeps reading until the close or error arrives.
    received_.clear();
    wait_for_message(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
  }
  if (!closed_) return std::nullopt;
  return close_code_;
}

void LiveClient::send(const nlohmann::json& message) {
  // Sends as a text frame holding the compact JSON dump.
  ws_.text(true);
  ws_.write(net::buffer(message.dump()));
}

void LiveClient::send_note(const std::string& type, const std::string& note,
                           const nlohmann::json& extra) {
  nlohmann::json message = {{"type", type}, {"note", note}};
  // Keys in extra override type and note if they share those names.
  message.update(extra);
  send(message);
}

}  // namespace trovek::service::testing
