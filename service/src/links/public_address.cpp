/*
 * Decides whether an address is one the title fetcher may connect to. IPv4 addresses are matched
 * against a table of prefix ranges and IPv6 addresses against fixed prefixes. IPv6 forms that
 * carry an IPv4 address are unwrapped and judged by the IPv4 rules.
 */
#include "links/public_address.hpp"

#include <array>
#include <cstdint>

namespace trovek::service {

namespace {

using boost::asio::ip::address_v4;
using boost::asio::ip::address_v6;

bool public_v4(const address_v4& address) {
  std::uint32_t ip = address.to_uint();
  struct Range {
    std::uint32_t base;
    int bits;
  };
  // Special-purpose ranges (RFC 6890 and its updates), multicast and reserved space.
  static constexpr Range reserved[] = {
      {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
      {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0586300, 24}, {0xC0A80000, 16},
      {0xC6120000, 15}, {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
  };
  for (const Range& range : reserved) {
    // With 12 bits the mask is 0xFFF00000; each table entry has 4 to 24 bits, so the shift stays
    // within the 32-bit width.
    std::uint32_t mask = ~std::uint32_t{0} << (32 - range.bits);
    if ((ip & mask) == range.base) return false;
  }
  return true;
}

bool public_v6(const address_v6& address) {
  if (address.is_v4_mapped()) {
    // A v4-mapped address reaches the IPv4 host it carries, so it is judged by the IPv4 rules.
    return public_v4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address));
  }
  std::array<unsigned char, 16> b = address.to_bytes();
  if (address.is_unspecified() || address.is_loopback() || address.is_multicast()) return false;
  if ((b[0] & 0xFE) == 0xFC) return false;                  // fc00::/7 unique local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return false;  // fe80::/10 link-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return false;  // fec0::/10 site-local
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;  // 2001:db8::/32
  if (b[0] == 0x01 && b[1] == 0x00 && b[2] == 0 && b[3] == 0) return false;        // 100::/64
  bool zero_prefix = true;
  // The first 12 bytes being all zero also covers :: and ::1, besides the deprecated form.
  for (int i = 0; i < 12; ++i) zero_prefix = zero_prefix && b[i] == 0;
  if (zero_prefix) return false;  // ::/96, IPv4-compatible (deprecated)
  // Addresses that carry an IPv4 address to reach: NAT64 (64:ff9b::/96) and 6to4 (2002::/16).
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B) {
    // The embedded IPv4 address is the last four bytes.
    return public_v4(address_v4({b[12], b[13], b[14], b[15]}));
  }
  // The embedded IPv4 address is bytes 2 to 5.
  if (b[0] == 0x20 && b[1] == 0x02) return public_v4(address_v4({b[2], b[3], b[4], b[5]}));
  return true;
}

}  // namespace

bool is_public_address(const boost::asio::ip::address& address) {
  return address.is_v4() ? public_v4(address.to_v4()) : public_v6(address.to_v6());
}

}  // namespace trovek::service
