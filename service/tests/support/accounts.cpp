/*
 * Drives the service's own sign-in flow for tests: a PKCE pair, a posted sign-in form whose 303
 * redirect carries a code, and a token exchange that yields a Session. Client sends each data API
 * call with that session's bearer token, and its shorthands throw unless the service answers 201.
 * The remaining helpers read hex secrets from the service's data folder to verify or re-sign
 * access tokens. They also write a document row and its change-log entry straight into the
 * database.
 */
#include "support/accounts.hpp"

#include <fstream>
#include <stdexcept>

#include "auth/jwt.hpp"
#include "store/feed.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace trovek::service::testing {

Pkce Pkce::make() {
  std::string verifier = random_token(32);
  // The challenge is the base64url SHA-256 of the verifier, matching the s256 method in the
  // authorize query; sign_in later sends the verifier so the service can recompute it.
  return {verifier, base64url_encode(sha256(verifier))};
}

std::string authorize_query(const std::string& redirect_to, const std::string& challenge) {
  // Only the redirect address and the challenge are percent-encoded; the provider is fixed to
  // google.
  return "provider=google&redirect_to=" + percent_encode(redirect_to) +
         "&code_challenge=" + percent_encode(challenge) + "&code_challenge_method=s256";
}

HttpResponse submit_sign_in(const ServiceProcess& service, const std::string& email,
                            const std::string& name, const std::string& challenge,
                            const std::string& action, const std::string& redirect_to) {
  // The action is appended unencoded, so only plain words such as "sign-in" or "cancel" fit.
  std::string form = authorize_query(redirect_to, challenge) + "&email=" + percent_encode(email) +
                     "&name=" + percent_encode(name) + "&action=" + action;
  return service.request("POST", "/auth/v1/authorize", form,
                         {{"Content-Type", "application/x-www-form-urlencoded"}});
}

std::string query_param(const std::string& url, const std::string& name) {
  std::size_t question = url.find('?');
  // Both an address without a query and a missing parameter give "".
  if (question == std::string::npos) return {};
  auto params = parse_form(url.substr(question + 1));
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

HttpResponse token_request(const ServiceProcess& service, const std::string& grant,
                           const json& body) {
  // The grant goes in the query and the body as JSON; the only credential is the anon key header.
  return service.request("POST", "/auth/v1/token?grant_type=" + grant, body.dump(),
                         {{"apikey", service.anon_key()}});
}

Session sign_in(const ServiceProcess& service, const std::string& email, const std::string& name) {
  Pkce pkce = Pkce::make();
  HttpResponse redirect = submit_sign_in(service, email, name, pkce.challenge);
  std::string code = query_param(redirect.header("location"), "code");
  // Needs both a 303 and a non-empty code; a refused or cancelled form throws with the status.
  if (redirect.status != 303 || code.empty()) {
    throw std::runtime_error("sign-in form refused: " + std::to_string(redirect.status));
  }
  HttpResponse answer =
      token_request(service, "pkce", {{"auth_code", code}, {"code_verifier", pkce.verifier}});
  if (answer.status != 200) throw std::runtime_error("code exchange refused: " + answer.body);
  json session = answer.json();
  // The user id comes from the nested user object of the token answer.
  return {session["access_token"], session["refresh_token"], session["user"]["id"]};
}

HttpResponse Client::call(const std::string& method, const std::string& target,
                          const std::string& body) const {
  // Every call, including those with an empty body, carries the session's bearer token.
  return service_.request(method, target, body,
                          {{"Authorization", "Bearer " + session_.access_token}});
}

namespace {
json expect_created(const HttpResponse& response, const char* what) {
  // Throws with the status and body, so a failing setup step reports what the service said.
  if (response.status != 201) {
    throw std::runtime_error(std::string("creating a ") + what + " answered " +
                             std::to_string(response.status) + ": " + response.body);
  }
  return response.json();
}
}  // namespace

json Client::new_space(const std::string& name) const {
  return expect_created(post("/spaces", {{"id", new_uuid()}, {"name", name}}), "Space");
}

json Client::new_note(const std::string& space_id, const json& fields) const {
  json body = {
      {"id", new_uuid()}, {"space_id", space_id}, {"title", "Note"}, {"content", "<p>x</p>"}};
  // Caller fields override the defaults; for example {"title": "X"} replaces "Note" and keeps id,
  // space_id and content.
  body.update(fields);
  return expect_created(post("/notes", body), "note");
}

json Client::new_folder(const std::string& space_id, const std::string& name,
                        const json& parent_id) const {
  return expect_created(post("/spaces/" + space_id + "/folders",
                             {{"id", new_uuid()}, {"name", name}, {"parent_id", parent_id}}),
                        "folder");
}

std::string data_secret(const ServiceProcess& service, const char* file) {
  std::ifstream in(service.data_dir() / file);
  std::string hex;
  std::getline(in, hex);
  std::string bytes;
  // Each two hex characters become one byte, so "0aff" gives 0x0a then 0xff. A trailing odd
  // character is ignored because of i + 1 < size, and a missing file gives an empty line and an
  // empty secret.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

json access_claims(const ServiceProcess& service, const Session& session) {
  return *verify_jwt(session.access_token, data_secret(service, "signing-key"), 0);
}

std::string token_ending_at(const ServiceProcess& service, const Session& session,
                            std::int64_t exp) {
  json claims = access_claims(service, session);
  // Only exp changes; re-signing with the service's own key keeps the signature valid, so the
  // expiry is the only difference the service sees.
  claims["exp"] = exp;
  return sign_jwt(claims, data_secret(service, "signing-key"));
}

json seed_document(const ServiceProcess& service, const std::string& account_id,
                   const std::string& space_id, const std::string& name, const json& folder_id) {
  Store store(service.database(), 1);
  std::string id = new_uuid();
  store.write([&](Connection& c) {
    auto q = c.sql(
        "INSERT INTO documents (id, account_id, space_id, folder_id, name, type, size,"
        " created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'pdf', 1000, ?6, ?6)");
    // ?6 is bound once and used for both created_at and updated_at, so the two are equal; type and
    // size are fixed at 'pdf' and 1000.
    q->bind(1, id).bind(2, account_id).bind(3, space_id).bind(5, name).bind(6, iso_time(now_ms()));
    // A null folder_id is stored as SQL NULL, otherwise as its string.
    folder_id.is_null() ? q->bind_null(4) : q->bind(4, folder_id.get<std::string>());
    q->step();
    // Records the change-log entry in the same write, so readers of the change log see the
    // document appear.
    record_change(c, account_id, kind::document, id, "", now_ms());
  });
  // Reads the row back through find_document, so the caller gets the record as that lookup returns
  // it.
  return store.read([&](Connection& c) { return *find_document(c, account_id, id); });
}

}  // namespace trovek::service::testing
