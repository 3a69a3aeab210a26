// Accounts and sign-in: the part of the Supabase Auth HTTP interface that @supabase/auth-js
// uses for the PKCE code flow, with the service's own sign-in page in place of a provider.

#include <algorithm>
#include <variant>

#include "api/body.hpp"
#include "api/routes.hpp"
#include "auth/jwt.hpp"
#include "auth/sign_in_page.hpp"
#include "pages/page.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

// Lifetime of an access token in seconds; feeds exp, expires_in and expires_at alike.
constexpr std::int64_t access_token_seconds = 3600;
// Lifetime of a sign-in code: stored as now_ms() + 300000.
constexpr std::int64_t code_seconds = 300;

// Errors in the form auth-js reads (`msg`, `error_code`) and with the `detail` of every answer.
ApiError auth_error(unsigned status, const std::string& error_code, const std::string& message) {
  // The third argument is the error's JSON detail; e.g. a missing API key gives {code: 401,
  // error_code: "no_api_key", msg: "No API key found in request"}.
  return ApiError(status, message,
                  {{"code", status}, {"error_code", error_code}, {"msg", message}});
}

// Codes and refresh tokens are stored only as this hex SHA-256; lookups hash the presented value
// and match on the hash.
std::string hash_token(const std::string& token) { return to_hex(sha256(token)); }

// The endpoints that Supabase puts behind its API gateway want the public anon key.
void require_api_key(ApiContext& ctx, const Request& request) {
  // A missing header and a wrong key give different error codes; the key is compared with
  // constant_time_equal.
  const std::string* key = request.header("apikey");
  if (key == nullptr) throw auth_error(401, "no_api_key", "No API key found in request");
  if (!constant_time_equal(*key, ctx.secrets.anon_key)) {
    throw auth_error(401, "invalid_api_key", "Invalid API key");
  }
}

struct Account {
  std::string id, email, name, created_at, updated_at, last_sign_in_at;
};

std::optional<Account> load_account(Connection& c, const std::string& id) {
  // coalesce turns a null last_sign_in_at into '', which user_json turns back into JSON null.
  auto q = c.sql(
      "SELECT id, email, name, created_at, updated_at, coalesce(last_sign_in_at, '')"
      " FROM accounts WHERE id = ?1");
  q->bind(1, id);
  if (q->step() != StepResult::Row) return std::nullopt;
  return Account{q->column_text(0), q->column_text(1), q->column_text(2),
                 q->column_text(3), q->column_text(4), q->column_text(5)};
}

json user_json(const Account& a) {
  json metadata = {{"email", a.email}, {"full_name", a.name}, {"name", a.name}};
  json last = a.last_sign_in_at.empty() ? json(nullptr) : json(a.last_sign_in_at);
  // Both confirmation times are set to created_at, the provider is always email, and identities is
  // empty.
  return {{"id", a.id},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", a.email},
          {"email_confirmed_at", a.created_at},
          {"confirmed_at", a.created_at},
          {"phone", ""},
          {"last_sign_in_at", last},
          {"app_metadata", {{"provider", "email"}, {"providers", json::array({"email"})}}},
          {"user_metadata", metadata},
          {"identities", json::array()},
          {"created_at", a.created_at},
          {"updated_at", a.updated_at},
          {"is_anonymous", false}};
}

// A new access token and refresh token in the session (one sign-in on one device).
json issue_session(ApiContext& ctx, Connection& c, const Account& account,
                   const std::string& session_id) {
  // The new refresh token's hash is tied to the session, which is how refresh_grant later finds
  // the session; the plain token leaves only in the answer.
  std::string refresh_token = random_token(32);
  auto q =
      c.sql("INSERT INTO refresh_tokens (token_hash, session_id, created_at) VALUES (?1, ?2, ?3)");
  q->bind(1, hash_token(refresh_token)).bind(2, session_id).bind(3, now_ms());
  q->step();
  // JWT times are in seconds: e.g. now_ms() 5000000 gives iat 5000 and exp 8600.
  std::int64_t now = now_ms() / 1000;
  json user = user_json(account);
  // app_metadata and user_metadata are copied from the user object, so the token and the returned
  // user agree.
  json claims = {{"iss", "trovek-service"},
                 {"sub", account.id},
                 {"aud", "authenticated"},
                 {"role", "authenticated"},
                 {"email", account.email},
                 {"iat", now},
                 {"exp", now + access_token_seconds},
                 {"session_id", session_id},
                 {"aal", "aal1"},
                 {"is_anonymous", false},
                 {"app_metadata", user["app_metadata"]},
                 {"user_metadata", user["user_metadata"]}};
  return {{"access_token", sign_jwt(claims, ctx.secrets.signing_key)},
          {"token_type", "bearer"},
          {"expires_in", access_token_seconds},
          {"expires_at", now + access_token_seconds},
          {"refresh_token", refresh_token},
          {"user", std::move(user)}};
}

