#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "store/store.hpp"
#include "support/accounts.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace trovek::service::testing {
namespace {

TEST(SignIn, PkceRoundTrip) {
  ServiceProcess service;
  Pkce pkce = Pkce::make();

  HttpResponse page =
      service.request("GET", "/auth/v1/authorize?" + authorize_query(app_redirect, pkce.challenge));
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  for (const char* part :
       {"Local sign-in", "id=\"email\" name=\"email\"", "id=\"name\" name=\"name\"",
        "id=\"sign-in\"", "id=\"cancel\"", pkce.challenge.c_str()}) {
    EXPECT_NE(page.body.find(part), std::string::npos) << part;
  }

  HttpResponse redirect = submit_sign_in(service, "Ann@Example.com", "Ann Lee", pkce.challenge);
  ASSERT_EQ(redirect.status, 303);
  std::string location = redirect.header("location");
  EXPECT_EQ(location.rfind(app_redirect + "?code=", 0), 0u) << location;
  std::string code = query_param(location, "code");

  HttpResponse exchange =
      token_request(service, "pkce", {{"auth_code", code}, {"code_verifier", pkce.verifier}});
  ASSERT_EQ(exchange.status, 200) << exchange.body;
  json session = exchange.json();
  EXPECT_EQ(session["token_type"], "bearer");
  EXPECT_GT(session["expires_in"].get<int>(), 0);
  EXPECT_FALSE(session["refresh_token"].get<std::string>().empty());
  EXPECT_EQ(session["user"]["email"], "ann@example.com");
  EXPECT_EQ(session["user"]["user_metadata"]["full_name"], "Ann Lee");

  std::string bearer = "Bearer " + session["access_token"].get<std::string>();
  HttpResponse user = service.request("GET", "/auth/v1/user", "",
                                      {{"apikey", service.anon_key()}, {"Authorization", bearer}});
  ASSERT_EQ(user.status, 200);
  EXPECT_EQ(user.json()["id"], session["user"]["id"]);
  HttpResponse me = service.request("GET", "/auth/me", "", {{"Authorization", bearer}});
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json()["email"], "ann@example.com");

  // The same address signs in to the same account.
  EXPECT_EQ(sign_in(service, "ann@example.com").user_id, session["user"]["id"]);
}

