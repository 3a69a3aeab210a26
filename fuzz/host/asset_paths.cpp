// Paths the web view asks the app's scheme for, against a small bundle compressed the way the
// embedder compresses one: every path is answered by one of the bundle's files (the page when
// nothing else fits), whole.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "support/asset_bundle.hpp"

namespace {

using trovek::shell::AssetTable;

const std::map<std::string, std::string> files = {
    {"/about.html", "about"},           {"/assets/index-Ab12.js", "js"},
    {"/docs/index.html", "docs"},       {"/fonts/inter-latin-400.woff2", "font"},
    {"/index.html", "<!doctype html>"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const trovek::shell::test_support::AssetBundle bundle(files);
  static const AssetTable table = bundle.table();
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto served = table.serve(path);
  auto file = served ? files.find(served->path) : files.end();
  if (file == files.end() || served->bytes != file->second ||
      served->content_type != trovek::shell::content_type_for(served->path)) {
    std::fprintf(stderr, "%.*s was not answered by a file of the bundle\n",
                 static_cast<int>(path.size()), path.data());
    std::abort();
  }
  return 0;
}
