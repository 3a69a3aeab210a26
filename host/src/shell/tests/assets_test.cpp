/*
 * Checks the asset table that serves the embedded pages: which stored file answers a request path,
 * which content type goes with it, and that a damaged entry raises an error. Each test builds an
 * AssetBundle from a map of path to bytes and reads an AssetTable from it. serve returns an
 * optional result carrying the served path, the content type and the bytes.
 */
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/asset_bundle.hpp"

namespace trovek::shell {
namespace {

using test_support::AssetBundle;

TEST(AssetTableTest, LookupRule) {
  // The bundle holds a root page, a page with an extension, a folder index, a hashed script and a
  // font. With these the cases below can reach an exact file, an added .html, a folder index and
  // the fallback page.
  AssetBundle bundle({{"/about.html", "about"},
                      {"/assets/index-Ab12.js", "js"},
                      {"/docs/index.html", "docs"},
                      {"/fonts/inter-latin-400.woff2", "font"},
                      {"/index.html", "<!doctype html>"}});
  const AssetTable table = bundle.table();
  struct Case {
    std::string request;
    std::string served;
    std::string type;
  };
  // The cases show the order of lookup: the exact path, then the path plus .html, then the
  // folder's index.html with or without a trailing slash. Anything else, even a missing file under
  // /assets, falls back to /index.html as HTML.
  const std::vector<Case> cases = {
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/assets/index-Ab12.js", "/assets/index-Ab12.js", "text/javascript; charset=utf-8"},
      {"/about", "/about.html", "text/html; charset=utf-8"},
      {"/docs", "/docs/index.html", "text/html; charset=utf-8"},
      {"/docs/", "/docs/index.html", "text/html; charset=utf-8"},
      {"/fonts/inter-latin-400.woff2", "/fonts/inter-latin-400.woff2", "font/woff2"},
      // Deep routes of the single page, and missing files, get the page.
      {"/space/3f2a/tasks", "/index.html", "text/html; charset=utf-8"},
      {"/assets/missing.js", "/index.html", "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto served = table.serve(c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, c.served);
    EXPECT_EQ(served->content_type, c.type);
  }
  EXPECT_EQ(table.serve("/about")->bytes, "about");
  EXPECT_EQ(table.serve("/")->bytes, "<!doctype html>");
}

// With no /index.html to fall back on, an unknown path yields an empty optional rather than an
// error.
TEST(AssetTableTest, NoPageAtAll) {
  AssetBundle bundle(std::map<std::string, std::string>{{"/a.css", "x"}});
  EXPECT_FALSE(bundle.table().serve("/nowhere").has_value());
}

// Inverting the first two bytes of the stored blob must make serve throw runtime_error instead of
// returning damaged bytes.
TEST(AssetTableTest, CorruptEntryIsAnErrorNotGarbage) {
  AssetBundle bundle(std::map<std::string, std::string>{{"/index.html", "hello hello hello"}});
  bundle.blob()[0] = static_cast<char>(~bundle.blob()[0]);
  bundle.blob()[1] = static_cast<char>(~bundle.blob()[1]);
  EXPECT_THROW(bundle.table().serve("/"), std::runtime_error);
}

TEST(AssetTableTest, ContentTypes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a.mjs", "text/javascript; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},
      {"/icons.svg", "image/svg+xml"},
      {"/fonts/OFL.txt", "text/plain; charset=utf-8"},
      {"/blob", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace trovek::shell
