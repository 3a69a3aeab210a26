/*
 * Extracts a page title from raw HTML. page_title finds the first proper <title> start tag in a
 * lower-cased copy and takes the text up to the next "</title". It reads that text as UTF-8, or as
 * Latin-1 when it is not valid UTF-8, then decodes character references, collapses white space and
 * cuts the result to title_limit characters. has_title_end lets a reader stop early once a closing
 * tag has arrived.
 */
#include "links/page_title.hpp"

#include <algorithm>
#include <cstdint>

#include "util/html_text.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

// The first "<title" start tag ("<title>" or "<title attributes…>") at or after `from`.
std::size_t find_title_tag(const std::string& lower) {
  // Matches on lower-cased text, so "<TITLE>" counts; the byte after "<title" must end the tag
  // name, so "<titlebar>" is skipped.
  for (std::size_t at = lower.find("<title"); at != std::string::npos;
       at = lower.find("<title", at + 1)) {
    char next = at + 6 < lower.size() ? lower[at + 6] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') return at;
  }
  return std::string::npos;
}

std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  // Each byte becomes the code point of the same value.
  for (unsigned char c : text) append_utf8(out, c);
  return out;
}

// Character references: the common ones, and the typographic ones titles like to use.
std::string decode_references(std::string_view html) {
  struct Named {
    std::string_view reference;
    std::uint32_t code;
  };
  static constexpr Named typographic[] = {
      {"&ndash;", 0x2013}, {"&mdash;", 0x2014}, {"&lsquo;", 0x2018},  {"&rsquo;", 0x2019},
      {"&ldquo;", 0x201C}, {"&rdquo;", 0x201D}, {"&hellip;", 0x2026}, {"&middot;", 0xB7},
      {"&bull;", 0x2022},  {"&copy;", 0xA9},    {"&reg;", 0xAE},      {"&trade;", 0x2122},
      {"&laquo;", 0xAB},   {"&raquo;", 0xBB},
  };
  std::string out;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '&') {
      // The general decoder is tried first and returns how many bytes it used, or zero when it
      // does not know the reference; an "&" that neither decoder knows is kept as text.
      if (std::size_t used = decode_reference(html, i, out); used != 0) {
        i += used - 1;
        continue;
      }
      auto known = std::find_if(
          std::begin(typographic), std::end(typographic),
          [&](const Named& n) { return html.substr(i, n.reference.size()) == n.reference; });
      if (known != std::end(typographic)) {
        append_utf8(out, known->code);
        i += known->reference.size() - 1;
        continue;
      }
    }
    out.push_back(html[i]);
  }
  return out;
}

std::string collapse_space(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      // A run of white space is remembered only after some text, so leading and trailing space
      // vanish: "  a \n b  " gives "a b".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// The first `limit` characters (not bytes) of UTF-8 text.
std::string first_characters(std::string text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only bytes that start a character are counted, and the cut falls at the start of character
    // number limit+1, so with limit 2 "aéb" gives "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == limit) {
      text.resize(i);
      break;
    }
  }
  return text;
}

}  // namespace

bool has_title_end(std::string_view html) {
  return to_lower(html).find("</title") != std::string::npos;
}

std::optional<std::string> page_title(std::string_view html) {
  std::string lower = to_lower(html);
  std::size_t tag = find_title_tag(lower);
  if (tag == std::string::npos) return std::nullopt;
  std::size_t open_end = lower.find('>', tag);
  if (open_end == std::string::npos) return std::nullopt;
  std::size_t close = lower.find("</title", open_end);
  if (close == std::string::npos) return std::nullopt;
  std::string_view raw = html.substr(open_end + 1, close - open_end - 1);
  // Text that is not valid UTF-8 is converted one byte per character.
  std::string text = valid_utf8(raw) ? std::string(raw) : latin1_to_utf8(raw);
  text = collapse_space(decode_references(text));
  if (text.empty()) return std::nullopt;
  return first_characters(std::move(text), title_limit);
}

}  // namespace trovek::service
