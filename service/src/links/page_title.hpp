#pragma once
// The title of an HTML page: the text of its first <title> element, with character references
// decoded, white space collapsed, and at most `title_limit` characters.

#include <optional>
#include <string>
#include <string_view>

namespace trovek::service {

inline constexpr std::size_t title_limit = 300;

// Whether the HTML (so far) holds the end of its title, so that reading can stop.
bool has_title_end(std::string_view html);

// Nothing when there is no title or it is blank. Text that is not UTF-8 is read as Latin-1.
std::optional<std::string> page_title(std::string_view html);

}  // namespace trovek::service
