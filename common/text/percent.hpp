#pragma once
// Percent-encoded text (URL parts, form fields), read the same way by the host and the service.

#include <string>
#include <string_view>

namespace trovek::text {

// The value of one hexadecimal digit, either case; -1 for any other character.
int hex_value(char c);

// Decodes %XX escapes; with `plus_is_space`, "+" becomes a space as in form encoding.
// A "%" that is not followed by two hex digits is kept as written.
std::string percent_decode(std::string_view text, bool plus_is_space);

}  // namespace trovek::text
