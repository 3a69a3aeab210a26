// The account's own endpoints: the account check, settings, and the per-account secrets of
// the browser relay and the direct link.

#include "api/body.hpp"
#include "api/routes.hpp"
#include "util/crypto.hpp"

namespace trovek::service {

namespace {

// A valid token whose account row has since been deleted answers 401, not an empty user.
Response me(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  return Response::json(ctx.store.read([&](Connection& c) {
    auto q = c.sql("SELECT email, name FROM accounts WHERE id = ?1");
    q->bind(1, caller.account_id);
    if (q->step() != StepResult::Row) throw ApiError(401, "This account no longer exists");
    return json{
        {"id", caller.account_id}, {"email", q->column_text(0)}, {"name", q->column_text(1)}};
  }));
}

Response settings(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  // Answers a flat object of key to text value, in key order; an account with no settings gets {}.
  return Response::json(ctx.store.read([&](Connection& c) {
    json values = json::object();
    auto q = c.sql("SELECT key, value FROM settings WHERE account_id = ?1 ORDER BY key");
    q->bind(1, caller.account_id);
    while (q->step() == StepResult::Row) values[q->column_text(0)] = q->column_text(1);
    return values;
  }));
}

// For example "theme.dark:v2" passes, "a b" fails on the space, and a 101-character key fails on
// length.
bool valid_setting_key(const std::string& key) {
  if (key.empty() || key.size() > 100) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.' || c == ':';
    if (!ok) return false;
  }
  return true;
}

Response put_setting(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  // The path segment matched by "{}" in "/settings/{}".
  const std::string& key = request.params.at(0);
  if (!valid_setting_key(key)) {
    throw ApiError(400, "A setting key is 1 to 100 letters, digits, or _ - . :");
  }
  json body = object_body(request);
  std::string value = text_field(body, "value");
  ctx.store.write_account(caller.account_id, [&](Connection& c) {
    // Upsert on (account_id, key): a second PUT of the same key overwrites the value instead of
    // failing.
    auto q = c.sql(
        "INSERT INTO settings (account_id, key, value) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (account_id, key) DO UPDATE SET value = excluded.value");
    q->bind(1, caller.account_id).bind(2, key).bind(3, value);
    q->step();
  });
  return Response::no_content();
}

// A per-account random secret, made on first request and stable afterwards.
Response account_secret(ApiContext& ctx, Request& request, const char* select_sql,
                        const char* update_sql, const char* member) {
  // The select and the update run in one write_account call; the select reports 401 if the account
  // row is gone, a non-null column is returned as stored, and only a null column gets a new
  // random_hex(32) value saved. Both SQL strings bind ?1 to the account id and the update binds ?2
  // to the new secret.
  Caller caller = ctx.authenticate(request);
  std::string secret = ctx.store.write_account(caller.account_id, [&](Connection& c) {
    auto q = c.sql(select_sql);
    q->bind(1, caller.account_id);
    if (q->step() != StepResult::Row) throw ApiError(401, "This account no longer exists");
    if (!q->is_null(0)) return q->column_text(0);
    std::string made = random_hex(32);
    auto update = c.sql(update_sql);
    update->bind(1, caller.account_id).bind(2, made);
    update->step();
    return made;
  });
  return Response::json({{member, secret}});
}

}  // namespace

// The relay secret is answered as {"secret": ...} and the direct-link key as {"key": ...}.
void add_account_routes(Router& router, ApiContext& ctx) {
  router.add("GET", "/auth/me", [&ctx](Request& r) { return me(ctx, r); });
  router.add("GET", "/settings", [&ctx](Request& r) { return settings(ctx, r); });
  router.add("PUT", "/settings/{}", [&ctx](Request& r) { return put_setting(ctx, r); });
  router.add("GET", "/relay/secret", [&ctx](Request& r) {
    return account_secret(ctx, r, "SELECT relay_secret FROM accounts WHERE id = ?1",
                          "UPDATE accounts SET relay_secret = ?2 WHERE id = ?1", "secret");
  });
  router.add("GET", "/direct-link/key", [&ctx](Request& r) {
    return account_secret(ctx, r, "SELECT link_key FROM accounts WHERE id = ?1",
                          "UPDATE accounts SET link_key = ?2 WHERE id = ?1", "key");
  });
}

}  // namespace trovek::service
