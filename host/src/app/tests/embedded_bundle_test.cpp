// The UI bundle compiled into this build: every file the page loads, and every chunk its modules
// import (on start or later, when a tab first shows), is answered by itself, with its own type,
// never by the page that stands in for unknown paths.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace trovek {
namespace {

using shell::AssetTable;

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool path_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.' ||
         c == '/';
}

// The bundle's own files named in `text` as quoted paths ending in .js or .css: "./x.js" beside
// the importing chunk, "assets/x.js" from the bundle's root (the loader's list), "/fonts/x.css".
// Found from each quoted ending back to its opening quote, so other strings cannot mislead it.
std::vector<std::string> referenced_files(std::string_view text, std::string_view folder) {
  std::vector<std::string> found;
  for (std::string_view ending : {".js\"", ".css\""}) {
    for (std::size_t at = 0; (at = text.find(ending, at)) != std::string_view::npos; ++at) {
      const std::size_t end = at + ending.size() - 1;
      std::size_t start = at;
      while (start > 0 && path_char(text[start - 1])) --start;
      if (start == 0 || text[start - 1] != '"') continue;
      const std::string_view quoted = text.substr(start, end - start);
      if (starts_with(quoted, "./")) {
        found.push_back(std::string(folder) + std::string(quoted.substr(2)));
      } else if (starts_with(quoted, "assets/")) {
        found.push_back("/" + std::string(quoted));
      } else if (starts_with(quoted, "/")) {
        found.emplace_back(quoted);
      }
    }
  }
  return found;
}

TEST(EmbeddedBundleTest, ServesEveryModuleAndStylesheetThePageLoads) {
  const AssetTable& table = AssetTable::embedded();
  const auto page = table.serve("/");
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->path, "/index.html");

  std::vector<std::string> waiting = referenced_files(page->bytes, "/");
  std::set<std::string> seen;
  std::size_t scripts = 0;
  while (!waiting.empty()) {
    const std::string path = waiting.back();
    waiting.pop_back();
    if (!seen.insert(path).second) continue;
    SCOPED_TRACE(path);
    const auto served = table.serve(path);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, path);
    if (path.ends_with(".css")) {
      EXPECT_EQ(served->content_type, "text/css; charset=utf-8");
      continue;
    }
    EXPECT_EQ(served->content_type, "text/javascript; charset=utf-8");
    ++scripts;
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    for (std::string& next : referenced_files(served->bytes, folder)) waiting.push_back(next);
  }
  // The entry alone would mean nothing was split off to load later.
  EXPECT_GT(scripts, 1U);
}

}  // namespace
}  // namespace trovek
