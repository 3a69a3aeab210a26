#pragma once
// The few cryptographic primitives the service needs, all from OpenSSL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovek::service {

// Bytes from the operating system's CSPRNG, as a byte string.
std::string random_bytes(std::size_t count);
// A random token of `count` bytes written as lower-case hex (2 * count characters).
std::string random_hex(std::size_t count);
// A random token of `count` bytes in unpadded base64url.
std::string random_token(std::size_t count);
// A random (version 4) UUID in lower case.
std::string new_uuid();

std::string to_hex(std::string_view bytes);
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
// Comparison whose time does not depend on where the inputs differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace trovek::service
