/*
 * Byte-level text helpers for request handling: URL form encoding and decoding, HTML escaping,
 * case folding and trimming, and checks for UUID shape, well-formed UTF-8, plausible email
 * addresses and control characters. Each takes its input and returns a fresh result or a view,
 * with no state shared between calls.
 */
#include "util/text.hpp"

#include <algorithm>
#include <cctype>

#include "text/percent.hpp"

namespace trovek::service {

std::string percent_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Letters, digits and - _ . ~ pass through; every other byte becomes %XX in upper-case hex, so
    // a space is "%20" and byte 0xC3 is "%C3".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0f]);
    }
  }
  return out;
}

std::map<std::string, std::string> parse_form(std::string_view text) {
  std::map<std::string, std::string> pairs;
  while (!text.empty()) {
    std::size_t end = text.find('&');
    std::string_view piece = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Empty pieces from "&&" or a trailing '&' are skipped; a piece without '=' maps its name to
    // an empty value.
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string name = text::percent_decode(piece.substr(0, eq), true);
    std::string value = eq == std::string_view::npos
                            ? std::string()
                            : text::percent_decode(piece.substr(eq + 1), true);
    // emplace keeps the first value when a name repeats: "a=1&a=2" gives a=1.
    pairs.emplace(std::move(name), std::move(value));
  }
  return pairs;
}

std::string form_value(const std::map<std::string, std::string>& form, const std::string& name) {
  auto it = form.find(name);
  // A missing field and an empty one both read as the empty string.
  return it == form.end() ? std::string() : it->second;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        // The five characters that can end text or an attribute value are escaped, both kinds of
        // quote included.
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  // Each byte goes through std::tolower on its own, so multi-byte UTF-8 characters are not folded
  // as characters.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  // The result views the caller's text and is valid only while that text lives.
  return text;
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Only the shape is checked: 36 characters, dashes at 8, 13, 18 and 23, hex digits elsewhere;
    // no version or variant bits are required.
    if (dash ? text[i] != '-' : text::hex_value(text[i]) < 0) return false;
  }
  return true;
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    // Leads 0xC0, 0xC1, 0xF5 and above, and continuation bytes 0x80–0xBF in lead position, get
    // length 0 and fail; so does a sequence running past the end.
    if (length == 0 || i + length > text.size()) return false;
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    auto second = static_cast<unsigned char>(length > 1 ? text[i + 1] : 0x80);
    // E0 needs A0–BF, ED 80–9F, F0 90–BF and F4 80–8F: ED A0 80, a surrogate, fails at A0, while
    // "é" as C3 A9 passes.
    unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

bool valid_email(const std::string& email) {
  if (email.size() > 254) return false;
  std::size_t at = email.find('@');
  // Exactly one '@', checked next, that is neither the first nor the last character.
  if (at == std::string::npos || at == 0 || at + 1 >= email.size()) return false;
  if (email.find('@', at + 1) != std::string::npos) return false;
  for (unsigned char c : email) {
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"') return false;
  }
  return email.find('.', at) != std::string::npos;
}

bool has_control_character(std::string_view text) {
  // Tab, newline and carriage return count as control characters here, as does DEL.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace trovek::service