// ---- the sign-in page ----

// The page's parameters checked; the loopback rule is this service's configuration.
SignInForm checked_form(ApiContext& ctx, const std::map<std::string, std::string>& params,
                        const Request& request) {
  // The loopback rule is checked before the form, so a refused remote browser learns nothing about
  // its parameters.
  if (!ctx.config.remote_sign_in && !request.peer_is_loopback) {
    throw ApiError(403, "The local sign-in only answers browsers on the service's own machine");
  }
  // read_sign_in_form yields either a checked form or a problem text; the text becomes a 400
  // validation_failed.
  auto form = read_sign_in_form(params, ctx.redirects);
  if (auto* problem = std::get_if<std::string>(&form)) {
    throw auth_error(400, "validation_failed", *problem);
  }
  return std::get<SignInForm>(std::move(form));
}

std::string host_of(const Request& request) {
  const std::string* host = request.header("host");
  // Only used in the rendered page's wording.
  return host != nullptr ? *host : std::string("this computer");
}

// 303 makes the browser follow with GET; the body is empty, so no content type, and no-referrer
// keeps this page's URL, with its parameters, out of the Referer sent to the redirect target.
Response redirect(const std::string& location) {
  Response response;
  response.status = 303;
  response.content_type.clear();
  response.headers.emplace_back("Location", location);
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  return response;
}

Response authorize_page(ApiContext& ctx, Request& request) {
  SignInForm form = checked_form(ctx, request.query, request);
  return page_response(render_sign_in_page(form, host_of(request)), 200);
}

Response authorize_submit(ApiContext& ctx, Request& request) {
  // The form's origin is checked before its fields are parsed or used.
  if (!posted_from_own_page(request)) {
    throw auth_error(403, "validation_failed", "The sign-in form was posted from another site");
  }
  auto params = parse_form(request.body);
  SignInForm form = checked_form(ctx, params, request);
  // Cancel sends the OAuth-style access_denied back to redirect_to without looking at email or
  // name.
  if (params["action"] == "cancel") {
    return redirect(with_query(form.redirect_to, "error=access_denied&error_description=" +
                                                     percent_encode("The sign-in was cancelled")));
  }
  form.email = std::string(trim(params["email"]));
  form.name = std::string(trim(params["name"]));
  // When entry_problem reports something, the page is drawn again with the entered values and a
  // 400.
  form.error = entry_problem(form);
  if (!form.error.empty()) return page_response(render_sign_in_page(form, host_of(request)), 400);
  std::string email = to_lower(form.email);

  std::string code = random_token(32);
  ctx.store.write([&](Connection& c) {
    std::string now = iso_time(now_ms());
    // The name is an account's own once made: signing in again does not rename it.
    auto upsert = c.sql(
        "INSERT INTO accounts (id, email, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)"
        " ON CONFLICT (email) DO NOTHING");
    upsert->bind(1, new_uuid()).bind(2, email).bind(3, form.name).bind(4, now);
    upsert->step();
    // Selecting by email links the code to the existing account or the one just inserted, in the
    // same transaction, with its challenge and an expiry 300000 ms ahead.
    auto q = c.sql(
        "INSERT INTO auth_codes (code_hash, account_id, code_challenge, expires_at)"
        " SELECT ?1, id, ?2, ?3 FROM accounts WHERE email = ?4");
    q->bind(1, hash_token(code)).bind(2, form.code_challenge);
    q->bind(3, now_ms() + code_seconds * 1000).bind(4, email);
    q->step();
  });
  // The plain code travels only in this redirect; the table holds its hash.
  return redirect(with_query(form.redirect_to, "code=" + code));
}

// ---- tokens ----

