#pragma once
// A page's live socket, for tests: connects to /live the way the app does (the token as the
// second subprotocol value), and reads messages with a time limit.

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace trovek::service::testing {

using namespace std::chrono_literals;

class LiveClient {
 public:
  struct Options {
    std::string token;       // none: no subprotocol is offered
    std::string origin;      // the page's origin id
    int receive_buffer = 0;  // a small socket buffer makes a slow reader
  };
  LiveClient(std::uint16_t port, Options options);
  ~LiveClient();
  LiveClient(const LiveClient&) = delete;
  LiveClient& operator=(const LiveClient&) = delete;

  // The subprotocol the service answered with.
  const std::string& subprotocol() const { return subprotocol_; }
  const std::string& origin() const { return origin_; }

  // The next message, or nothing when none comes within `wait` (or the socket closed).
  std::optional<nlohmann::json> next(std::chrono::milliseconds wait = 5s);
  // The next message of this type, skipping others; nothing when none comes within `wait`.
  std::optional<nlohmann::json> next_of(const std::string& type,
                                        std::chrono::milliseconds wait = 5s);
  // Whether no message at all arrives within `wait`.
  bool quiet(std::chrono::milliseconds wait = 300ms);
  // The service's close code, once the socket closed within `wait` (messages before it are
  // skipped); nothing when it stays open.
  std::optional<std::uint16_t> close_code(std::chrono::milliseconds wait = 5s);

  void send(const nlohmann::json& message);
  // Sends a channel message for a note: {"type": type, "note": note} plus `extra`.
  void send_note(const std::string& type, const std::string& note,
                 const nlohmann::json& extra = nlohmann::json::object());

 private:
  void read();
  bool wait_for_message(std::chrono::milliseconds wait);

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<nlohmann::json> received_;
  std::string subprotocol_;
  std::string origin_;
  bool reading_ = false;
  bool closed_ = false;
  std::uint16_t close_code_ = 0;
};

}  // namespace trovek::service::testing
