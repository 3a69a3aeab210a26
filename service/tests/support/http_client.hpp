#pragma once
// A small blocking HTTP/1.1 client for talking to the service under test on loopback.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace trovek::service::testing {

struct HttpResponse {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  nlohmann::json json() const { return nlohmann::json::parse(body); }
  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

using Headers = std::map<std::string, std::string>;

// One request on a fresh connection.
HttpResponse http_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const std::string& body = "", const Headers& headers = {});

// Writes raw bytes and reads until the server closes or `read_limit` bytes arrived; for
// requests that a proper client could not send.
std::string raw_exchange(std::uint16_t port, const std::string& bytes);

}  // namespace trovek::service::testing
