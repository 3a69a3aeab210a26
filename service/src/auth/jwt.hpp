#pragma once
// JSON Web Tokens signed with HMAC-SHA-256, the form of the access tokens and the anon key.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trovek::service {

std::string sign_jwt(const nlohmann::json& claims, std::string_view key);

// The claims of a token signed with `key` whose `exp` (when present) lies after `now_seconds`;
// nothing for any other token.
std::optional<nlohmann::json> verify_jwt(std::string_view token, std::string_view key,
                                         std::int64_t now_seconds);

}  // namespace trovek::service
