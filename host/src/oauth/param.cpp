/*
 * Reads one query parameter from an HTTP request line and turns a request head into a Redirect.
 * param takes the second whitespace-separated word as the target and walks its query pieces split
 * on "&". On the first piece whose key equals the name, it percent-decodes the value with "+" as a
 * space and passes it through utf8_lossy. redirect_of cuts the head at the first CR or LF, then
 * asks for code first and for error only when there is no code.
 */
#include <cstdint>

#include "oauth/oauth.hpp"
#include "text/percent.hpp"

namespace trovek::oauth {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Valid UTF-8 is kept; each maximal ill-formed part becomes one U+FFFD, the usual lossy reading.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<std::uint8_t>(in[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // length stays 0 for bytes that can never start a sequence: continuation bytes, the overlong
    // two-byte leads 0xC0 and 0xC1, and 0xF5 and above.
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    }
    // good counts the bytes of the sequence checked so far, the lead included. A lead that can
    // never start a sequence counts as zero and is replaced on its own.
    std::size_t good = length == 0 ? 0 : 1;
    // Only the second byte uses the narrowed range; later bytes must be plain continuation bytes.
    // The loop also stops at the end of input, which leaves a cut-off sequence short.
    while (good < length && i + good < in.size()) {
      const auto byte = static_cast<std::uint8_t>(in[i + good]);
      const bool fits = good == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
      if (!fits) break;
      ++good;
    }
    if (length != 0 && good == length) {
      out.append(in.substr(i, length));
      i += length;
    } else {
      // The ill-formed part is the lead plus the bytes that fitted, and it is skipped whole. For
      // %E2%82 at the end, good is 2 and one U+FFFD covers both bytes. For %ED%A0%80, A0 is
      // outside the narrowed range, so good is 1 and each of the three bytes gets its own
      // replacement.
      out += kReplacement;
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<std::string> param(std::string_view request_line, std::string_view name) {
  // The target is the second run of non-space characters: "GET <target> HTTP/1.1".
  std::string_view target;
  std::size_t pos = 0;
  // Two passes leave target holding the second word. With one word or none, the second pass yields
  // an empty view, so "GET" alone returns nothing.
  for (int run = 0; run < 2; ++run) {
    while (pos < request_line.size() && is_space(request_line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < request_line.size() && !is_space(request_line[pos])) ++pos;
    target = request_line.substr(start, pos - start);
  }
  if (target.empty()) return std::nullopt;

  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  // The query runs from just after the first "?" to the end of the target.
  std::string_view query = target.substr(question + 1);

  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const std::size_t eq = piece.find('=');
    // A piece without "=" ends the whole search, even an empty piece from "?&" or a bare "?". So
    // "GET /? HTTP/1.1" gives nothing.
    if (eq == std::string_view::npos) return std::nullopt;
    // Keys are compared raw, before decoding, so "code%3D" never matches. The first match wins,
    // and any later "=" in the piece stays in the value.
    if (piece.substr(0, eq) == name)
      return utf8_lossy(text::percent_decode(piece.substr(eq + 1), true));
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

Redirect redirect_of(std::string_view request_head) {
  // With no line break, find_first_of returns npos and substr takes the whole head.
  const std::string_view line = request_head.substr(0, request_head.find_first_of("\r\n"));
  if (auto code = param(line, "code")) return {std::move(code), std::nullopt};
  return {std::nullopt, param(line, "error")};
}

}  // namespace trovek::oauth
