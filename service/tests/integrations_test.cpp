/*
 * Checks that, when the server has no Google Drive credentials, a signed-in caller sees Drive as
 * not connected and every Drive route answers 503 with a readable reason.
 */
#include <gtest/gtest.h>

#include "support/accounts.hpp"

namespace trovek::service::testing {
namespace {

TEST(GoogleDrive, WithoutCredentialsItSaysSoInsteadOfPretending) {
  ServiceProcess service;
  Client client(service, sign_in(service, "drive@example.com"));
  EXPECT_EQ(client.get("/auth/gdrive/status").json(),
            (json{{"connected", false}, {"username", nullptr}}));
  struct Case {
    const char* method;
    const char* target;
  };
  const Case unavailable[] = {
      {"GET", "/auth/gdrive/url?theme=dark"},
      {"GET", "/integrations/gdrive/picker-token"},
      {"POST", "/integrations/gdrive/picker-session"},
      {"GET", "/integrations/gdrive/picker-result/abc"},
  };
  for (const auto& c : unavailable) {
    SCOPED_TRACE(c.target);
    HttpResponse answer = client.call(c.method, c.target, "");
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.json()["detail"], "Google Drive isn't set up on this server.");
    // The same route without a session answers 401, so the sign-in check runs before the setup
    // check.
    EXPECT_EQ(service.request(c.method, c.target).status, 401) << "only for a signed-in caller";
  }
  // The picker page is fetched with no session and still answers 503.
  HttpResponse page = service.request("GET", "/integrations/gdrive/picker?session=abc&theme=dark");
  EXPECT_EQ(page.status, 503);
  // The page is HTML, so the reason's apostrophe arrives escaped.
  EXPECT_NE(page.body.find("Google Drive isn&#39;t set up on this server."), std::string::npos);
  // Disconnecting still succeeds even with nothing connected.
  EXPECT_EQ(client.del("/auth/gdrive").status, 204);
  EXPECT_EQ(client.get("/auth/dropbox/status").status, 404);
}

}  // namespace
}  // namespace trovek::service::testing
