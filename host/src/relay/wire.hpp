#pragma once
// What the relay reads from outside: the Origin of an upgrade request, the extension's replies,
// and the kernel's socket table that tells who owns the peer of a loopback connection.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovek::relay {

// Request line and headers of an upgrade request; a browser's fit many times over.
inline constexpr std::size_t kMaxRequestHead = 8 * 1024;

// The Origin header (name in any case) when every byte is visible ASCII or a tab, else "".
std::string origin_of(const boost::beast::http::request_header<>& request);

// Byte for byte one of the allowed values: no case folding, no trimming.
bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed);

// `text` as a quoted string for the log: quotes and backslashes escaped.
std::string as_quoted(std::string_view text);

struct ExtensionReply {
  std::uint64_t request_id = 0;
  bool ok = false;  // only the boolean true counts
};

// A JSON object whose requestId is a non-negative integer; anything else is not a reply.
std::optional<ExtensionReply> reply_of(std::string_view text);

// The owner (uid) of the TCP socket whose own address is `local` and whose peer is `remote`, from
// the text of /proc/net/tcp or /proc/net/tcp6 (an IPv4 address may appear there mapped).
std::optional<unsigned> socket_owner(std::string_view table,
                                     const boost::asio::ip::tcp::endpoint& local,
                                     const boost::asio::ip::tcp::endpoint& remote);

}  // namespace trovek::relay
