#include "api/context.hpp"

#include "auth/jwt.hpp"
#include "util/text.hpp"

namespace trovek::service {

std::optional<json> ApiContext::bearer_claims(const Request& request) const {
  const std::string* authorization = request.header("authorization");
  if (authorization == nullptr || authorization->size() <= 7 ||
      to_lower(authorization->substr(0, 7)) != "bearer ") {
    return std::nullopt;
  }
  auto claims = verify_jwt(trim(std::string_view(*authorization).substr(7)), secrets.signing_key,
                           now_ms() / 1000);
  if (!claims || claims->value("role", "") != "authenticated" || !claims->contains("sub") ||
      !(*claims)["sub"].is_string()) {
    return std::nullopt;
  }
  return claims;
}

Caller ApiContext::authenticate(const Request& request) const {
  auto claims = bearer_claims(request);
  if (!claims) {
    throw ApiError(401,
                   "Sign in to use this service: the bearer token is missing, invalid or expired");
  }
  Caller caller{(*claims)["sub"].get<std::string>(), claims->value("email", "")};
  if (!allowed(caller.email)) {
    throw ApiError(403, "This account is not allowed to use this service.");
  }
  return caller;
}

bool ApiContext::allowed(const std::string& email) const {
  if (config.allowed_accounts.empty()) return true;
  std::string address = to_lower(email);
  std::size_t at = address.rfind('@');
  for (const auto& entry : config.allowed_accounts) {
    std::string rule = to_lower(entry);
    if (rule == address) return true;
    if (!rule.empty() && rule[0] == '@' && at != std::string::npos && address.substr(at) == rule) {
      return true;
    }
  }
  return false;
}

}  // namespace trovek::service
