#pragma once
// The loopback end of signing in: after the user signs in with Google in their own browser, the
// auth service sends the browser to http://localhost:<port>/?code=…; a listener on 127.0.0.1
// answers with a small themed page and hands the code to the UI, which exchanges it (the PKCE
// verifier never leaves the UI).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shell/router.hpp"

namespace trovek::oauth {

struct Timing {
  // The port may still be held for a moment by the listener of an earlier attempt.
  std::chrono::milliseconds bind_window = std::chrono::seconds(3);
  // How long a listener waits for the browser's redirect.
  std::chrono::milliseconds wait = std::chrono::minutes(5);
};

// The decoded value of the query parameter `name` in an HTTP request line ("GET /?a=b HTTP/1.1"):
// "+" is a space, "%XX" a byte, and bytes that are not UTF-8 become U+FFFD. The search stops at
// the first piece without "=".
std::optional<std::string> param(std::string_view request_line, std::string_view name);

// What a request to the listener brings, read from its head (the request line and headers): the
// code, else an error, else neither (a browser's stray request, such as for its icon).
struct Redirect {
  std::optional<std::string> code;
  std::optional<std::string> error;
};
Redirect redirect_of(std::string_view request_head);

// The page shown in the browser, in the colours of the UI's theme ("midnight", "royal" or
// "sakura"; anything else is midnight). `body_html` goes inside `main` as it is.
std::string page(std::string_view theme, std::string_view title, std::string_view body_html);

// Registers oauth_listen {port, theme} (answers the code, "sign-in-cancelled" when cancelled or
// superseded, or a message) and oauth_cancel. Listeners run on a worker thread owned by the
// registration; starting a listener ends any older one.
void register_commands(shell::Router& router, Timing timing = {});

}  // namespace trovek::oauth