TEST(SignIn, CodeExchangeRefusals) {
  ServiceProcess service;
  struct Case {
    const char* name;
    bool wrong_verifier;
    int uses_before;  // successful exchanges of the same code before this one
  };
  const Case cases[] = {{"wrong verifier", true, 0}, {"reused code", false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pkce pkce = Pkce::make();
    std::string code = query_param(
        submit_sign_in(service, "bo@example.com", "Bo", pkce.challenge).header("location"), "code");
    for (int i = 0; i < c.uses_before; ++i) {
      ASSERT_EQ(
          token_request(service, "pkce", {{"auth_code", code}, {"code_verifier", pkce.verifier}})
              .status,
          200);
    }
    std::string verifier = c.wrong_verifier ? Pkce::make().verifier : pkce.verifier;
    HttpResponse refused =
        token_request(service, "pkce", {{"auth_code", code}, {"code_verifier", verifier}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(refused.json().contains("detail"));
    EXPECT_TRUE(refused.json()["msg"].is_string());
    // A code is spent by any exchange, even a refused one.
    EXPECT_EQ(
        token_request(service, "pkce", {{"auth_code", code}, {"code_verifier", pkce.verifier}})
            .status,
        400);
  }
  EXPECT_EQ(
      token_request(service, "pkce", {{"auth_code", "made-up"}, {"code_verifier", "x"}}).status,
      400);
}

TEST(SignIn, RefusesRedirectsOffTheAllowList) {
  ServiceProcess service;
  Pkce pkce = Pkce::make();
  for (const char* redirect :
       {"http://evil.example/", "http://localhost:14210", "http://localhost:1421@evil.example",
        "https://localhost:1421", ""}) {
    SCOPED_TRACE(redirect);
    HttpResponse page =
        service.request("GET", "/auth/v1/authorize?" + authorize_query(redirect, pkce.challenge));
    EXPECT_EQ(page.status, 400);
    HttpResponse submitted =
        submit_sign_in(service, "cy@example.com", "Cy", pkce.challenge, "sign-in", redirect);
    EXPECT_EQ(submitted.status, 400);
    EXPECT_EQ(submitted.header("location"), "");
  }
}

TEST(SignIn, RefusesPageRequestsWithoutAPkceChallenge) {
  ServiceProcess service;
  const std::string redirect = "redirect_to=" + percent_encode(app_redirect);
  for (const std::string& query :
       {"provider=google&" + redirect,
        "provider=google&" + redirect + "&code_challenge=short&code_challenge_method=s256",
        "provider=google&" + redirect + "&code_challenge=" + Pkce::make().challenge +
            "&code_challenge_method=plain",
        redirect + "&code_challenge=" + Pkce::make().challenge + "&code_challenge_method=s256"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(service.request("GET", "/auth/v1/authorize?" + query).status, 400);
  }
}

TEST(SignIn, CancelRedirectsWithAccessDenied) {
  ServiceProcess service;
  HttpResponse cancelled = submit_sign_in(service, "", "", Pkce::make().challenge, "cancel");
  ASSERT_EQ(cancelled.status, 303);
  std::string location = cancelled.header("location");
  EXPECT_EQ(query_param(location, "error"), "access_denied");
  EXPECT_EQ(query_param(location, "code"), "");
}

TEST(SignIn, FormShowsWhatItCannotUse) {
  ServiceProcess service;
  struct Case {
    const char* email;
    const char* name;
  };
  for (const Case& c : {Case{"not-an-address", "Di"}, Case{"di@example.com", "   "},
                        Case{"di @example.com", "Di"}}) {
    SCOPED_TRACE(c.email);
    HttpResponse again = submit_sign_in(service, c.email, c.name, Pkce::make().challenge);
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.header("location"), "");
    EXPECT_NE(again.body.find("class=\"error\""), std::string::npos);
  }
}

TEST(SignIn, OnlyTheServicesOwnPageMayPostTheForm) {
  ServiceProcess service;
  std::string own = "http://127.0.0.1:" + std::to_string(service.port());
  struct Case {
    const char* name;
    Headers headers;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"no page named (not a browser)", {}, 303},
      {"its own page", {{"Origin", own}}, 303},
      {"its own page, by Referer", {{"Referer", own + "/auth/v1/authorize?provider=google"}}, 303},
      {"another site", {{"Origin", "https://evil.example"}}, 403},
      {"another site, by Referer", {{"Referer", "https://evil.example/page"}}, 403},
      {"another port", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"a host that only starts like it", {{"Origin", own + "0"}}, 403},
      {"an opaque origin", {{"Origin", "null"}}, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Headers headers = c.headers;
    headers.emplace("Content-Type", "application/x-www-form-urlencoded");
    std::string form = authorize_query(app_redirect, Pkce::make().challenge) +
                       "&email=ann%40example.com&name=Ann&action=sign-in";
    EXPECT_EQ(service.request("POST", "/auth/v1/authorize", form, headers).status, c.status);
  }
}

TEST(SignIn, FormValuesMustBeTextAndSigningInAgainKeepsTheName) {
  ServiceProcess service;
  Session first = sign_in(service, "bo@example.com", "Bo");
  auto stored_name = [&](const Session& session) {
    return service
        .request(
            "GET", "/auth/v1/user", "",
            {{"apikey", service.anon_key()}, {"Authorization", "Bearer " + session.access_token}})
        .json()["user_metadata"]["full_name"];
  };
  for (const std::string& name :
       {std::string("\xff\xfe"), std::string("B\x01o"), std::string(5000, 'b')}) {
    SCOPED_TRACE(name.substr(0, 8));
    HttpResponse refused = submit_sign_in(service, "bo@example.com", name, Pkce::make().challenge);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.header("location"), "");
  }
  EXPECT_EQ(stored_name(first), "Bo");
  Session again = sign_in(service, "bo@example.com", "Someone Else");
  EXPECT_EQ(again.user_id, first.user_id);
  EXPECT_EQ(stored_name(again), "Bo");
  EXPECT_EQ(
      service.request("GET", "/auth/me", "", {{"Authorization", "Bearer " + again.access_token}})
          .status,
      200);
}

TEST(RefreshTokens, RotateAndAReusedOneEndsItsSession) {
  ServiceProcess service({"--refresh-reuse-grace", "0s"});
  Session first = sign_in(service, "ed@example.com");
  Session other_device = sign_in(service, "ed@example.com");

  HttpResponse rotated =
      token_request(service, "refresh_token", {{"refresh_token", first.refresh_token}});
  ASSERT_EQ(rotated.status, 200);
  std::string next = rotated.json()["refresh_token"];
  EXPECT_NE(next, first.refresh_token);

  HttpResponse reused =
      token_request(service, "refresh_token", {{"refresh_token", first.refresh_token}});
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.json()["error_code"], "refresh_token_already_used");
  // The whole family is revoked, including the token handed out by the rotation...
  EXPECT_EQ(token_request(service, "refresh_token", {{"refresh_token", next}}).status, 400);
  // ...while the account's other session is untouched.
  EXPECT_EQ(token_request(service, "refresh_token", {{"refresh_token", other_device.refresh_token}})
                .status,
            200);
  EXPECT_EQ(token_request(service, "refresh_token", {{"refresh_token", "unknown"}}).status, 400);
}

// Moves every refresh token rotation of the service `ms` into the past.
void age_rotations(const ServiceProcess& service, std::int64_t ms) {
  Store store(service.database(), 1);
  store.write([&](Connection& c) {
    auto q = c.sql("UPDATE refresh_tokens SET rotated_at = rotated_at - ?1");
    q->bind(1, ms);
    q->step();
  });
}

TEST(RefreshTokens, AReuseWithinTheGraceGoesOnAndALaterOneEndsTheSession) {
  ServiceProcess service;  // the default grace, 10 s
  Session first = sign_in(service, "gil@example.com");
  auto refresh = [&](const std::string& token) {
    return token_request(service, "refresh_token", {{"refresh_token", token}});
  };
  auto session_of = [&](const HttpResponse& answer) {
    Session s{answer.json()["access_token"].get<std::string>(), "", ""};
    return access_claims(service, s)["session_id"];
  };

  HttpResponse rotated = refresh(first.refresh_token);
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  // Its answer was lost: the client presents the same token again at once.
  HttpResponse again = refresh(first.refresh_token);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(session_of(again), session_of(rotated));
  EXPECT_EQ(session_of(again), access_claims(service, first)["session_id"]);
  std::string bearer = "Bearer " + again.json()["access_token"].get<std::string>();
  EXPECT_EQ(service.request("GET", "/auth/me", "", {{"Authorization", bearer}}).status, 200);

  // Past the grace the same reuse is taken for a copied token.
  age_rotations(service, 10'000);
  HttpResponse late = refresh(first.refresh_token);
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.json()["error_code"], "refresh_token_already_used");
  EXPECT_EQ(refresh(again.json()["refresh_token"]).status, 400);
  EXPECT_EQ(service.request("GET", "/auth/me", "", {{"Authorization", bearer}}).status, 401);
}

TEST(Logout, EndsTheSessionsAccessTokensAtOnce) {
  ServiceProcess service;
  struct Case {
    const char* scope;
    unsigned here_after, there_after;  // the two sessions' next data request
  };
  const std::vector<Case> cases = {{"local", 401, 200}, {"others", 200, 401}, {"global", 401, 401}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scope);
    std::string email = std::string(c.scope) + "@example.com";
    Client here(service, sign_in(service, email));
    Client there(service, sign_in(service, email));
    // Both tokens were just accepted (and their sessions remembered as open).
    ASSERT_EQ(here.get("/auth/me").status, 200);
    ASSERT_EQ(there.get("/auth/me").status, 200);
    HttpResponse out =
        service.request("POST", std::string("/auth/v1/logout?scope=") + c.scope, "",
                        {{"apikey", service.anon_key()},
                         {"Authorization", "Bearer " + here.session().access_token}});
    ASSERT_EQ(out.status, 204);
    EXPECT_EQ(here.get("/spaces").status, c.here_after);
    EXPECT_EQ(there.get("/spaces").status, c.there_after);
    EXPECT_EQ(service
                  .request("GET", "/auth/v1/user", "",
                           {{"apikey", service.anon_key()},
                            {"Authorization", "Bearer " + here.session().access_token}})
                  .status,
              c.here_after);
  }
}