json pkce_grant(ApiContext& ctx, const json& body) {
  std::string code = text_field(body, "auth_code");
  std::string verifier = text_field(body, "code_verifier");
  // The outcome is decided inside the transaction but thrown after it, so that a code is
  // spent even by a failed exchange.
  auto outcome = ctx.store.write([&](Connection& c) -> std::variant<json, ApiError> {
    auto q =
        c.sql("SELECT account_id, code_challenge, expires_at FROM auth_codes WHERE code_hash = ?1");
    q->bind(1, hash_token(code));
    // An unknown code hash is refused before anything is written.
    if (q->step() != StepResult::Row) {
      return auth_error(400, "flow_state_not_found", "The sign-in code is not valid");
    }
    std::string account_id = q->column_text(0), challenge = q->column_text(1);
    std::int64_t expires_at = q->column_int64(2);
    // Spent only by the exchange whose update found it unspent: of two at once, one wins.
    auto spend = c.sql("UPDATE auth_codes SET used = 1 WHERE code_hash = ?1 AND used = 0");
    spend->bind(1, hash_token(code));
    spend->step();
    // No changed row means the code was already spent, by an earlier or concurrent exchange.
    bool used = c.changes() == 0;
    if (used) return auth_error(400, "flow_state_not_found", "The sign-in code was already used");
    // Expiry is checked only after spending, so an expired code is spent as well: a code made at t
    // and presented at t + 300001 ms fails and cannot be retried.
    if (expires_at < now_ms())
      return auth_error(400, "flow_state_expired", "The sign-in code has expired");
    // The S256 rule: base64url of SHA-256 of the verifier must equal the challenge stored with the
    // code.
    if (!constant_time_equal(base64url_encode(sha256(verifier)), challenge)) {
      return auth_error(400, "bad_code_verifier",
                        "The code verifier does not match the sign-in's code challenge");
    }
    // Stamped before the account is loaded, so the returned user already shows this sign-in.
    auto touch = c.sql("UPDATE accounts SET last_sign_in_at = ?2 WHERE id = ?1");
    touch->bind(1, account_id).bind(2, iso_time(now_ms()));
    touch->step();
    // Every successful exchange starts a new session; its refresh tokens all point at it.
    std::string session_id = new_uuid();
    auto session = c.sql("INSERT INTO sessions (id, account_id, created_at) VALUES (?1, ?2, ?3)");
    session->bind(1, session_id).bind(2, account_id).bind(3, now_ms());
    session->step();
    auto account = load_account(c, account_id);
    if (!account) return auth_error(400, "user_not_found", "The account no longer exists");
    return issue_session(ctx, c, *account, session_id);
  });
  // Thrown only once write has returned, so the code's spend is kept.
  if (auto* error = std::get_if<ApiError>(&outcome)) throw *error;
  return std::get<json>(outcome);
}

