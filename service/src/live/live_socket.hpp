#pragma once
// One page's live WebSocket. Messages out wait in a queue capped in bytes: a page that does
// not keep up is closed rather than allowed to grow the service's memory. Messages in go to
// the hub. Idle sockets are kept alive, and dead ones found, by pings.

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/server.hpp"
#include "live/live_peer.hpp"

namespace trovek::service {

class LiveHub;

// Close codes the pages know.
inline constexpr std::uint16_t close_token_refused = 4401;
inline constexpr std::uint16_t close_account_refused = 4403;
// Pages send short channel messages only; a longer one ends the socket.
inline constexpr std::size_t live_message_limit = 64 * 1024;

class LiveSocket : public LivePeer, public std::enable_shared_from_this<LiveSocket> {
 public:
  // Whether the page may stay: until its token expires, or not at all.
  struct Admission {
    std::optional<std::chrono::system_clock::time_point> token_expires;
    std::uint16_t refusal_code = 0;
    std::string refusal_reason;
  };

  // The socket keeps the connection's slot until it is gone.
  LiveSocket(boost::beast::tcp_stream stream, ConnectionSlot slot, Identity identity, LiveHub& hub,
             std::uint64_t queue_limit);

  // Completes the handshake (answering with the "trovek.bearer" subprotocol when the page
  // offered it); then joins the hub, or closes with the refusal code.
  void start(WebSocketRequest request, bool bearer_offered, Admission admission);

  void send(std::shared_ptr<const std::string> text) override;
  // Starts the closing handshake; from any thread.
  void close(std::uint16_t code, std::string reason);

 private:
  void read();
  void write_next();
  void begin_close(std::uint16_t code, std::string reason);
  void cut();
  void finished();

  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  ConnectionSlot slot_;
  LiveHub& hub_;
  const std::uint64_t queue_limit_;

  std::mutex mutex_;  // guards the queue and the flags below
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::uint64_t queued_bytes_ = 0;  // waiting plus the message being written
  std::size_t in_flight_bytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;

  // Used on the socket's strand only.
  bool joined_ = false;
  bool close_started_ = false;
  bool done_ = false;
  boost::asio::steady_timer expiry_;    // the token's end
  boost::asio::steady_timer deadline_;  // a close the peer does not complete
};

}  // namespace trovek::service
