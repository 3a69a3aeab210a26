/*
 * Serves files from a compressed bundle held as a table of entries sorted by path, each pointing
 * into one blob. serve normalises the request path, tries a fixed list of candidates through
 * find's binary search, and decompresses the first match in full. The result is paired with a
 * content type chosen by file suffix.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace trovek::shell {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Decodes in one shot into a buffer of exactly the recorded size; a decoder error, or output
// shorter than recorded, throws, and serve_asset in the channel turns that into a 500 response.
std::string decompress(const unsigned char* data, std::size_t size, std::size_t original_size) {
  std::string out(original_size, '\0');
  std::size_t decoded = original_size;
  if (BrotliDecoderDecompress(size, data, &decoded, reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != original_size) {
    throw std::runtime_error("embedded asset is corrupt");
  }
  return out;
}

}  // namespace

std::string content_type_for(std::string_view path) {
  // Matching is by suffix and case-sensitive, so "/a.HTML" falls to the octet-stream default;
  // ".js" also matches ".mjs" paths, which is harmless because both map to the same type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
  }};
  for (const auto& [suffix, type] : kTypes) {
    if (ends_with(path, suffix)) return std::string(type);
  }
  return "application/octet-stream";
}

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  // Binary search needs entries_ sorted with the same byte-wise ordering string_view uses; a hit
  // needs an exact match, not just the lower bound.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  return it != entries_.end() && it->path == path ? &*it : nullptr;
}

std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  std::string path(request_path);
  if (path.empty() || path == "/") path = "/index.html";
  // Trailing slashes name the folder's index.
  while (path.size() > 1 && path.back() == '/') path.pop_back();

  const EmbeddedAsset* found = nullptr;
  // The final "/index.html" candidate is the single-page fallback, so an unknown route answers
  // with the page rather than nothing.
  for (const std::string& candidate :
       {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if ((found = find(candidate)) != nullptr) break;
  }
  if (found == nullptr) return std::nullopt;
  return ServedAsset{std::string(found->path), content_type_for(found->path),
                     decompress(blob_ + found->offset, found->size, found->original_size)};
}

}  // namespace trovek::shell