json refresh_grant(ApiContext& ctx, const json& body) {
  std::string token = text_field(body, "refresh_token");
  // Set only when a reused token revokes a session; the notice is sent after the transaction.
  std::string ended_account;
  auto outcome = ctx.store.write([&](Connection& c) -> std::variant<json, ApiError> {
    auto q = c.sql(
        "SELECT t.session_id, t.rotated_at, s.revoked_at IS NOT NULL, s.account_id"
        " FROM refresh_tokens t JOIN sessions s ON s.id = t.session_id WHERE t.token_hash = ?1");
    q->bind(1, hash_token(token));
    if (q->step() != StepResult::Row) {
      return auth_error(400, "refresh_token_not_found",
                        "Invalid Refresh Token: Refresh Token Not Found");
    }
    std::string session_id = q->column_text(0), account_id = q->column_text(3);
    std::optional<std::int64_t> rotated_at;
    if (!q->is_null(1)) rotated_at = q->column_int64(1);
    // A revoked session refuses every token of it, rotated or not.
    bool revoked = q->column_int64(2) != 0;
    if (revoked) {
      return auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Session Ended");
    }
    std::int64_t now = now_ms();
    // With a grace of 10000 ms, a token rotated at 50000 and presented again at 55000 gets new
    // tokens, while at 60000 the whole session is revoked.
    if (rotated_at && now - *rotated_at >= ctx.config.refresh_reuse_grace_ms) {
      // A rotated token coming back means it leaked or was copied: end the whole session.
      auto revoke = c.sql("UPDATE sessions SET revoked_at = ?2 WHERE id = ?1");
      revoke->bind(1, session_id).bind(2, now);
      revoke->step();
      ended_account = account_id;
      return auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    // Back within the grace: the answer to the rotation was most likely lost on its way (a
    // dropped connection, a suspended machine), so the session goes on with new tokens.
    if (!rotated_at) {
      // Only the first use stamps rotated_at, so the grace is counted from the first rotation and
      // not from each retry.
      auto rotate = c.sql("UPDATE refresh_tokens SET rotated_at = ?2 WHERE token_hash = ?1");
      rotate->bind(1, hash_token(token)).bind(2, now);
      rotate->step();
    }
    auto account = load_account(c, account_id);
    if (!account) return auth_error(400, "user_not_found", "The account no longer exists");
    return issue_session(ctx, c, *account, session_id);
  });
  // Told with the account id, outside the transaction.
  if (!ended_account.empty()) ctx.sessions.ended(ended_account);
  if (auto* error = std::get_if<ApiError>(&outcome)) throw *error;
  return std::get<json>(outcome);
}

Response token(ApiContext& ctx, Request& request) {
  // The API key is checked before the body or grant type is read.
  require_api_key(ctx, request);
  json body = object_body(request);
  // The grant type comes from the query string, not the body.
  const std::string* grant = request.query_value("grant_type");
  if (grant != nullptr && *grant == "pkce") return Response::json(pkce_grant(ctx, body));
  if (grant != nullptr && *grant == "refresh_token")
    return Response::json(refresh_grant(ctx, body));
  throw auth_error(400, "unsupported_grant_type", "Unsupported grant type");
}

// The claims of the request's access token, whatever the account allow-list says.
json token_claims(ApiContext& ctx, const Request& request) {
  auto claims = ctx.bearer_claims(request);
  // A token without a string session_id is refused, as is one bearer_claims rejects.
  if (!claims || !claims->contains("session_id") || !(*claims)["session_id"].is_string()) {
    throw auth_error(401, "bad_jwt", "This endpoint needs a valid bearer token");
  }
  return *claims;
}

Response logout(ApiContext& ctx, Request& request) {
  require_api_key(ctx, request);
  json claims = token_claims(ctx, request);
  const std::string* scope_param = request.query_value("scope");
  // A missing scope means global: every session of the account.
  std::string scope = scope_param != nullptr ? *scope_param : "global";
  if (scope != "local" && scope != "global" && scope != "others") {
    throw auth_error(400, "validation_failed", "`scope` must be local, global or others");
  }
  ctx.store.write([&](Connection& c) {
    auto q = c.sql(
        "UPDATE sessions SET revoked_at = ?3 WHERE revoked_at IS NULL AND account_id = ?1"
        " AND CASE ?4 WHEN 'local' THEN id = ?2 WHEN 'others' THEN id != ?2 ELSE TRUE END");
    q->bind(1, claims["sub"].get<std::string>()).bind(2, claims["session_id"].get<std::string>());
    q->bind(3, now_ms()).bind(4, scope);
    q->step();
  });
  // Sent for every scope, even when no row changed.
  ctx.sessions.ended(claims["sub"].get<std::string>());
  return Response::no_content();
}

Response user(ApiContext& ctx, Request& request) {
  require_api_key(ctx, request);
  json claims = token_claims(ctx, request);
  auto account = ctx.store.read(
      [&](Connection& c) { return load_account(c, claims["sub"].get<std::string>()); });
  // Answers 404 when the token is valid but its account is gone.
  if (!account) throw auth_error(404, "user_not_found", "User not found");
  return Response::json(user_json(*account));
}

}  // namespace

// Each route is a lambda capturing ctx by reference, so ctx must outlive the router.
void add_auth_routes(Router& router, ApiContext& ctx) {
  router.add("GET", "/auth/v1/authorize", [&ctx](Request& r) { return authorize_page(ctx, r); });
  router.add("POST", "/auth/v1/authorize", [&ctx](Request& r) { return authorize_submit(ctx, r); });
  router.add("POST", "/auth/v1/token", [&ctx](Request& r) { return token(ctx, r); });
  router.add("POST", "/auth/v1/logout", [&ctx](Request& r) { return logout(ctx, r); });
  router.add("GET", "/auth/v1/user", [&ctx](Request& r) { return user(ctx, r); });
}

}  // namespace trovek::service
