#pragma once
// The command channel's contract, free of GTK so the dispatch rule can be tested on its own:
// a call names a command and carries named JSON arguments (or a raw body with headers); its
// outcome is a JSON value, raw bytes or an error text.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace trovek::shell {

using Json = nlohmann::json;

// A rejection whose text goes back to the page as it is.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Call {
  std::string command = {};
  Json args = Json::object();
  std::optional<std::string> body = {};             // raw request body (scheme channel only)
  std::optional<std::string> body_error = {};       // why reading the raw body stopped early
  std::map<std::string, std::string> headers = {};  // lower-case names (scheme channel only)
  std::string window = {};                          // label of the calling window
};

struct Raw {
  std::string bytes;
};
struct Failure {
  std::string message;
};
using Outcome = std::variant<Json, Raw, Failure>;

// Why a call's raw body is not the whole body the page sent (reading it failed part-way, or it
// holds another number of bytes than its Content-Length declares); nothing when it is whole.
std::optional<std::string> incomplete_body(const Call& call);

// Answers a call exactly once.
using Reply = std::function<void(Outcome)>;

// Typed access to a call's arguments. Every accessor throws CommandError naming the argument and
// the command when it is missing or of the wrong type, so a handler that reads its arguments
// first never runs half-way on bad input.
class Args {
 public:
  explicit Args(const Call& call) : call_(call) {}

  const std::string& command() const { return call_.command; }
  const std::string& window() const { return call_.window; }

  double number(std::string_view name) const;
  std::int64_t integer(std::string_view name, std::int64_t min, std::int64_t max) const;
  bool boolean(std::string_view name) const;
  std::string string(std::string_view name) const;
  std::optional<std::string> string_or_null(std::string_view name) const;
  const Json& array(std::string_view name) const;
  const Json& object(std::string_view name) const;
  const Json& any(std::string_view name) const;   // present, of any type (null included)
  Json any_or_null(std::string_view name) const;  // of any type; null when absent
  std::vector<std::string> strings(std::string_view name) const;

  // Raw-body calls. A body that is not whole is refused, so no command acts on part of one.
  const std::string& body() const;
  std::string header(std::string_view name) const;
  bool has_raw_body() const { return call_.body.has_value(); }
  bool has_header(const std::string& name) const { return call_.headers.contains(name); }

 private:
  const Json* find(std::string_view name) const;  // nullptr when absent
  const Json& require(std::string_view name) const;
  [[noreturn]] void invalid(std::string_view name, std::string_view expected) const;

  const Call& call_;
};

}  // namespace trovek::shell
