#pragma once
// Small text helpers for URLs, forms and HTML.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace trovek::service {

std::string percent_encode(std::string_view text);

// "a=1&b=2" (a query or a form body) → decoded pairs; the first occurrence of a name wins.
std::map<std::string, std::string> parse_form(std::string_view text);
// The value of `name` in what parse_form answered; empty when it is absent.
std::string form_value(const std::map<std::string, std::string>& form, const std::string& name);

std::string html_escape(std::string_view text);
std::string to_lower(std::string_view text);
std::string_view trim(std::string_view text);

// Well-formed UTF-8: no stray or overlong bytes, surrogates or code points past U+10FFFF.
bool valid_utf8(std::string_view text);

// An address a person can be written to: one @, a dot after it, no spaces, controls or
// angle brackets, at most 254 bytes. `email` is expected in lower case.
bool valid_email(const std::string& email);

// Below U+0020 or DEL.
bool has_control_character(std::string_view text);

// 8-4-4-4-12 hexadecimal digits, either case.
bool is_uuid(std::string_view text);

}  // namespace trovek::service
