// unhex(X) and unhex(X, Y) as SQLite 3.41 defines them: X decoded from hexadecimal into a BLOB;
// non-hex characters of X that appear in Y are skipped; anything else (a stray character, an
// odd digit, a pair split by a skipped character) gives NULL, as does a NULL argument.

#include <cstdint>
#include <string_view>
#include <vector>

#include "sqlite/database.hpp"

namespace trovek::sqlite {

namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length in bytes of the UTF-8 character that starts with `lead` (1 for stray bytes).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xf0) return 4;
  if (lead >= 0xe0) return 3;
  if (lead >= 0xc0) return 2;
  return 1;
}

bool ignorable(std::string_view character, std::string_view ignore) {
  for (std::size_t i = 0; i < ignore.size();) {
    std::size_t length = utf8_length(static_cast<unsigned char>(ignore[i]));
    if (ignore.substr(i, length) == character) return true;
    i += length;
  }
  return false;
}

void unhex_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i) {
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return;  // result stays NULL
  }
  auto text_of = [](sqlite3_value* value) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return std::string_view(data != nullptr ? data : "",
                            static_cast<std::size_t>(sqlite3_value_bytes(value)));
  };
  std::string_view input = text_of(argv[0]);
  std::string_view ignore = argc > 1 ? text_of(argv[1]) : std::string_view();

  std::vector<std::uint8_t> bytes;
  bytes.reserve(input.size() / 2);
  for (std::size_t i = 0; i < input.size();) {
    auto c = static_cast<unsigned char>(input[i]);
    int high = hex_value(c);
    if (high >= 0) {
      int low = i + 1 < input.size() ? hex_value(static_cast<unsigned char>(input[i + 1])) : -1;
      if (low < 0) return;
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
      i += 2;
      continue;
    }
    std::size_t length = utf8_length(c);
    if (!ignorable(input.substr(i, length), ignore)) return;
    i += length;
  }
  // A null pointer would give NULL; an empty input decodes to an empty BLOB.
  static const std::uint8_t none = 0;
  const void* data = bytes.empty() ? &none : bytes.data();
  sqlite3_result_blob64(context, data, bytes.size(), SQLITE_TRANSIENT);
}

bool has_unhex(sqlite3* db) {
  sqlite3_stmt* probe = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT unhex('00')", -1, &probe, nullptr);
  sqlite3_finalize(probe);
  return rc == SQLITE_OK;
}

}  // namespace

bool register_unhex_if_missing(sqlite3* db) {
  if (has_unhex(db)) return false;
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  for (int argc : {1, 2}) {
    int rc = sqlite3_create_function_v2(db, "unhex", argc, flags, nullptr, unhex_function, nullptr,
                                        nullptr, nullptr);
    if (rc != SQLITE_OK) throw Error(rc, sqlite3_errmsg(db));
  }
  return true;
}

}  // namespace trovek::sqlite
