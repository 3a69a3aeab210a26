/*
 * Signs and verifies compact HS256 tokens. sign_jwt joins a fixed header and the claims, each
 * base64url-encoded, then adds the HMAC-SHA-256 of that text. verify_jwt recomputes the MAC over
 * everything before the second dot and compares it before decoding anything.
 */
#include "auth/jwt.hpp"

#include "util/crypto.hpp"

namespace trovek::service {

namespace {
const std::string& header_part() {
  // Encoded once and reused for every token.
  static const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  return header;
}
}  // namespace

std::string sign_jwt(const nlohmann::json& claims, std::string_view key) {
  std::string signing_input = header_part() + "." + base64url_encode(claims.dump());
  return signing_input + "." + base64url_encode(hmac_sha256(key, signing_input));
}

std::optional<nlohmann::json> verify_jwt(std::string_view token, std::string_view key,
                                         std::int64_t now_seconds) {
  std::size_t first = token.find('.');
  std::size_t second = first == std::string_view::npos ? first : token.find('.', first + 1);
  // A token with fewer than two dots is refused. A third dot falls into the signature part, which
  // base64url never contains, so that token fails the comparison.
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view signing_input = token.substr(0, second);
  std::string expected = base64url_encode(hmac_sha256(key, signing_input));
  // A constant-time comparison, so the time taken does not show how much of the signature matched.
  if (!constant_time_equal(expected, token.substr(second + 1))) return std::nullopt;

  // Only tokens this service signed get this far; still check what they claim.
  auto header = base64url_decode(token.substr(0, first));
  auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
  if (!header || !payload) return std::nullopt;
  // With exceptions off, malformed JSON yields a discarded value, which is not an object and is
  // refused below.
  auto header_json = nlohmann::json::parse(*header, nullptr, false);
  auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!header_json.is_object() || header_json.value("alg", "") != "HS256" || !claims.is_object()) {
    return std::nullopt;
  }
  if (claims.contains("exp")) {
    // `exp` must be an integer strictly later than now, so exp == now is already refused; a token
    // without `exp` is not checked for age.
    if (!claims["exp"].is_number_integer() || claims["exp"].get<std::int64_t>() <= now_seconds) {
      return std::nullopt;
    }
  }
  return claims;
}

}  // namespace trovek::service
