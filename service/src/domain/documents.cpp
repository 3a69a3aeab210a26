/*
 * Sorts an uploaded document into pdf, image or other by its name's extension, picks the media
 * type to serve it with, recognises JPEG bytes and formats byte counts for messages about limits.
 */
#include "domain/documents.hpp"

#include "util/text.hpp"

namespace trovek::service {

namespace {

std::string extension(std::string_view name) {
  std::string lower = to_lower(trim(name));
  std::size_t dot = lower.rfind('.');
  // A name without a dot is its own extension, so " Photo.PNG " gives "png", a file named "pdf"
  // counts as a PDF, and "a." gives an empty extension.
  return dot == std::string::npos ? lower : lower.substr(dot + 1);
}

}  // namespace

std::string document_type(std::string_view name) {
  std::string ext = extension(name);
  if (ext == "pdf") return "pdf";
  for (const char* image :
       {"image", "png", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "ico", "svg"}) {
    if (ext == image) return "image";
  }
  return "other";
}

std::string served_media_type(std::string_view name, std::string_view given) {
  // The type given at upload wins over the name; it is trimmed but not otherwise checked.
  if (!trim(given).empty()) return std::string(trim(given));
  std::string ext = extension(name);
  struct Known {
    const char* ext;
    const char* type;
  };
  static constexpr Known known[] = {
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},
      {"svg", "image/svg+xml"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
  };
  for (const auto& k : known) {
    if (ext == k.ext) return k.type;
  }
  // The fallback for an extension that is unknown or missing.
  return "application/octet-stream";
}

bool looks_like_jpeg(std::string_view bytes) {
  // The bytes FF D8 FF: the JPEG start-of-image marker followed by the first byte of the next
  // marker.
  return bytes.size() >= 3 && bytes[0] == '\xFF' && bytes[1] == '\xD8' && bytes[2] == '\xFF';
}

std::string size_text(std::uint64_t bytes) {
  struct Unit {
    std::uint64_t size;
    const char* name;
  };
  for (Unit unit : {Unit{1ULL << 30, " GB"}, Unit{1ULL << 20, " MB"}, Unit{1ULL << 10, " KB"}}) {
    // Uses the largest unit that divides the count exactly: 8388608 → "8 MB", 1536 → "1536 bytes",
    // 0 → "0 bytes".
    if (bytes >= unit.size && bytes % unit.size == 0) {
      return std::to_string(bytes / unit.size) + unit.name;
    }
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace trovek::service
