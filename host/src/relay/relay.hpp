#pragma once
// The loopback WebSocket server through which the companion browser extension opens tabs for the
// app. The extension connects from its own origin, receives the account's relay secret in a
// "trovek-hello" message, and answers each request with {"requestId", "ok"}. The allowed Origin
// keeps out web pages only; other local programs are kept out by admitting only sockets owned by
// the user the app runs as.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/router.hpp"

namespace trovek::relay {

// A browser the relay may wake: the process name pgrep -x looks for, and the command that starts
// it (the relay adds --no-startup-window).
struct Browser {
  std::string process;
  std::vector<std::string> command;
};

struct Settings {
  // Tried in order on 127.0.0.1; the first free one is used for the life of the process.
  std::vector<std::uint16_t> ports = {8765, 8766, 8767};
  // Origin header values admitted, compared byte for byte.
  std::vector<std::string> origins = {};
  // Woken in order of preference; any of them already running counts as awake.
  std::vector<Browser> browsers = {};
  std::chrono::milliseconds reply_timeout = std::chrono::seconds(6);
  // A connection must finish its opening handshake within this time.
  std::chrono::milliseconds handshake_timeout = std::chrono::seconds(10);
  // Open sockets at once, admitted or not; more are closed as they arrive.
  std::size_t max_connections = 32;
  // Largest message taken from the extension; its replies are a few dozen bytes.
  std::size_t max_message = 64 * 1024;
  // Bytes waiting to be written to one connection; an extension that stops reading is dropped.
  std::size_t max_queued = 8 * 1024 * 1024;
};

// The build's configuration: the two extension origins and the browsers to wake.
Settings configured();

// Registers relay_set_secret {secret}, relay_wait_connected {timeoutMs}, relay_open_all {urls},
// relay_open_general {tabs, link} and wake_browser, and answers what starts the server: it binds
// the first free port before it returns, and connections are then served on a thread the
// registration owns. Until it is called, the relay is as absent as with every port taken.
std::function<void()> register_commands(shell::Router& router, Settings settings = configured());

}  // namespace trovek::relay
