#pragma once
// The script every page of the app's own scheme gets at document start: it tells the page its
// window label, carries commands to the host, fans host events out to the page's handlers, and
// sends target="_blank" links to the system's handler.

#include <string>

namespace trovek::shell {

// Origin of the app's own pages; the only origin that may call host commands.
inline constexpr const char* kOwnOrigin = "trovek://localhost";

std::string bridge_script(const std::string& label, const std::string& nonce);

// The expression that delivers one host event to a page.
std::string event_script(const std::string& event, const std::string& payload_json);

}  // namespace trovek::shell
