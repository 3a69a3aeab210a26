#pragma once
// Whether an IP address is on the public internet, as opposed to this machine, a private or
// link-local network, or a reserved range: link titles are fetched from public addresses only,
// so the service cannot be used to reach what sits behind it.

#include <boost/asio/ip/address.hpp>

namespace trovek::service {

bool is_public_address(const boost::asio::ip::address& address);

}  // namespace trovek::service