TEST(Logout, LocalScopeEndsOnlyThisSession) {
  ServiceProcess service;
  Session here = sign_in(service, "fay@example.com");
  Session there = sign_in(service, "fay@example.com");
  HttpResponse out = service.request(
      "POST", "/auth/v1/logout?scope=local", "",
      {{"apikey", service.anon_key()}, {"Authorization", "Bearer " + here.access_token}});
  EXPECT_EQ(out.status, 204);
  EXPECT_EQ(token_request(service, "refresh_token", {{"refresh_token", here.refresh_token}}).status,
            400);
  EXPECT_EQ(
      token_request(service, "refresh_token", {{"refresh_token", there.refresh_token}}).status,
      200);
}

TEST(AuthEndpoints, WantTheAnonKey) {
  ServiceProcess service;
  for (const Headers& headers : {Headers{}, Headers{{"apikey", "wrong"}}}) {
    HttpResponse refused = service.request("POST", "/auth/v1/token?grant_type=refresh_token",
                                           R"({"refresh_token":"x"})", headers);
    EXPECT_EQ(refused.status, 401);
    EXPECT_TRUE(refused.json().contains("detail"));
  }
}

TEST(AccountAllowList, RefusesAccountsLeftOut) {
  ServiceProcess service({"--allow-account", "@example.com", "--allow-account", "guest@other.org"});
  struct Case {
    const char* email;
    unsigned status;
  };
  for (const Case& c : {Case{"gil@example.com", 200}, Case{"guest@other.org", 200},
                        Case{"hal@other.org", 403}, Case{"hal@example.com.evil", 403}}) {
    SCOPED_TRACE(c.email);
    Client client(service, sign_in(service, c.email));
    HttpResponse me = client.get("/auth/me");
    EXPECT_EQ(me.status, c.status);
    EXPECT_EQ(client.get("/spaces").status, c.status);
    if (c.status == 403) {
      EXPECT_FALSE(me.json()["detail"].get<std::string>().empty());
    }
  }
}

