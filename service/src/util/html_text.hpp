#pragma once
// Pieces of reading HTML text: character references and UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace trovek::service {

// Appends a code point as UTF-8; one that no text may hold (0, a surrogate, beyond U+10FFFF)
// becomes U+FFFD.
void append_utf8(std::string& out, std::uint32_t code);

// Decodes the character reference starting at text[at] == '&' (a numeric one, or amp, lt, gt,
// quot, apos, nbsp) onto `out`; returns the characters consumed (0 when it is not one that
// gets decoded).
std::size_t decode_reference(std::string_view text, std::size_t at, std::string& out);

}  // namespace trovek::service
