/*
 * Unit tests for page. A table of themes, including unknown, differently cased and markup-like
 * names, checks that each picks the expected scheme, ground and accent and that no script tag
 * appears. A second test checks the order of the document's parts and that it has three rings.
 */
#include <gtest/gtest.h>

#include "oauth/oauth.hpp"

namespace trovek::oauth {
namespace {

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  // Each search restarts one character after the last match, so overlapping occurrences are
  // counted too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PageTest, ThemeChoosesTheColours) {
  struct Case {
    std::string theme;
    std::string scheme;
    std::string ground;
    std::string accent;
  };
  const std::vector<Case> cases = {
      {"midnight", "dark", "--ground:#000000", "--accent:188,140,255"},
      {"royal", "light", "--ground:#F8F4EA", "--accent:142,31,47"},
      {"sakura", "light", "--ground:#FFFAFB", "--accent:158,59,87"},
      {"", "dark", "--ground:#000000", "--accent:188,140,255"},
      {"Royal", "dark", "--ground:#000000", "--accent:188,140,255"},
      {"</style><script>", "dark", "--ground:#000000", "--accent:188,140,255"},
  };
  for (const Case& c : cases) {
    const std::string html = page(c.theme, "T", "<h1>B</h1>");
    EXPECT_NE(html.find("color-scheme:" + c.scheme), std::string::npos) << c.theme;
    EXPECT_NE(html.find(c.ground), std::string::npos) << c.theme;
    EXPECT_NE(html.find(c.accent), std::string::npos) << c.theme;
    // The theme never reaches the output as text, so the "</style><script>" case cannot add a tag.
    EXPECT_EQ(html.find("<script>"), std::string::npos) << c.theme;
  }
}

TEST(PageTest, DocumentOrder) {
  const std::string html = page("midnight", "Signed in", "<h1>Hello</h1>");
  EXPECT_TRUE(html.starts_with("<!doctype html><meta charset=utf-8>"));
  const std::vector<std::string> in_order = {
      "<meta name=viewport content=\"width=device-width,initial-scale=1\">",
      "<title>Signed in</title>",
      "<style>:root{",
      "prefers-reduced-motion",
      "</style>",
      "<div class=well>",
      "<div class=veil></div>",
      "<main><h1>Hello</h1></main>",
  };
  std::size_t at = 0;
  for (const std::string& part : in_order) {
    // Each part is searched from the end of the previous match, so the test passes only if the
    // parts appear in this order without overlapping.
    const std::size_t found = html.find(part, at);
    ASSERT_NE(found, std::string::npos) << part;
    at = found + part.size();
  }
  EXPECT_EQ(count(html, "<div class=ring></div>"), 3u);
  EXPECT_TRUE(html.ends_with("</main>"));
}

}  // namespace
}  // namespace trovek::oauth
