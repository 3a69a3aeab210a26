#pragma once
// Signing test accounts in through the service's own sign-in page and token endpoint, and
// talking to the data API as one of them.

#include <nlohmann/json.hpp>
#include <string>

#include "support/service_process.hpp"

namespace trovek::service::testing {

using nlohmann::json;

inline const std::string app_redirect = "http://localhost:1421";

struct Pkce {
  std::string verifier;
  std::string challenge;
  static Pkce make();
};

// The query of GET /auth/v1/authorize as auth-js builds it.
std::string authorize_query(const std::string& redirect_to, const std::string& challenge);

// Submits the sign-in form with `action` ("sign-in" or "cancel"); the raw answer.
HttpResponse submit_sign_in(const ServiceProcess& service, const std::string& email,
                            const std::string& name, const std::string& challenge,
                            const std::string& action = "sign-in",
                            const std::string& redirect_to = app_redirect);

// The value of a query parameter in a redirect address ("" when absent).
std::string query_param(const std::string& url, const std::string& name);

// POST /auth/v1/token?grant_type=… with the anon key.
HttpResponse token_request(const ServiceProcess& service, const std::string& grant,
                           const json& body);

struct Session {
  std::string access_token;
  std::string refresh_token;
  std::string user_id;
};

// The whole sign-in: form, redirect with code, code exchange.
Session sign_in(const ServiceProcess& service, const std::string& email,
                const std::string& name = "Tester");

// A signed-in account calling the data API.
class Client {
 public:
  Client(const ServiceProcess& service, Session session)
      : service_(service), session_(std::move(session)) {}

  HttpResponse get(const std::string& target) const { return call("GET", target, ""); }
  HttpResponse post(const std::string& target, const json& body) const {
    return call("POST", target, body.dump());
  }
  HttpResponse patch(const std::string& target, const json& body) const {
    return call("PATCH", target, body.dump());
  }
  HttpResponse put(const std::string& target, const json& body) const {
    return call("PUT", target, body.dump());
  }
  HttpResponse del(const std::string& target) const { return call("DELETE", target, ""); }
  HttpResponse call(const std::string& method, const std::string& target,
                    const std::string& body) const;

  const Session& session() const { return session_; }

  // Shorthands that expect success and return the answer's JSON.
  json new_space(const std::string& name = "Space") const;
  json new_note(const std::string& space_id, const json& fields = json::object()) const;
  json new_folder(const std::string& space_id, const std::string& name,
                  const json& parent_id = nullptr) const;

 private:
  const ServiceProcess& service_;
  Session session_;
};

// A secret of the service's data folder as raw bytes ("signing-key", "storage-key").
std::string data_secret(const ServiceProcess& service, const char* file);
// An access token of the session signed with the service's key, ending at `exp` (Unix
// seconds): one already past, or one about to end.
std::string token_ending_at(const ServiceProcess& service, const Session& session,
                            std::int64_t exp);
// The claims of a session's access token.
json access_claims(const ServiceProcess& service, const Session& session);

// Documents enter by upload; tests put one straight into the service's database, with its
// change-log entry, as the upload endpoints would.
json seed_document(const ServiceProcess& service, const std::string& account_id,
                   const std::string& space_id, const std::string& name,
                   const json& folder_id = nullptr);

}  // namespace trovek::service::testing
