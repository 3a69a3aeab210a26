/*
 * Validates and extracts request input for the API handlers. object_body turns the raw body into a
 * JSON object after a nesting pre-check, and the typed field readers take one member each,
 * throwing a 400 ApiError that names the key when it is absent or of the wrong type. The nullable_
 * readers treat absent and null alike as nullopt and otherwise defer to the strict reader, so a
 * present value of the wrong type is still refused. Path ids that are not UUIDs answer 404.
 */
#include "api/body.hpp"

#include "util/crypto.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace trovek::service {

namespace {
// Marked noreturn, so callers need no return value after calling it.
[[noreturn]] void bad(const std::string& detail) { throw ApiError(400, detail); }
}  // namespace

namespace {

// Records nest a few levels (a pane tree a few more); anything far deeper is refused before
// parsing, so that no recursive walk over it can exhaust the stack.
constexpr int max_nesting = 128;

// Counts brackets outside strings only; a backslash skips the next character so an escaped quote
// does not end the string. For example "[[1]]" peaks at 2, while the text "[[[[" inside quotes
// counts nothing.
bool nested_too_deeply(const std::string& text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_nesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

json object_body(const Request& request) {
  if (request.body.empty()) bad("This request needs a JSON object body");
  if (nested_too_deeply(request.body)) {
    bad("The request body nests deeper than " + std::to_string(max_nesting) + " levels");
  }
  // With exceptions off, bad JSON yields a discarded value instead of throwing.
  json body = json::parse(request.body, nullptr, false);
  if (body.is_discarded()) bad("The request body is not valid JSON");
  if (!body.is_object()) bad("The request body must be a JSON object");
  return body;
}

std::string origin_of(const Request& request, const json& body) {
  std::string origin;
  // A non-null origin in the body wins, then ?origin= in the query; with neither the result is
  // empty, which passes the length check.
  if (body.is_object() && body.contains("origin") && !body["origin"].is_null()) {
    if (!body["origin"].is_string()) bad("`origin` must be text");
    origin = body["origin"].get<std::string>();
  } else if (const std::string* query = request.query_value("origin")) {
    origin = *query;
  }
  if (origin.size() > max_origin) {
    bad("`origin` must be at most " + std::to_string(max_origin) + " characters");
  }
  return origin;
}

std::string writer_kind(const Request& request) {
  const std::string* client = request.header("x-trovek-client");
  // rfind at position 0 is a prefix test: "ipad/3" gives ipad; any other value, or no header,
  // gives desktop.
  if (client != nullptr && client->rfind("ipad/", 0) == 0) return "ipad";
  return "desktop";
}

const std::string& path_id(const Request& request, std::size_t index) {
  const std::string& id = request.params.at(index);
  // A malformed id answers 404 Not found, not a 400.
  if (!is_uuid(id)) throw ApiError(404, "Not found");
  return id;
}

bool has(const json& body, const char* key) { return body.contains(key); }

std::string text_field(const json& body, const char* key) {
  if (!body.contains(key) || !body[key].is_string()) bad(std::string("`") + key + "` must be text");
  return body[key].get<std::string>();
}

std::optional<std::string> nullable_text(const json& body, const char* key) {
  if (!body.contains(key) || body[key].is_null()) return std::nullopt;
  return text_field(body, key);
}

std::string uuid_field(const json& body, const char* key) {
  std::string value = text_field(body, key);
  if (!is_uuid(value)) bad(std::string("`") + key + "` must be a UUID");
  return value;
}

std::optional<std::string> nullable_uuid(const json& body, const char* key) {
  if (!body.contains(key) || body[key].is_null()) return std::nullopt;
  return uuid_field(body, key);
}

std::int64_t integer_field(const json& body, const char* key) {
  // Accepts 3 but not 3.0 or "3".
  if (!body.contains(key) || !body[key].is_number_integer()) {
    bad(std::string("`") + key + "` must be a whole number");
  }
  return body[key].get<std::int64_t>();
}

std::optional<std::int64_t> nullable_integer(const json& body, const char* key) {
  if (!body.contains(key) || body[key].is_null()) return std::nullopt;
  return integer_field(body, key);
}

bool bool_field(const json& body, const char* key) {
  if (!body.contains(key) || !body[key].is_boolean())
    bad(std::string("`") + key + "` must be true or false");
  return body[key].get<bool>();
}

std::string client_id(const json& body) {
  // A client may name a new record's id; a given id must be a UUID, otherwise a fresh one is made.
  return has(body, "id") ? uuid_field(body, "id") : new_uuid();
}

std::string name_field(const json& body) {
  // Trimmed before the empty check, so "   " is refused and " a " is kept as "a".
  std::string name(trim(text_field(body, "name")));
  if (name.empty()) bad("`name` must not be empty");
  return name;
}

std::string at_field(const json& body) {
  auto at = nullable_text(body, "at");
  // An absent or null `at` gives an empty string, not an error.
  if (!at) return {};
  if (!is_iso_time(*at)) bad("`at` must be an ISO 8601 time");
  return *at;
}

}  // namespace trovek::service
