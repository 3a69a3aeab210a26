// Bytes a page sends on its live socket after the handshake, read as WebSocket frames with the
// live socket's limit; every text message goes to the hub as the socket hands it over. The page
// shares its account with another page that follows a note and holds its edit lease, so that
// channel messages meet channels in every state.

#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "live/live_hub.hpp"
#include "live/live_socket.hpp"

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using nlohmann::json;
using trovek::service::LiveHub;
using trovek::service::LivePeer;

constexpr const char* account = "account-1";
// A note the store holds, and one whose read fails; any other is not held (yet).
constexpr const char* held_note = "6f1c1a52-3b9e-4f8a-9c2d-0a1b2c3d4e5f";
constexpr const char* failing_note = "7a2d2b63-4c0f-4a9b-8d3e-1b2c3d4e5f60";
constexpr int most_messages = 64;

// Everything the hub sends must be JSON a page can read.
class CheckingPeer : public LivePeer {
 public:
  using LivePeer::LivePeer;
  void send(std::shared_ptr<const std::string> text) override {
    if (!json::accept(*text)) {
      std::fprintf(stderr, "the hub sent text that is not JSON: %s\n", text->c_str());
      std::abort();
    }
  }
};

std::optional<json> read_note(const std::string&, const std::string& note) {
  if (note == failing_note) throw std::runtime_error("the store is unavailable");
  if (note != held_note) return std::nullopt;
  return json{{"id", held_note},       {"space_id", "space-1"},
              {"title", "Plan"},       {"content", "text"},
              {"updated_at", "2025-03-01T09:00:00.000Z"}, {"revision", 5}};
}

websocket::request_type upgrade_request() {
  websocket::request_type request{beast::http::verb::get, "/live?origin=page-a", 11};
  request.set(beast::http::field::host, "127.0.0.1:8787");
  request.set(beast::http::field::upgrade, "websocket");
  request.set(beast::http::field::connection, "upgrade");
  request.set(beast::http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  request.set(beast::http::field::sec_websocket_version, "13");
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static boost::asio::io_context io;
  static LiveHub hub(io, read_note, "0.3.7");
  static const websocket::request_type upgrade = upgrade_request();

  auto other = std::make_shared<CheckingPeer>(LivePeer::Identity{account, "page-b"});
  auto page = std::make_shared<CheckingPeer>(LivePeer::Identity{account, "page-a"});
  hub.join(other);
  hub.received(other, {{"type", "sub"}, {"note", held_note}});
  hub.received(other, {{"type", "claim"}, {"note", held_note}});
  hub.join(page);

  beast::test::stream socket(io);
  beast::test::stream browser(io);
  socket.connect(browser);
  boost::asio::write(browser, boost::asio::buffer(data, size));
  // After the page's bytes, the connection ends.
  socket.close_remote();
  websocket::stream<beast::test::stream> ws(std::move(socket));
  ws.read_message_max(trovek::service::live_message_limit);
  beast::error_code ec;
  ws.accept(upgrade, ec);
  beast::flat_buffer buffer;
  for (int i = 0; !ec && i < most_messages; ++i) {
    ws.read(buffer, ec);
    if (!ec && ws.got_text()) hub.received_text(page, beast::buffers_to_string(buffer.data()));
    buffer.clear();
  }

  hub.leave(page);
  hub.leave(other);
  // Timers of release requests that ended are cancelled; their handlers run here.
  io.poll();
  io.restart();
  return 0;
}
