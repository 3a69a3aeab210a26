/*
 * Turns outside input into values the relay can check: the readable Origin of an upgrade request
 * and its exact match against allowed values, a quoted string for the log, the extension's JSON
 * reply, and the uid owning a socket in the text of a kernel TCP table. The table reader splits
 * each row into whitespace-separated fields, decodes the local and remote columns into endpoints,
 * and compares them with the wanted pair after plain() turns IPv4-mapped addresses into IPv4, so
 * one endpoint matches in either table.
 */
#include "relay/wire.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

namespace trovek::relay {
namespace {

using boost::asio::ip::address;
using boost::asio::ip::address_v4;
using boost::asio::ip::address_v6;
using boost::asio::ip::tcp;

// Bytes 32 to 126 and tab pass; any other control byte or any byte above 126 fails, so a UTF-8
// character fails.
bool readable(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// An IPv4 address that reached an IPv6 socket is the same peer.
address plain(const address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
  }
  return a;
}

// The whole text must be hex digits: empty text, trailing characters or a value past 32 bits give
// no value.
std::optional<std::uint32_t> hex(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "0100007F:1F90": the address as the kernel's 32-bit words in this machine's byte order, then
// the port in hexadecimal.
std::optional<tcp::endpoint> endpoint_of(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view words = text.substr(0, colon);
  const auto port = hex(text.substr(colon + 1));
  // Eight digits are one IPv4 word and thirty-two are four IPv6 words; any other length, or a port
  // above 0xffff, is refused.
  if (!port || *port > 0xffff || (words.size() != 8 && words.size() != 32)) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  // memcpy keeps each word's in-memory byte order: on little-endian, 0100007F parses to
  // 0x0100007F, stored as 7F 00 00 01, which is 127.0.0.1.
  for (std::size_t i = 0; i * 8 < words.size(); ++i) {
    const auto word = hex(words.substr(i * 8, 8));
    if (!word) return std::nullopt;
    std::memcpy(bytes.data() + i * 4, &*word, 4);
  }
  address a;
  if (words.size() == 8) {
    a = address_v4(address_v4::bytes_type{bytes[0], bytes[1], bytes[2], bytes[3]});
  } else {
    address_v6::bytes_type v6{};
    std::copy(bytes.begin(), bytes.end(), v6.begin());
    a = address_v6(v6);
  }
  return tcp::endpoint(plain(a), static_cast<std::uint16_t>(*port));
}

bool same(const tcp::endpoint& a, const tcp::endpoint& b) {
  return a.port() == b.port() && plain(a.address()) == plain(b.address());
}

// Runs of spaces and tabs separate fields, and leading ones are skipped, so "   0: 0100007F:223D
// ..." gives "0:" first and the address second.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const auto end = std::min(line.find_first_of(" \t", start), line.size());
    out.push_back(line.substr(start, end - start));
    at = end;
  }
  return out;
}

}  // namespace

// Any byte outside readable() makes the whole header count as absent.
std::string origin_of(const boost::beast::http::request_header<>& request) {
  const auto it = request.find(boost::beast::http::field::origin);
  if (it == request.end()) return "";
  const std::string_view value = it->value();
  return readable(value) ? std::string(value) : "";
}

// Empty entries are skipped, so the "" returned for a missing or unreadable origin never matches.
bool origin_allowed(std::string_view origin, const std::vector<std::string>& allowed) {
  for (const std::string& one : allowed) {
    if (!one.empty() && origin == one) return true;
  }
  return false;
}

std::string as_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::optional<ExtensionReply> reply_of(std::string_view text) {
  // With exceptions off, bad JSON gives a discarded value, which is not an object.
  const auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("requestId");
  // Negative integers are number_integer, fractions and numbers past 64 bits number_float.
  if (id == message.end() || !id->is_number_unsigned()) return std::nullopt;
  const auto ok = message.find("ok");
  // A missing or non-boolean ok still gives a reply, with ok false.
  return ExtensionReply{id->get<std::uint64_t>(),
                        ok != message.end() && ok->is_boolean() && ok->get<bool>()};
}

std::optional<unsigned> socket_owner(std::string_view table, const tcp::endpoint& local,
                                     const tcp::endpoint& remote) {
  // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ..."
  constexpr std::size_t kLocal = 1, kRemote = 2, kUid = 7;
  while (!table.empty()) {
    const auto end = std::min(table.find('\n'), table.size());
    const auto row = fields(table.substr(0, end));
    // The last row may lack a newline; min keeps the removal within the text.
    table.remove_prefix(std::min(end + 1, table.size()));
    // Rows of seven or fewer fields cannot hold a uid; the header row gets past this, but its
    // column names have no colon and fail endpoint_of.
    if (row.size() <= kUid) continue;
    const auto own = endpoint_of(row[kLocal]);
    const auto peer = endpoint_of(row[kRemote]);
    if (!own || !peer || !same(*own, local) || !same(*peer, remote)) continue;
    unsigned uid = 0;
    const std::string_view text = row[kUid];
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
    // A uid that is not all digits leaves this row unmatched, and the scan goes on.
    if (error == std::errc{} && at == text.data() + text.size()) return uid;
  }
  return std::nullopt;
}

}  // namespace trovek::relay
