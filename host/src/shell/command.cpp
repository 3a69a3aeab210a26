/*
 * Checks command input for handlers. incomplete_body checks a raw body against its read error and
 * its Content-Length. Args reads named arguments from the call's JSON object and throws
 * CommandError with a message that names the command, the argument and what was expected. Each
 * typed getter goes through require first, so a missing argument and a wrong type give different
 * messages.
 */
#include "shell/command.hpp"

#include <charconv>
#include <limits>

namespace trovek::shell {
namespace {

// Names a JSON type for error text; every numeric kind, whether signed, unsigned or floating,
// falls to the default.
std::string_view type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::discarded:
      return "nothing";
    default:
      return "a number";
  }
}

}  // namespace

std::optional<std::string> incomplete_body(const Call& call) {
  // A read error is reported before the length check; without a Content-Length header there is
  // nothing to compare, so the body counts as complete.
  if (call.body_error) return "the request body could not be read: " + *call.body_error;
  const auto declared = call.headers.find("content-length");
  if (declared == call.headers.end()) return std::nullopt;
  const std::string& text = declared->second;
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  // The header must be entirely digits: "12" passes, while "", "12 " and "-1" fail, because
  // from_chars takes no sign for an unsigned type and reports values beyond 64 bits as out of
  // range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return std::string("the request's Content-Length is not a byte count");
  }
  const std::size_t received = call.body ? call.body->size() : 0;
  // A missing body counts as zero bytes, so Content-Length 0 with no body is complete, while 10
  // declared and 7 received gives the byte-count message.
  if (received == length) return std::nullopt;
  return "the request body has " + std::to_string(received) + " bytes, not the " +
         std::to_string(length) + " its Content-Length declares";
}

const Json* Args::find(std::string_view name) const {
  // Arguments that are not an object, such as null when none were sent, make every name count as
  // missing.
  if (call_.args.is_object()) {
    if (auto it = call_.args.find(name); it != call_.args.end()) return &*it;
  }
  return nullptr;
}

const Json& Args::require(std::string_view name) const {
  if (const Json* v = find(name)) return *v;
  throw CommandError("command " + call_.command + " missing required argument `" +
                     std::string(name) + "`");
}

void Args::invalid(std::string_view name, std::string_view expected) const {
  // Every caller in this file has already required name, so this require finds it and only
  // supplies the type for the message.
  throw CommandError("invalid argument `" + std::string(name) + "` for command " + call_.command +
                     ": expected " + std::string(expected) + ", got " +
                     std::string(type_name(require(name))));
}

double Args::number(std::string_view name) const {
  const Json& v = require(name);
  if (!v.is_number()) invalid(name, "a number");
  return v.get<double>();
}

std::int64_t Args::integer(std::string_view name, std::int64_t min, std::int64_t max) const {
  const Json& v = require(name);
  std::int64_t n = 0;
  // Non-negative integers may be held as unsigned, so they are read unsigned and checked against
  // the int64 maximum first: 2^63 fails as out of range, and a float such as 1.0 fails as not an
  // integer.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      invalid(name, "an integer in range");
    }
    n = static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    n = v.get<std::int64_t>();
  } else {
    invalid(name, "an integer");
  }
  // The bounds are inclusive: integer(name, 1, 10) accepts 1 and 10 and rejects 11 with "11 is
  // outside 1–10".
  if (n < min || n > max) {
    throw CommandError("invalid argument `" + std::string(name) + "` for command " + call_.command +
                       ": " + std::to_string(n) + " is outside " + std::to_string(min) + "–" +
                       std::to_string(max));
  }
  return n;
}

bool Args::boolean(std::string_view name) const {
  const Json& v = require(name);
  if (!v.is_boolean()) invalid(name, "a boolean");
  return v.get<bool>();
}

std::string Args::string(std::string_view name) const {
  const Json& v = require(name);
  if (!v.is_string()) invalid(name, "a string");
  return v.get<std::string>();
}

std::optional<std::string> Args::string_or_null(std::string_view name) const {
  const Json& v = require(name);
  // Null is accepted as a value, but the argument must still be present; a missing name throws.
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) invalid(name, "a string or null");
  return v.get<std::string>();
}

const Json& Args::array(std::string_view name) const {
  const Json& v = require(name);
  if (!v.is_array()) invalid(name, "an array");
  return v;
}

const Json& Args::object(std::string_view name) const {
  const Json& v = require(name);
  if (!v.is_object()) invalid(name, "an object");
  return v;
}

const Json& Args::any(std::string_view name) const { return require(name); }

Json Args::any_or_null(std::string_view name) const {
  // Unlike any, a missing name is not an error here and reads as null.
  const Json* v = find(name);
  return v ? *v : Json(nullptr);
}

std::vector<std::string> Args::strings(std::string_view name) const {
  std::vector<std::string> out;
  for (const Json& item : array(name)) {
    // One non-string element fails the whole array, e.g. ["a", 2] gives "expected an array of
    // strings, got an array".
    if (!item.is_string()) invalid(name, "an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

const std::string& Args::body() const {
  // The body is refused when absent or incomplete, so a command never sees a short upload.
  if (!call_.body) throw CommandError("command " + call_.command + " needs a raw request body");
  if (auto why = incomplete_body(call_)) throw CommandError(*why);
  return *call_.body;
}

std::string Args::header(std::string_view name) const {
  // Names are looked up exactly as given, and raw calls store header names lower-cased, so callers
  // must pass lower-case names.
  if (auto it = call_.headers.find(std::string(name)); it != call_.headers.end()) {
    return it->second;
  }
  throw CommandError("command " + call_.command + " missing required header `" + std::string(name) +
                     "`");
}

}  // namespace trovek::shell
