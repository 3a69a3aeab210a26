#pragma once
// Reading request bodies and fields with clear 400 answers for anything malformed. Members a
// handler does not read are ignored: a newer client may send fields this service predates.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/message.hpp"

namespace trovek::service {

using nlohmann::json;

// The body as a JSON object; 400 when it is missing, malformed or not an object.
json object_body(const Request& request);

// The longest page origin id taken, on writes and on the live socket.
inline constexpr std::size_t max_origin = 200;

// The origin id of a change, from the body when it has one, else from the query.
std::string origin_of(const Request& request, const json& body);
// Which kind of device wrote: "ipad" for the tablet edition, "desktop" otherwise.
std::string writer_kind(const Request& request);

// The path capture at `index`, which must be a UUID (else 404: no such record).
const std::string& path_id(const Request& request, std::size_t index);

// Typed members; each answers 400 naming the member when its type is wrong.
bool has(const json& body, const char* key);
std::string text_field(const json& body, const char* key);                    // required
std::optional<std::string> nullable_text(const json& body, const char* key);  // null → nothing
std::optional<std::string> nullable_uuid(const json& body, const char* key);  // null → nothing
std::string uuid_field(const json& body, const char* key);                    // required
std::int64_t integer_field(const json& body, const char* key);
std::optional<std::int64_t> nullable_integer(const json& body, const char* key);
bool bool_field(const json& body, const char* key);
// The record id a client chose (`id`, a UUID), or a new one when it chose none.
std::string client_id(const json& body);
// `name`, trimmed, not empty.
std::string name_field(const json& body);
// `at` when given: an ISO 8601 time, else 400. Empty when absent or null.
std::string at_field(const json& body);

}  // namespace trovek::service
