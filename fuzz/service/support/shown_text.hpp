#pragma once
// For targets that render a page with what a person typed: the typed text must come back
// escaped, never as markup.

#include <algorithm>
#include <string>

namespace trovek::fuzz {

// The text with each character that can make markup replaced by "x".
inline std::string without_markup(std::string text) {
  for (char& c : text) {
    if (c == '<' || c == '>' || c == '"' || c == '\'') c = 'x';
  }
  return text;
}

// Whether `page` holds as many markup characters as `harmless`, the same page rendered from
// the typed text passed through without_markup: any difference is typed text shown unescaped.
inline bool same_markup(const std::string& page, const std::string& harmless) {
  return std::all_of(std::begin("<>\"'"), std::end("<>\"'") - 1, [&](char c) {
    return std::count(page.begin(), page.end(), c) ==
           std::count(harmless.begin(), harmless.end(), c);
  });
}

}  // namespace trovek::fuzz
