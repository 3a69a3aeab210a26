#pragma once
// For targets that read a form as a service page posts it back, and show the page again with
// what a person typed: the input is the Origin up to the first newline (none when empty), then
// the form body; the typed text must come back escaped, never as markup.

#include <algorithm>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace trovek::fuzz {

// The POST to `path` that the input describes, as the service's host receives it.
inline service::Request posted_form(std::string_view input, const char* path) {
  std::size_t newline = input.find('\n');
  std::string_view origin = newline == std::string_view::npos ? "" : input.substr(0, newline);
  std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);
  service::Request request;
  request.method = "POST";
  request.path = path;
  request.headers.emplace("host", "127.0.0.1:8787");
  if (!origin.empty()) request.headers.emplace("origin", std::string(origin));
  request.body = std::string(body);
  return request;
}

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
