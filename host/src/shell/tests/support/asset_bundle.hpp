// A small bundle of the app's assets, packed as the build step packs the real one, with the table
// the host serves it through.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "packing.hpp"
#include "shell/assets.hpp"

namespace trovek::shell::test_support {

class AssetBundle {
 public:
  explicit AssetBundle(const std::map<std::string, std::string>& files) : packed_(5) {
    for (const auto& [path, text] : files) packed_.add(path, text);
    for (const auto& file : packed_.files()) {
      entries_.push_back({file.path, file.offset, file.size, file.original_size});
    }
  }
  AssetBundle(const AssetBundle&) = delete;
  AssetBundle& operator=(const AssetBundle&) = delete;

  AssetTable table() const {
    return AssetTable(entries_, reinterpret_cast<const unsigned char*>(packed_.blob().data()));
  }
  // For tests that damage what is stored.
  std::string& blob() { return packed_.blob(); }

 private:
  embed::PackedBundle packed_;
  std::vector<EmbeddedAsset> entries_;  // their paths point into packed_
};

}  // namespace trovek::shell::test_support
