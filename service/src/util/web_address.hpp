#pragma once
// Absolute http(s)-style addresses taken apart: what the sign-in redirect allow-list and the
// link title fetcher look at.

#include <optional>
#include <string>
#include <string_view>

namespace trovek::service {

struct WebAddress {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 literal keeps its brackets
  std::string port;    // empty when the scheme's default
  std::string path;    // from the first "/" up to "?" (may be empty)
  std::string query;   // after "?" (may be empty)
};

// Absolute URLs with an authority; nothing for anything with a fragment, user info, white
// space, control characters or backslashes.
std::optional<WebAddress> parse_web_address(std::string_view url);

}  // namespace trovek::service
