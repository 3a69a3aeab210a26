/*
 * Drives the service's link-title endpoint end to end against a local page server. Each test
 * serves canned pages, starts a service process with chosen flags, signs in a client and checks
 * the status and JSON body that `/links/title` returns for each URL. The small builders below make
 * `Page` values that differ only in the field a case exercises.
 */
#include <gtest/gtest.h>

#include "support/accounts.hpp"
#include "support/page_server.hpp"
#include "util/text.hpp"

namespace trovek::service::testing {
namespace {

using namespace std::chrono_literals;

// Wraps the head markup in a minimal document with a body paragraph, so an empty head gives a page
// with no title element at all.
std::string titled(const std::string& head) {
  return "<!doctype html><html><head>" + head + "</head><body><p>Text</p></body></html>";
}

Page html(std::string body, std::string type = "text/html; charset=utf-8") {
  Page page;
  page.body = std::move(body);
  page.content_type = std::move(type);
  return page;
}

// Only status and location are set, so the body stays whatever `Page` holds by default.
Page redirect(unsigned status, std::string location) {
  Page page;
  page.status = status;
  page.location = std::move(location);
  return page;
}

Page answered(unsigned status) {
  Page page;
  page.status = status;
  return page;
}

// A delay of 1500 ms is over twice the 700 ms link timeout the first test starts the service with,
// so this page must time out.
Page slow(std::string body, std::chrono::milliseconds delay) {
  Page page = html(std::move(body));
  page.delay = delay;
  return page;
}

TEST(LinkTitles, FetchesThePagesTitleOrSaysWhyNot) {
  PageServer pages({
      {"/titled", html(titled("<title>\n  A &amp; B &ndash; Caf&#233;  </title>"))},
      {"/attributes", html(titled("<TITLE lang=\"en\">Upper case</TITLE>"))},
      {"/latin1", html(titled("<title>Caf\xE9</title>"), "text/html; charset=iso-8859-1")},
      {"/long", html(titled("<title>" + std::string(400, 'x') + "</title>"))},
      {"/untitled", html(titled(""))},
      {"/late", html(std::string(600 * 1024, ' ') + titled("<title>Late</title>"))},
      {"/moved", redirect(302, "/titled")},
      {"/relative", redirect(301, "attributes")},
      {"/loop", redirect(302, "/loop")},
      {"/gone", answered(410)},
      {"/image", html("\x89PNG", "image/png")},
      {"/slow", slow(titled("<title>Slow</title>"), 1500ms)},
  });
  // Without `--links-allow-private` the page server on loopback would be refused with 403, as the
  // second test shows.
  ServiceProcess service({"--links-allow-private", "--link-timeout", "700ms"});
  Client client(service, sign_in(service, "links@example.com"));
  struct Case {
    std::string url;
    unsigned status;
    std::string title;
  };
  // A 200 answer carries the trimmed title with entities resolved, the declared charset honoured
  // and at most 300 characters. A title behind 600 KiB of padding counts as missing, giving 404.
  // Loops, upstream errors, refused connections and TLS spoken to a plain server give 502. A
  // non-HTML type gives 422, the slow page 504, and bad schemes, userinfo, non-URLs and empty
  // input 400.
  const std::vector<Case> cases = {
      {pages.url("/titled"), 200, "A & B \u2013 Caf\u00e9"},
      {pages.url("/titled#section"), 200, "A & B \u2013 Caf\u00e9"},
      {pages.url("/attributes"), 200, "Upper case"},
      {pages.url("/latin1"), 200, "Caf\u00e9"},
      {pages.url("/long"), 200, std::string(300, 'x')},
      {pages.url("/moved"), 200, "A & B \u2013 Caf\u00e9"},
      {pages.url("/relative"), 200, "Upper case"},
      {pages.url("/untitled"), 404, ""},
      {pages.url("/late"), 404, ""},
      {pages.url("/loop"), 502, ""},
      {pages.url("/gone"), 502, ""},
      {pages.url("/image"), 422, ""},
      {pages.url("/slow"), 504, ""},
      {"http://127.0.0.1:1/", 502, ""},
      {"https" + pages.url("/titled").substr(4), 502, ""},
      {"ftp://127.0.0.1/file", 400, ""},
      {"http://someone@127.0.0.1/", 400, ""},
      {"not an address", 400, ""},
      {"", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The target is percent-encoded so its own `#`, spaces and so on stay inside the `url`
    // parameter.
    HttpResponse answer = client.get("/links/title?url=" + percent_encode(c.url));
    // Streaming the body makes a failing status show the service's own explanation.
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status == 200) {
      EXPECT_EQ(answer.json()["title"], c.title);
    } else {
      // Every refusal must carry a non-empty `detail` string.
      EXPECT_FALSE(answer.json()["detail"].get<std::string>().empty());
    }
  }
  // `service.request` sends no session, so the same lookup must be refused with 401 without a
  // signed-in client.
  EXPECT_EQ(
      service.request("GET", "/links/title?url=" + percent_encode(pages.url("/titled"))).status,
      401);
}

TEST(LinkTitles, PrivateAndLoopbackAddressesAreNotReached) {
  PageServer pages({{"/titled", html(titled("<title>Inside</title>"))}});
  // Default flags, so private targets are blocked here.
  ServiceProcess service;
  Client client(service, sign_in(service, "private@example.com"));
  // Takes the port after the last colon of the server's base URL, so the same live server can be
  // named as localhost, IPv6 loopback and IPv4-mapped loopback.
  std::string port = pages.url("").substr(pages.url("").rfind(':') + 1);
  for (const std::string& url :
       {pages.url("/titled"), "http://localhost:" + port + "/titled",
        "http://[::1]:" + port + "/titled", std::string("http://10.1.2.3/"),
        std::string("http://169.254.169.254/latest/meta-data/"),
        std::string("http://[::ffff:127.0.0.1]:") + port + "/titled"}) {
    SCOPED_TRACE(url);
    HttpResponse answer = client.get("/links/title?url=" + percent_encode(url));
    // Even the URL of a server that really answers must get 403, not its title.
    EXPECT_EQ(answer.status, 403) << answer.body;
  }
}

}  // namespace
}  // namespace trovek::service::testing
