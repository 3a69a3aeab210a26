/*
 * Appends each file to the blob as its own Brotli stream and records its offset, compressed size
 * and original size, so one file can be found and inflated alone.
 */
#include "packing.hpp"

#include <brotli/encode.h>

#include <cstdint>
#include <stdexcept>

namespace trovek::embed {

void PackedBundle::add(std::string path, std::string_view bytes) {
  // The buffer starts at Brotli's upper bound plus 64 bytes; size then shrinks to the bytes
  // actually written.
  std::string packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = packed.size();
  if (!BrotliEncoderCompress(quality_, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(packed.data()))) {
    throw std::runtime_error("brotli compression failed for " + path);
  }
  files_.push_back({std::move(path), blob_.size(), size, bytes.size()});
  blob_.append(packed.data(), size);
}

}  // namespace trovek::embed
