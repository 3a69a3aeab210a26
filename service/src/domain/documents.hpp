#pragma once
// What a document's name and bytes tell about it.

#include <cstdint>
#include <string>
#include <string_view>

namespace trovek::service {

// "pdf", "image" or "other", from the lower-cased, trimmed name's part after its last full
// stop (the whole name when it has none).
std::string document_type(std::string_view name);

// The media type to serve the bytes with: the one given at upload, else one from the name.
std::string served_media_type(std::string_view name, std::string_view given);

// Whether the bytes start as a JPEG image does.
bool looks_like_jpeg(std::string_view bytes);

// "1 GB", "8 MB", "512 KB" or a number of bytes, for messages about limits.
std::string size_text(std::uint64_t bytes);

}  // namespace trovek::service
