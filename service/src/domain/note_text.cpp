#include "domain/note_text.hpp"

#include <cstdint>
#include <vector>

#include "util/html_text.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Decodes one UTF-8 character at text[at]; returns its code point and advances `at`.
std::uint32_t next_code_point(std::string_view text, std::size_t& at) {
  auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
  std::uint32_t code = length == 1   ? lead
                       : length == 2 ? (lead & 0x1fu)
                       : length == 3 ? (lead & 0x0fu)
                                     : (lead & 0x07u);
  std::size_t i = 1;
  for (; i < length && at + i < text.size(); ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3fu);
  }
  at += i;
  return code;
}

// Letters and digits for the purpose of skipping terms made only of punctuation. ASCII is
// exact; beyond it, the punctuation and symbol blocks count as neither and the rest as
// letters (close enough for search terms, without a Unicode database).
bool is_letter_or_digit(std::uint32_t code) {
  if (code < 0x80) {
    return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') ||
           (code >= 'A' && code <= 'Z');
  }
  struct Range {
    std::uint32_t first, last;
  };
  static constexpr Range not_letters[] = {
      {0x80, 0xbf},       // Latin-1 controls, punctuation and signs
      {0xd7, 0xd7},       // multiplication sign
      {0xf7, 0xf7},       // division sign
      {0x2000, 0x206f},   // general punctuation
      {0x20a0, 0x20cf},   // currency
      {0x2190, 0x2bff},   // arrows, mathematical operators, technical, box drawing, shapes
      {0x2e00, 0x2e7f},   // supplemental punctuation
      {0x3000, 0x303f},   // CJK symbols and punctuation
      {0xfe30, 0xfe4f},   // CJK compatibility forms
      {0xff00, 0xff0f},   // full-width punctuation
      {0x1f000, 0x1faff}  // emoji and pictographs
  };
  for (const auto& range : not_letters) {
    if (code >= range.first && code <= range.last) return false;
  }
  return true;
}

bool has_letter_or_digit(std::string_view term) {
  for (std::size_t at = 0; at < term.size();) {
    if (is_letter_or_digit(next_code_point(term, at))) return true;
  }
  return false;
}

// The term as a phrase whose last word may be the start of a longer one.
std::string prefix_phrase(std::string_view term, SearchSyntax syntax) {
  if (syntax == SearchSyntax::fts5) {
    std::string out = "\"";
    for (char c : term) {
      out.push_back(c);
      if (c == '"') out.push_back('"');
    }
    out += "\"*";
    return out;
  }
  // tsquery: the term's words (runs of letters and digits) one right after the other.
  std::string out = "(";
  std::size_t word_start = 0;
  bool in_word = false;
  auto end_word = [&](std::size_t end) {
    if (!in_word) return;
    if (out.size() > 1) out += " <-> ";
    out += "'" + std::string(term.substr(word_start, end - word_start)) + "'";
    in_word = false;
  };
  for (std::size_t at = 0; at < term.size();) {
    std::size_t start = at;
    if (is_letter_or_digit(next_code_point(term, at))) {
      if (!in_word) word_start = start;
      in_word = true;
    } else {
      end_word(start);
    }
  }
  end_word(term.size());
  out += ":*)";
  return out;
}

struct Term {
  std::string text;
  bool negated = false;
  bool bare = false;  // not a quoted phrase
};

std::vector<Term> scan_terms(std::string_view text) {
  std::vector<Term> terms;
  std::size_t at = 0;
  while (at < text.size()) {
    if (is_space(text[at])) {
      ++at;
      continue;
    }
    bool dash_quote = text[at] == '-' && at + 1 < text.size() && text[at + 1] == '"';
    if (text[at] == '"' || dash_quote) {
      std::size_t open = at + (dash_quote ? 1 : 0);
      std::size_t close = text.find('"', open + 1);
      std::size_t end = close == std::string_view::npos ? text.size() : close;
      terms.push_back({std::string(text.substr(open + 1, end - open - 1)), dash_quote, false});
      at = close == std::string_view::npos ? text.size() : close + 1;
      continue;
    }
    std::size_t start = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    terms.push_back({std::string(text.substr(start, at - start)), false, true});
  }
  return terms;
}

}  // namespace

std::string plain_text(std::string_view html) {
  std::string decoded;
  decoded.reserve(html.size());
  for (std::size_t i = 0; i < html.size();) {
    char c = html[i];
    if (c == '<') {
      std::size_t close = html.find('>', i);
      if (close == std::string_view::npos) {
        decoded.append(html.substr(i));
        break;
      }
      decoded.push_back(' ');
      i = close + 1;
    } else if (c == '&') {
      std::size_t used = decode_reference(html, i, decoded);
      if (used == 0) {
        decoded.push_back('&');
        ++i;
      } else {
        i += used;
      }
    } else {
      decoded.push_back(c);
      ++i;
    }
  }
  std::string out;
  out.reserve(decoded.size());
  bool pending_space = false;
  for (char c : decoded) {
    if (is_space(c) || c == '\v') {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

std::optional<std::string> search_expression(std::string_view text, SearchSyntax syntax) {
  struct Group {
    std::vector<std::string> alternatives;
    bool negated;
  };
  // A control character (a NUL above all) would end up inside the match expression: it
  // separates terms as a space does.
  std::string cleaned(text);
  for (char& c : cleaned) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  std::vector<Group> groups;
  bool alternative_next = false;
  for (Term& term : scan_terms(cleaned)) {
    if (term.bare && to_lower(term.text) == "or") {
      alternative_next = !groups.empty() && !groups.back().negated;
      continue;
    }
    if (term.bare && !term.text.empty() && term.text[0] == '-') {
      term.negated = true;
      term.text.erase(0, 1);
    }
    bool alternative = alternative_next;
    alternative_next = false;
    if (!has_letter_or_digit(term.text)) continue;
    if (alternative && !term.negated) {
      groups.back().alternatives.push_back(prefix_phrase(term.text, syntax));
    } else {
      groups.push_back({{prefix_phrase(term.text, syntax)}, term.negated});
    }
  }
  bool fts5 = syntax == SearchSyntax::fts5;
  const char* and_op = fts5 ? " AND " : " & ";
  const char* or_op = fts5 ? " OR " : " | ";
  const char* not_op = fts5 ? " NOT " : " & !";
  std::string positive, negative;
  for (const auto& group : groups) {
    if (group.negated) {
      negative += not_op + group.alternatives.front();
      continue;
    }
    if (!positive.empty()) positive += and_op;
    if (group.alternatives.size() == 1) {
      positive += group.alternatives.front();
    } else {
      positive += "(";
      for (std::size_t i = 0; i < group.alternatives.size(); ++i) {
        positive += (i == 0 ? "" : or_op) + group.alternatives[i];
      }
      positive += ")";
    }
  }
  if (positive.empty()) return std::nullopt;
  if (negative.empty()) return positive;
  return "(" + positive + ")" + negative;
}

}  // namespace trovek::service
