/*
 * Writes code points as UTF-8 and decodes one HTML character reference at a time, numeric or one
 * of six named ones. In-range numeric references go through append_utf8, so a surrogate becomes
 * U+FFFD, while 0 and values past U+10FFFF become a space.
 */
#include "util/html_text.hpp"

#include "text/percent.hpp"
#include "util/text.hpp"

namespace trovek::service {

void append_utf8(std::string& out, std::uint32_t code) {
  if (code == 0 || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) code = 0xfffd;
  // 1 to 4 bytes by range: U+00E9 gives 0xC3 0xA9, a 110 lead then a 10 continuation byte.
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  }
}

std::size_t decode_reference(std::string_view text, std::size_t at, std::string& out) {
  std::size_t semicolon = text.find(';', at);
  // No ';' within 32 characters of the '&' means no reference, and nothing is consumed.
  if (semicolon == std::string_view::npos || semicolon - at > 32) return 0;
  std::string_view name = text.substr(at + 1, semicolon - at - 1);
  if (!name.empty() && name[0] == '#') {
    bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::string_view number = name.substr(hex ? 2 : 1);
    if (number.empty()) return 0;
    std::uint64_t code = 0;
    for (char c : number) {
      // Decimal unless the name starts with #x or #X; any other character rejects the whole
      // reference.
      int digit = hex ? trovek::text::hex_value(c) : c >= '0' && c <= '9' ? c - '0' : -1;
      if (digit < 0) return 0;
      code = code * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
      if (code > 0x10ffff) code = 0x110000;  // stays out of range, no overflow
    }
    if (code >= 1 && code <= 0x10ffff) {
      append_utf8(out, static_cast<std::uint32_t>(code));
    } else {
      out.push_back(' ');
    }
    // Consumes through the ';': "&#x41;" at 0 appends "A" and returns 6.
    return semicolon - at + 1;
  }
  // Named references match regardless of case, so "&AMP;" also decodes; nbsp becomes a plain
  // space.
  std::string lower = to_lower(name);
  const char* replacement = lower == "amp"    ? "&"
                            : lower == "lt"   ? "<"
                            : lower == "gt"   ? ">"
                            : lower == "quot" ? "\""
                            : lower == "apos" ? "'"
                            : lower == "nbsp" ? " "
                                              : nullptr;
  if (replacement == nullptr) return 0;
  out += replacement;
  return semicolon - at + 1;
}

}  // namespace trovek::service
