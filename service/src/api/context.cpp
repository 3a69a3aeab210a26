/*
 * Checks bearer tokens and the account allow-list for ApiContext. A token counts only when
 * `verify_jwt` accepts it with the signing key at the current second, its claims have the expected
 * role and types, and `sessions` still holds its session open. `authenticate` then builds a Caller
 * and applies the allow-list, while `token_caller` builds the Caller without it.
 */
#include "api/context.hpp"

#include "auth/jwt.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

// Called only on claims that `access_claims` accepted, so `sub` is a string; a missing `exp` gives
// an expiry of 0.
Caller caller_of(const json& claims) {
  const json& exp = claims.contains("exp") ? claims["exp"] : json();
  return {claims["sub"].get<std::string>(), claims.value("email", ""),
          exp.is_number_integer() ? exp.get<std::int64_t>() : 0};
}

}  // namespace

std::optional<json> ApiContext::access_claims(std::string_view token) const {
  auto claims = verify_jwt(token, secrets.signing_key, now_ms() / 1000);
  if (!claims || !claims->is_object()) return std::nullopt;
  // Claims of the wrong type are a bad token, not a failure of the service.
  auto member = [&](const char* name) { return claims->contains(name) ? (*claims)[name] : json(); };
  json role = member("role"), sub = member("sub"), session = member("session_id");
  json email = member("email"), exp = member("exp");
  if (role != "authenticated" || !sub.is_string() || !session.is_string() ||
      !(email.is_null() || email.is_string()) || !(exp.is_null() || exp.is_number_integer())) {
    return std::nullopt;
  }
  if (!sessions.open(sub.get<std::string>(), session.get<std::string>())) return std::nullopt;
  return claims;
}

std::optional<json> ApiContext::bearer_claims(const Request& request) const {
  const std::string* authorization = request.header("authorization");
  // The scheme is compared without regard to case, and a bare "Bearer " with nothing after it is
  // refused; the token is trimmed before it is checked.
  if (authorization == nullptr || authorization->size() <= 7 ||
      to_lower(authorization->substr(0, 7)) != "bearer ") {
    return std::nullopt;
  }
  return access_claims(trim(std::string_view(*authorization).substr(7)));
}

std::optional<Caller> ApiContext::token_caller(std::string_view token) const {
  auto claims = access_claims(token);
  if (!claims) return std::nullopt;
  return caller_of(*claims);
}

Caller ApiContext::authenticate(const Request& request) const {
  auto claims = bearer_claims(request);
  if (!claims) {
    throw ApiError(401,
                   "Sign in to use this service: the bearer token is missing, invalid or expired");
  }
  Caller caller = caller_of(*claims);
  if (!allowed(caller.email)) {
    throw ApiError(403, "This account is not allowed to use this service.");
  }
  return caller;
}

// An empty list admits everyone. Entries are compared without regard to case: an entry that is a
// whole address must match exactly, and an entry starting with '@' matches any address whose text
// from its last '@' on is equal to it.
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
