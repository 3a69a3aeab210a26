#pragma once
// The addresses sign-in may send a browser back to. An entry is an origin
// ("http://localhost:1421") or an origin and a path prefix ("https://app.example/auth").

#include <string>
#include <string_view>
#include <vector>

#include "util/web_address.hpp"

namespace trovek::service {

class RedirectAllowList {
 public:
  explicit RedirectAllowList(const std::vector<std::string>& entries);
  bool allows(std::string_view url) const;

 private:
  std::vector<WebAddress> entries_;
};

// The redirect address with `query` ("code=…") added to its query.
std::string with_query(const std::string& url, const std::string& query);

}  // namespace trovek::service
