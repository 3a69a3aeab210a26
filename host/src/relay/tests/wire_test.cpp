/*
 * Checks the relay's readers of outside input against fixed cases: the Origin header and its exact
 * match, quoting for the log, parsing of the extension's JSON replies, and finding a socket's
 * owner in kernel socket tables given as text. Table-driven tests run every case through the same
 * calls and tag each failure with the case's name or text.
 */
#include "relay/wire.hpp"

#include <gtest/gtest.h>

#include <bit>

namespace trovek::relay {
namespace {

namespace http = boost::beast::http;
using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

constexpr const char* kAllowed = "chrome-extension://hmejeolbpfmfnallfocimlagnddmolfo";

// Each case gives the header as set (or none), what origin_of should return, and whether that
// passes origin_allowed. The allowed list holds an empty entry, so the missing, empty and
// non-ASCII cases, all seen as "", show that an empty origin never matches.
TEST(RelayOriginTest, OnlyTheExactValueOfAReadableHeaderCounts) {
  struct Case {
    std::string what;
    std::optional<std::string> header;  // none: no Origin header at all
    std::string seen;
    bool allowed;
  };
  const std::string upper = "chrome-extension://HMEJEOLBPFMFNALLFOCIMLAGNDDMOLFO";
  const std::vector<Case> cases = {
      {"the extension", kAllowed, kAllowed, true},
      {"upper-case identifier", upper, upper, false},
      {"trailing slash", std::string(kAllowed) + "/", std::string(kAllowed) + "/", false},
      {"a second value", std::string(kAllowed) + ", " + kAllowed,
       std::string(kAllowed) + ", " + kAllowed, false},
      {"another extension", "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"a web page", "https://example.com", "https://example.com", false},
      {"missing", std::nullopt, "", false},
      {"empty", "", "", false},
      {"a byte past ASCII", std::string(kAllowed) + "\xc3\xa9", "", false},
      {"a tab is readable", "a\tb", "a\tb", false},
  };
  for (const Case& c : cases) {
    http::request_header<> request;
    if (c.header) request.set(http::field::origin, *c.header);
    EXPECT_EQ(origin_of(request), c.seen) << c.what;
    EXPECT_EQ(origin_allowed(origin_of(request), {"", kAllowed}), c.allowed) << c.what;
  }
  // The header's name in any case.
  http::request_header<> shouted;
  shouted.insert("ORIGIN", kAllowed);
  EXPECT_EQ(origin_of(shouted), kAllowed);
}

TEST(RelayOriginTest, LoggedQuoted) {
  EXPECT_EQ(as_quoted(""), "\"\"");
  EXPECT_EQ(as_quoted(R"(a"b\c)"), R"("a\"b\\c")");
}

// A case with an id expects a reply with that id and the given ok; a case without one expects no
// reply. Only boolean true gives ok, but a reply needs only an object whose requestId is a
// non-negative integer that fits 64 bits: 0.5, 1.0 and 2^64 parse as floats and are refused.
TEST(RelayReplyTest, OnlyANonNegativeIntegerIdMakesAReply) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> id;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"({"requestId":0,"ok":true})", 0, true},
      {R"({"ok":true,"requestId":18446744073709551615,"extra":[1]})", UINT64_MAX, true},
      {R"({"requestId":3,"ok":"true"})", 3, false},
      {R"({"requestId":3,"ok":1})", 3, false},
      {R"({"requestId":3,"ok":false})", 3, false},
      {R"({"requestId":3})", 3, false},
      {R"({"requestId":"0","ok":true})", std::nullopt, false},
      {R"({"requestId":-1,"ok":true})", std::nullopt, false},
      {R"({"requestId":0.5,"ok":true})", std::nullopt, false},
      {R"({"requestId":1.0,"ok":true})", std::nullopt, false},
      {R"({"requestId":18446744073709551616,"ok":true})", std::nullopt, false},
      {R"({"requestId":null,"ok":true})", std::nullopt, false},
      {R"({"ok":true})", std::nullopt, false},
      {R"([{"requestId":0,"ok":true}])", std::nullopt, false},
      {R"({"requestId":0,"ok":true)", std::nullopt, false},
      {"", std::nullopt, false},
      {"7", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto reply = reply_of(c.text);
    ASSERT_EQ(reply.has_value(), c.id.has_value()) << c.text;
    if (!reply) continue;
    EXPECT_EQ(reply->request_id, *c.id) << c.text;
    EXPECT_EQ(reply->ok, c.ok) << c.text;
  }
}

// The tables as the kernel writes them on this (little-endian) machine.
TEST(RelaySocketTableTest, FindsTheOwnerOfThePeersSocket) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "little-endian rows";
  // Ports are hexadecimal: 223D is 8765 and D431 is 54321. The header line and the last row yield
  // no endpoints and are skipped.
  const std::string tcp4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      // The relay's own listening and accepted sockets, owned by the app (1000).
      "   0: 0100007F:223D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
      "11 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:223D 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 "
      "12 1 0000000000000000 20 4 30 10 -1\n"
      // The peer's end, owned by another user.
      "   2: 0100007F:D431 0100007F:223D 01 00000000:00000000 00:00000000 00000000  1001        0 "
      "13 1 0000000000000000 20 4 30 10 -1\n"
      "   3: garbage\n";
  const std::string tcp6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0000000000000000FFFF00000100007F:D432 0000000000000000FFFF00000100007F:223D 01 "
      "00000000:00000000 00:00000000 00000000  1002        0 14 1 0000000000000000 20 4 30 10 -1\n";
  const tcp::endpoint relay(make_address("127.0.0.1"), 8765);
  const tcp::endpoint peer(make_address("127.0.0.1"), 54321);
  const tcp::endpoint mapped_peer(make_address("127.0.0.1"), 54322);

  // The peer's socket has the peer as its own end and the relay as remote, so this finds row 2;
  // swapping them finds row 1, the relay's accepted socket.
  EXPECT_EQ(socket_owner(tcp4, peer, relay), 1001u);
  EXPECT_EQ(socket_owner(tcp4, relay, peer), 1000u);
  EXPECT_EQ(socket_owner(tcp6, mapped_peer, relay), 1002u);
  EXPECT_EQ(socket_owner(tcp4, mapped_peer, relay), std::nullopt);
  EXPECT_EQ(socket_owner(tcp4, tcp::endpoint(make_address("127.0.0.2"), 54321), relay),
            std::nullopt);
  EXPECT_EQ(socket_owner("", peer, relay), std::nullopt);
}

}  // namespace
}  // namespace trovek::relay
