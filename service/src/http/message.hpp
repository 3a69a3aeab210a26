#pragma once
// The service's own view of an HTTP exchange, independent of the wire library.

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace trovek::service {

struct Request {
  std::string method;                          // upper case: GET, POST, ...
  std::string path;                            // the target before "?", still percent-encoded
  std::map<std::string, std::string> query;    // decoded, first occurrence wins
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Set instead of `body` when the body was streamed to this file (signed uploads); the
  // handler moves or removes it.
  std::filesystem::path body_file;
  std::vector<std::string> params;  // decoded path segments captured by the route
  bool peer_is_loopback = false;

  const std::string* header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? nullptr : &it->second;
  }
  const std::string* query_value(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? nullptr : &it->second;
  }
};

struct Response;
// Delivers an answer; may be called from any thread, exactly once.
using Reply = std::function<void(Response)>;

struct Response {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the answer's body is this file's bytes, sent as they are read.
  std::filesystem::path file;
  // When set, the answer comes later: the server calls it with the Reply that delivers it.
  std::function<void(Reply)> deferred;

  static Response json(const nlohmann::json& value, unsigned status = 200) {
    Response r;
    r.status = status;
    // Text that is not UTF-8 (echoed from a request) is replaced, never a failure to answer.
    r.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
  }
  // An answer whose JSON text is already written.
  static Response json_text(std::string text, unsigned status = 200) {
    Response r;
    r.status = status;
    r.body = std::move(text);
    return r;
  }
  static Response no_content() {
    Response r;
    r.status = 204;
    r.content_type.clear();
    return r;
  }
  static Response file_at(std::filesystem::path path, std::string content_type) {
    Response r;
    r.file = std::move(path);
    r.content_type = std::move(content_type);
    return r;
  }
  static Response later(std::function<void(Reply)> start) {
    Response r;
    r.deferred = std::move(start);
    return r;
  }
};

// Thrown by handlers: becomes an answer with this status and a JSON body carrying `detail`
// (plus any members of `extra`).
class ApiError : public std::runtime_error {
 public:
  ApiError(unsigned status, std::string detail, nlohmann::json extra = nlohmann::json::object())
      : std::runtime_error(detail), status_(status), extra_(std::move(extra)) {}
  unsigned status() const { return status_; }
  nlohmann::json body() const {
    nlohmann::json body = extra_;
    body["detail"] = what();
    return body;
  }

 private:
  unsigned status_;
  nlohmann::json extra_;
};

}  // namespace trovek::service
