/*
 * Sends malformed, oversized and unauthenticated requests to a running service process and checks
 * that each gets the expected status and a JSON body with a non-empty detail. Other tests send a
 * raw line that is not HTTP over the port, store SQL-like text and read it back, and check the
 * answers to cross-origin preflights. Each test starts its own ServiceProcess, so the body limit
 * flag in the first test applies only there.
 */
#include <gtest/gtest.h>

#include "auth/jwt.hpp"
#include "support/accounts.hpp"

namespace trovek::service::testing {
namespace {

TEST(Robustness, BadRequestsGetJsonErrorsWithDetail) {
  // The 2K body limit is set here so that the 4096-byte body below is over it.
  ServiceProcess service({"--body-limit", "2K"});
  Client client(service, sign_in(service, "robust@example.com"));
  std::string space_id = client.new_space()["id"];
  std::string bearer = "Bearer " + client.session().access_token;
  // A token with a valid subject and role, signed with a key of 32 'k' bytes instead of the
  // service's own, must still be refused.
  std::string foreign_token =
      sign_jwt({{"sub", client.session().user_id}, {"role", "authenticated"}, {"exp", 4102444800}},
               std::string(32, 'k'));
  // Builds a layout nested 202 objects deep: the outer object, 200 wrappers and the inner {}. The
  // 201 closing braces close the wrappers and then the outer object.
  std::string deep_layout = "{\"layout\":";
  for (int i = 0; i < 200; ++i) deep_layout += "{\"a\":";
  deep_layout += "{}" + std::string(201, '}');
  struct Case {
    const char* name;
    std::string method, target, body;
    Headers headers;
    unsigned status;
  };
  // Every row expects the JSON error shape, including rows refused before any handler runs, such
  // as the 401s. The anon key is refused as a user's bearer, and an id that is not a UUID is
  // answered 404, not 400.
  const std::vector<Case> cases = {
      {"body over the limit",
       "POST",
       "/notes",
       std::string(4096, ' '),
       {{"Authorization", bearer}},
       413},
      {"malformed JSON", "POST", "/notes", "{\"space_id\":", {{"Authorization", bearer}}, 400},
      {"an origin id longer than 200 characters",
       "POST",
       "/spaces",
       json{{"name", "Long"}, {"origin", std::string(201, 'o')}}.dump(),
       {{"Authorization", bearer}},
       400},
      {"the same in the query",
       "DELETE",
       "/spaces/" + space_id + "/tabs/notes?origin=" + std::string(201, 'o'),
       "",
       {{"Authorization", bearer}},
       400},
      {"JSON that is not an object", "POST", "/notes", "[1,2]", {{"Authorization", bearer}}, 400},
      {"JSON nested deeper than any record",
       "PATCH",
       "/spaces/" + space_id,
       deep_layout,
       {{"Authorization", bearer}},
       400},
      {"missing body", "POST", "/spaces", "", {{"Authorization", bearer}}, 400},
      {"unknown path", "GET", "/nowhere", "", {{"Authorization", bearer}}, 404},
      {"unknown method on a known path",
       "PATCH",
       "/spaces",
       "{}",
       {{"Authorization", bearer}},
       405},
      {"id that is not a UUID", "GET", "/notes/abc", "", {{"Authorization", bearer}}, 404},
      {"no bearer token", "GET", "/spaces", "", {}, 401},
      {"garbage bearer token",
       "GET",
       "/spaces",
       "",
       {{"Authorization", "Bearer abc.def.ghi"}},
       401},
      {"token signed with another key",
       "GET",
       "/spaces",
       "",
       {{"Authorization", "Bearer " + foreign_token}},
       401},
      {"anon key as bearer",
       "GET",
       "/spaces",
       "",
       {{"Authorization", "Bearer " + service.anon_key()}},
       401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse answer = service.request(c.method, c.target, c.body, c.headers);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(answer.header("content-type"), "application/json");
    EXPECT_FALSE(answer.json()["detail"].get<std::string>().empty());
  }
  // None of the POST rows may have created a note, even though they carried a valid token.
  EXPECT_EQ(client.get("/notes?space_id=" + space_id).json(), json::array())
      << "nothing was stored";
}

TEST(Robustness, MalformedHttpIsAnsweredAndClosed) {
  ServiceProcess service;
  // raw_exchange bypasses the HTTP client so that the request line itself can be malformed. rfind
  // with position 0 checks that the answer starts with the 400 status line.
  std::string answer = raw_exchange(service.port(), "NOT HTTP AT ALL\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"detail\""), std::string::npos);
  // The service keeps serving.
  EXPECT_EQ(service.request("GET", "/nowhere").status, 404);
}

TEST(Robustness, InputTextNeverBecomesSql) {
  ServiceProcess service;
  Client client(service, sign_in(service, "sql@example.com"));
  // The quotes, semicolon and comment marker must come back as plain text, whether stored in a
  // space name, note fields or a setting, or used as a search.
  const std::string hostile = "x'); DROP TABLE notes; -- \" OR 1=1";
  json space = client.new_space(hostile);
  EXPECT_EQ(space["name"], hostile);
  json note = client.new_note(space["id"], {{"title", hostile}, {"content", hostile}});
  EXPECT_EQ(client.get("/notes/" + note["id"].get<std::string>()).json()["title"], hostile);
  HttpResponse search = client.get("/notes?space_id=" + space["id"].get<std::string>() +
                                   "&search=%27%29%3B%20DROP%20TABLE%20notes%3B");
  EXPECT_EQ(search.status, 200);
  EXPECT_EQ(client.put("/settings/theme", {{"value", hostile}}).status, 204);
  EXPECT_EQ(client.get("/settings").json()["theme"], hostile);
}

TEST(Robustness, BrowsersMayCallFromOtherOrigins) {
  ServiceProcess service;
  // The target uses an id that is not a UUID and the request has no token, yet the preflight must
  // still be answered with 204.
  HttpResponse preflight = service.request(
      "OPTIONS", "/notes/x", "",
      {{"Origin", "trovek://localhost"},
       {"Access-Control-Request-Method", "PATCH"},
       {"Access-Control-Request-Headers", "authorization, content-type, x-trovek-client"}});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.header("access-control-allow-origin"), "*");
  EXPECT_NE(preflight.header("access-control-allow-methods").find("PATCH"), std::string::npos);
  // The allowed headers repeat the requested list exactly.
  EXPECT_EQ(preflight.header("access-control-allow-headers"),
            "authorization, content-type, x-trovek-client");
  // This request has no token and is answered 401, but it must still carry the allow-origin
  // header.
  EXPECT_EQ(service.request("GET", "/spaces").header("access-control-allow-origin"), "*");
}

}  // namespace
}  // namespace trovek::service::testing
