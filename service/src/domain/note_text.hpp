#pragma once
// Note search: the plain text indexed for a note, and the full-text query a search box text
// becomes (the same rules the app applies to its local copy, so both find the same notes).

#include <optional>
#include <string>
#include <string_view>

namespace trovek::service {

// Tags become spaces, character references are decoded, white space collapses.
std::string plain_text(std::string_view html);

// How the database reads a search: SQLite's FTS5 match expressions, PostgreSQL's tsquery.
enum class SearchSyntax { fts5, tsquery };

// The match expression for a search text; nothing when no positive term remains.
std::optional<std::string> search_expression(std::string_view text,
                                             SearchSyntax syntax = SearchSyntax::fts5);

}  // namespace trovek::service
