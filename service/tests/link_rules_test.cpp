/*
 * Table tests for two link helpers: is_public_address must accept only addresses routable on the
 * public internet, and page_title must pull out the first title element's text from raw HTML.
 */
#include <gtest/gtest.h>

#include "links/page_title.hpp"
#include "links/public_address.hpp"

namespace trovek::service {
namespace {

TEST(PublicAddress, OnlyPublicInternetAddressesPass) {
  struct Case {
    const char* address;
    bool public_;
  };
  // The 172 cases sit at both ends of the private 172.16/12 block and just past it. IPv4-mapped
  // IPv6 addresses are judged by the IPv4 address inside them. NAT64, 6to4 and documentation
  // prefixes are all rejected.
  const Case cases[] = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"2606:4700::1111", true},
      {"127.0.0.1", false},
      {"127.8.9.10", false},
      {"10.0.0.1", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"172.32.0.1", true},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"0.0.0.0", false},
      {"224.0.0.251", false},
      {"255.255.255.255", false},
      {"198.18.0.1", false},
      {"::1", false},
      {"::", false},
      {"fe80::1", false},
      {"fd00::1", false},
      {"ff02::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"64:ff9b::a00:1", false},
      {"2002:c0a8:101::1", false},
      {"2001:db8::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_public_address(boost::asio::ip::make_address(c.address)), c.public_);
  }
}

TEST(PageTitle, ReadsTheFirstTitleElement) {
  struct Case {
    const char* name;
    std::string html;
    std::optional<std::string> title;
  };
  // Unknown or unterminated references are kept as written, while a reference to code zero becomes
  // a space. Missing, blank or unclosed titles give nullopt.
  const std::vector<Case> cases = {
      {"plain", "<title>Hello</title>", "Hello"},
      {"attributes and case", "<TiTlE data-x=\"1\">Hello</tItLe>", "Hello"},
      {"white space collapses", "<title>\n  Two\t words \r\n</title>", "Two words"},
      {"numeric references", "<title>&#72;&#x69;&#x1F600;</title>", "Hi\U0001F600"},
      {"named references", "<title>&lt;a&gt; &quot;b&quot; &mdash; &copy;</title>",
       "<a> \"b\" \u2014 \u00a9"},
      {"unknown references stay", "<title>&bogus; &amp</title>", "&bogus; &amp"},
      {"a reference to nothing", "<title>a&#0;b</title>", "a b"},
      {"Latin-1 bytes",
       "<title>Fa\xE7"
       "ade</title>",
       "Fa\u00e7ade"},
      {"a longer element's name", "<titlebar>No</titlebar><title>Yes</title>", "Yes"},
      {"no title", "<head></head>", std::nullopt},
      {"a blank title", "<title>  </title>", std::nullopt},
      {"a title never closed", "<title>Cut", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_title(c.html), c.title);
  }
  std::string accents;
  // 400 repeats of a two-byte character make 800 bytes. The expected prefix of 2 * title_limit
  // bytes is title_limit whole characters, which assumes title_limit is under 400.
  for (int i = 0; i < 400; ++i) accents += "\xC3\xA9";
  auto cut = page_title("<title>" + accents + "</title>");
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(*cut, accents.substr(0, 2 * title_limit)) << "cut by characters, not bytes";
}

}  // namespace
}  // namespace trovek::service