TEST(AccountSecrets, AreRandomPerAccountAndStable) {
  ServiceProcess service;
  Client ann(service, sign_in(service, "ann@example.com"));
  Client bob(service, sign_in(service, "bob@example.com"));
  struct Case {
    const char* path;
    const char* member;
  };
  for (const Case& c : {Case{"/relay/secret", "secret"}, Case{"/direct-link/key", "key"}}) {
    SCOPED_TRACE(c.path);
    std::string first = ann.get(c.path).json()[c.member];
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(ann.get(c.path).json()[c.member], first);
    EXPECT_NE(bob.get(c.path).json()[c.member], first);
  }
  EXPECT_NE(ann.get("/relay/secret").json()["secret"], ann.get("/direct-link/key").json()["key"]);
}

TEST(Settings, StoreTextValuesPerAccount) {
  ServiceProcess service;
  Client ann(service, sign_in(service, "ann@example.com"));
  Client bob(service, sign_in(service, "bob@example.com"));
  EXPECT_EQ(ann.get("/settings").json(), json::object());
  EXPECT_EQ(ann.put("/settings/back_pill_style", {{"value", "icon"}}).status, 204);
  EXPECT_EQ(ann.put("/settings/guide_seen", {{"value", "1"}}).status, 204);
  EXPECT_EQ(ann.put("/settings/back_pill_style", {{"value", "full"}}).status, 204);
  EXPECT_EQ(ann.get("/settings").json(), json({{"back_pill_style", "full"}, {"guide_seen", "1"}}));
  EXPECT_EQ(bob.get("/settings").json(), json::object());
  EXPECT_EQ(ann.put("/settings/guide_seen", {{"value", 1}}).status, 400);
  EXPECT_EQ(ann.put("/settings/bad%20key", {{"value", "1"}}).status, 400);
}

// The secrets a data folder holds: made once, owner-only, kept across starts; an anon key
// copied into a fresh folder is used as it is.
TEST(Secrets, PrintAnonKeyMakesThemOnceAndKeepsThem) {
  std::string dir = (std::filesystem::temp_directory_path() / "trovek-secrets-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  auto print_key = [&](const std::string& data) {
    std::string command =
        std::string(TROVEK_SERVICE_BINARY) + " --data " + data + " --print-anon-key";
    FILE* pipe = popen(command.c_str(), "r");
    char line[1024] = {0};
    if (fgets(line, sizeof line, pipe) == nullptr) line[0] = 0;
    pclose(pipe);
    std::string key = line;
    if (!key.empty() && key.back() == '\n') key.pop_back();
    return key;
  };
  std::string data = dir + "/fresh";
  std::string key = print_key(data);
  EXPECT_EQ(std::count(key.begin(), key.end(), '.'), 2) << "a JWT: " << key;
  EXPECT_EQ(print_key(data), key);
  for (const char* file : {"anon-key", "signing-key"}) {
    struct stat info {};
    ASSERT_EQ(stat((data + "/" + file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
  struct stat folder {};
  ASSERT_EQ(stat(data.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  std::string copied = dir + "/copied";
  std::filesystem::create_directories(copied);
  std::filesystem::copy_file(data + "/anon-key", copied + "/anon-key");
  EXPECT_EQ(print_key(copied), key);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace trovek::service::testing
