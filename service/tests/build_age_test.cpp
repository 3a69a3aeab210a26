#include <gtest/gtest.h>

#include "support/accounts.hpp"

namespace trovek::service::testing {
namespace {

TEST(BuildAge, BuildsBelowTheMinimumAreToldToUpdate) {
  ServiceProcess service(
      {"--min-client", "desktop/0.3.5", "--update-url", "https://trovek.example/download"});
  Client client(service, sign_in(service, "old@example.com"));
  std::string bearer = "Bearer " + client.session().access_token;
  struct Case {
    const char* client;
    unsigned status;
  };
  const Case cases[] = {
      {"desktop/0.3.4", 503}, {"desktop/0.2.99", 503}, {"desktop/0.3", 503},
      {"desktop/0.3.5", 200}, {"desktop/0.3.10", 200}, {"desktop/0.4", 200},
      {"ipad/0.1.0", 200},    {"desktop", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.client);
    HttpResponse answer = service.request(
        "GET", "/spaces", "", {{"Authorization", bearer}, {"X-Trovek-Client", c.client}});
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 503) {
      EXPECT_EQ(answer.json()["update_required"], true);
      EXPECT_EQ(answer.json()["update_url"], "https://trovek.example/download");
      EXPECT_FALSE(answer.json()["detail"].get<std::string>().empty());
      EXPECT_EQ(answer.header("access-control-allow-origin"), "*");
    }
  }
  EXPECT_EQ(service.request("GET", "/spaces", "", {{"Authorization", bearer}}).status, 200)
      << "a plain browser names no build";
  EXPECT_EQ(service
                .request("GET", "/auth/v1/user", "",
                         {{"Authorization", bearer},
                          {"apikey", service.anon_key()},
                          {"X-Trovek-Client", "desktop/0.1.0"}})
                .status,
            200)
      << "an old build stays signed in";
}

TEST(BuildAge, WithoutAnUpdateAddressTheAnswerSaysSo) {
  ServiceProcess service({"--min-client", "desktop/1.0"});
  HttpResponse answer = service.request("GET", "/spaces", "", {{"X-Trovek-Client", "desktop/0.9"}});
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(answer.json()["update_required"], true);
  EXPECT_EQ(answer.json()["update_url"], nullptr);
}

}  // namespace
}  // namespace trovek::service::testing
