#include <gtest/gtest.h>

#include "auth/jwt.hpp"
#include "auth/redirects.hpp"
#include "config.hpp"
#include "domain/client_version.hpp"
#include "http/router.hpp"
#include "store/postgres_connection.hpp"
#include "store/sqlite_connection.hpp"
#include "util/text.hpp"

namespace trovek::service {
namespace {

TEST(RedirectAllowList, MatchesOriginsAndWholePathSegments) {
  RedirectAllowList list({"http://localhost:1421", "https://app.example.com/auth/"});
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:1421", true},
      {"http://localhost:1421/", true},
      {"http://LOCALHOST:1421/callback?x=1", true},
      {"http://localhost:14210", false},
      {"http://localhost", false},
      {"https://localhost:1421", false},
      {"http://localhost:1421@evil.example", false},
      {"http://evil.example/?http://localhost:1421", false},
      {"http://localhost:1421/#fragment", false},
      {"http://localhost:1421/\\evil", false},
      {"http://localhost:1421/ space", false},
      {"https://app.example.com/auth/done", true},
      {"https://app.example.com:443/auth/", true},
      {"https://app.example.com/auth", true},
      {"https://app.example.com/author", false},
      {"https://app.example.com/", false},
      {"localhost:1421", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(list.allows(c.url), c.allowed);
  }
  EXPECT_THROW(RedirectAllowList({"not a url"}), std::invalid_argument);
}

TEST(RedirectAllowList, AddsTheQueryToTheAddress) {
  EXPECT_EQ(with_query("http://localhost:1421", "code=a"), "http://localhost:1421?code=a");
  EXPECT_EQ(with_query("http://h/cb?state=1", "code=a"), "http://h/cb?state=1&code=a");
}

TEST(Router, MatchesSegmentsAndReportsMisses) {
  Router router;
  router.add("GET", "/spaces/{}/tabs/{}", [](Request& r) {
    return Response::json({{"space", r.params[0]}, {"tab", r.params[1]}});
  });
  router.add("PUT", "/spaces/order", [](Request&) { return Response::json("order"); });
  struct Case {
    const char* method;
    const char* path;
    unsigned status;
    const char* body;
  };
  const Case cases[] = {
      {"GET", "/spaces/s1/tabs/note%3Aa%2Fb", 200, R"({"space":"s1","tab":"note:a/b"})"},
      {"PUT", "/spaces/order", 200, R"("order")"},
      {"DELETE", "/spaces/s1/tabs/t", 405, nullptr},
      {"GET", "/spaces/s1/tabs", 404, nullptr},
      {"GET", "/spaces//tabs/t", 404, nullptr},
      {"GET", "/elsewhere", 404, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Request request;
    request.method = c.method;
    request.path = c.path;
    Response response = router.dispatch(request);
    EXPECT_EQ(response.status, c.status);
    if (c.body != nullptr) {
      EXPECT_EQ(response.body, c.body);
    } else {
      EXPECT_TRUE(nlohmann::json::parse(response.body).contains("detail"));
    }
  }
}

TEST(Config, ParsesFlags) {
  std::vector<std::string> args = {"trovek-service",
                                   "--listen",
                                   "0.0.0.0:9000",
                                   "--data",
                                   "/tmp/x",
                                   "--retention",
                                   "2h",
                                   "--body-limit",
                                   "512K",
                                   "--redirect-allow",
                                   "http://a:1/cb",
                                   "--allow-account",
                                   "@example.com",
                                   "--public-url",
                                   "https://trovek.example.com/api/",
                                   "--upload-limit",
                                   "2G",
                                   "--min-client",
                                   "desktop/0.3.5",
                                   "--min-client",
                                   "ipad/1.2",
                                   "--latest-version",
                                   "0.4.0",
                                   "--refresh-reuse-grace",
                                   "30s"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  bool help = false;
  Config config = parse_command_line(static_cast<int>(argv.size()), argv.data(), help);
  EXPECT_FALSE(help);
  EXPECT_EQ(config.listen_host, "0.0.0.0");
  EXPECT_EQ(config.listen_port, 9000);
  EXPECT_EQ(config.data_dir, "/tmp/x");
  EXPECT_EQ(config.retention_ms, 2 * 3600 * 1000);
  EXPECT_EQ(config.body_limit, 512u * 1024);
  EXPECT_EQ(config.redirect_allow, std::vector<std::string>{"http://a:1/cb"});
  EXPECT_EQ(config.allowed_accounts, std::vector<std::string>{"@example.com"});
  EXPECT_EQ(config.public_url, "https://trovek.example.com/api");
  EXPECT_EQ(config.storage_dir, "/tmp/x/storage");
  EXPECT_EQ(config.upload_limit, 2ULL << 30);
  EXPECT_EQ(config.min_clients, (std::vector<std::string>{"desktop/0.3.5", "ipad/1.2"}));
  EXPECT_EQ(config.latest_version, "0.4.0");
  EXPECT_EQ(config.refresh_reuse_grace_ms, 30'000);
}

TEST(Config, RefusesWhatItCannotUse) {
  const std::vector<std::vector<std::string>> cases = {
      {"--listen", "nohostport"},
      {"--listen", "127.0.0.1:70000"},
      {"--retention", "3 days"},
      {"--retention", "0s"},
      {"--body-limit", "0"},
      {"--threads", "0"},
      {"--listen", "0.0.0.0:9000"},
      {"--public-url", "ftp://files.example.com"},
      {"--min-client", "0.3.5"},
      {"--min-client", "desktop/0..3"},
      {"--latest-version", "latest"},
      {"--link-timeout", "5"},
      {"--refresh-reuse-grace", "10"},
      {"--data"},
      {"--database", ""},
      {"--database", "sqlite:"},
      {"--database", "mysql://db.example/trovek"},
      {"--frobnicate"},
  };
  for (const auto& extra : cases) {
    std::vector<std::string> args = {"trovek-service", "--data", "/tmp/x"};
    args.insert(args.end(), extra.begin(), extra.end());
    SCOPED_TRACE(args.back());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    bool help = false;
    EXPECT_THROW(parse_command_line(static_cast<int>(argv.size()), argv.data(), help), UsageError);
  }
}

TEST(Config, TakesADatabaseFileOrUrl) {
  struct Case {
    std::vector<std::string> flag;
    std::string location;
  };
  const Case cases[] = {
      {{}, "/tmp/x/service.db"},
      {{"--database", "/srv/trovek.db"}, "/srv/trovek.db"},
      {{"--database", "sqlite:///srv/trovek.db"}, "sqlite:///srv/trovek.db"},
      {{"--database", "postgresql://trovek@db/trovek"}, "postgresql://trovek@db/trovek"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"trovek-service", "--data", "/tmp/x"};
    args.insert(args.end(), c.flag.begin(), c.flag.end());
    SCOPED_TRACE(args.back());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    bool help = false;
    EXPECT_EQ(
        database_location(parse_command_line(static_cast<int>(argv.size()), argv.data(), help)),
        c.location);
  }
  // A refused URL is not repeated: it may hold a password.
  std::vector<std::string> args = {"trovek-service", "--database", "mysql://me:secret@db/trovek"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  bool help = false;
  try {
    parse_command_line(static_cast<int>(argv.size()), argv.data(), help);
    ADD_FAILURE() << "accepted";
  } catch (const UsageError& e) {
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
  }
}

TEST(SqliteUrl, NamesTheFile) {
  EXPECT_EQ(sqlite_file("/srv/a.db"), "/srv/a.db");
  EXPECT_EQ(sqlite_file("sqlite:///srv/a.db"), "/srv/a.db");
  EXPECT_EQ(sqlite_file("sqlite:/srv/a.db"), "/srv/a.db");
  EXPECT_EQ(sqlite_file("sqlite:relative.db"), "relative.db");
}

TEST(PostgresParameters, NumberedPlaceholdersOutsideQuotedText) {
  EXPECT_EQ(postgres_parameters("SELECT ?1, '?2', ?10 WHERE a = 'it''s ?3' AND b = ?3"),
            "SELECT $1, '?2', $10 WHERE a = 'it''s ?3' AND b = $3");
  EXPECT_EQ(postgres_parameters("SELECT data ? 'key'"), "SELECT data ? 'key'");
}

TEST(Config, ReadsDurations) {
  EXPECT_EQ(parse_duration_ms("500ms"), 500);
  EXPECT_EQ(parse_duration_ms("90s"), 90'000);
  EXPECT_EQ(parse_duration_ms("15m"), 900'000);
  EXPECT_EQ(parse_duration_ms("30d"), 30LL * 86'400'000);
  EXPECT_THROW(parse_duration_ms("ms"), UsageError);
  EXPECT_THROW(parse_duration_ms("5"), UsageError);
}

TEST(Jwt, AcceptsOnlyItsOwnUnexpiredTokens) {
  std::string key(32, 'k');
  std::string token = sign_jwt({{"sub", "u1"}, {"exp", 1000}}, key);
  ASSERT_TRUE(verify_jwt(token, key, 999).has_value());
  EXPECT_EQ((*verify_jwt(token, key, 999))["sub"], "u1");
  EXPECT_FALSE(verify_jwt(token, key, 1000).has_value()) << "expired";
  EXPECT_FALSE(verify_jwt(token, std::string(32, 'x'), 999).has_value()) << "other key";
  std::string tampered = token;
  tampered[tampered.find('.') + 2] ^= 1;
  EXPECT_FALSE(verify_jwt(tampered, key, 999).has_value()) << "changed claims";
  EXPECT_FALSE(verify_jwt("not-a-token", key, 999).has_value());
  EXPECT_FALSE(verify_jwt(token.substr(0, token.rfind('.')) + ".", key, 999).has_value());
}

TEST(ClientVersion, ComparesPartByPartAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"0.3.10", "0.3.7", 1}, {"0.4", "0.3.12", 1},  {"0.3", "0.3.0", 0},
      {"0.3.7", "0.3.7", 0},  {"0.2.99", "0.3", -1}, {"1", "0.99.99", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    int order = compare_versions(c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.order);
  }
}

}  // namespace
}  // namespace trovek::service
