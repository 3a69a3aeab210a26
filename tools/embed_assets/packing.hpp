// Packs files into one blob of Brotli streams, as the host's asset table reads them. The build
// step embeds such a blob; tests and fuzz targets build small ones in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trovek::embed {

struct PackedFile {
  std::string path;
  std::size_t offset;  // into the blob
  std::size_t size;    // compressed size
  std::size_t original_size;
};

class PackedBundle {
 public:
  // quality: Brotli's 0–11; the build step uses the highest, tests something quick.
  explicit PackedBundle(int quality) : quality_(quality) {}

  void add(std::string path, std::string_view bytes);

  const std::vector<PackedFile>& files() const { return files_; }
  const std::string& blob() const { return blob_; }
  std::string& blob() { return blob_; }

 private:
  int quality_;
  std::vector<PackedFile> files_;
  std::string blob_;
};

}  // namespace trovek::embed
