#pragma once
// The embedded UI bundle: Brotli-compressed files keyed by absolute path, served decompressed.
// Routes of the single-page UI that are not files fall back to "/index.html", so a reload on a
// deep route still loads the page.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace trovek::shell {

struct EmbeddedAsset {
  std::string_view path;  // absolute, e.g. "/assets/index-abc123.js"
  std::size_t offset;     // into the blob
  std::size_t size;       // compressed size
  std::size_t original_size;
};

struct ServedAsset {
  std::string path;  // the file that answered
  std::string content_type;
  std::string bytes;  // decompressed
};

class AssetTable {
 public:
  AssetTable(std::span<const EmbeddedAsset> entries, const unsigned char* blob)
      : entries_(entries), blob_(blob) {}

  // The bundle compiled into this executable.
  static const AssetTable& embedded();

  // "/" is "/index.html"; otherwise the path, then path + ".html", then path + "/index.html",
  // then "/index.html". Empty only when the bundle has no "/index.html" either.
  std::optional<ServedAsset> serve(std::string_view request_path) const;

  const EmbeddedAsset* find(std::string_view path) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::span<const EmbeddedAsset> entries_;  // sorted by path
  const unsigned char* blob_;
};

std::string content_type_for(std::string_view path);

}  // namespace trovek::shell
