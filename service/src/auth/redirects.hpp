#pragma once
// The addresses sign-in may send a browser back to. An entry is an origin
// ("http://localhost:1421") or an origin and a path prefix ("https://app.example/auth").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovek::service {

class RedirectAllowList {
 public:
  explicit RedirectAllowList(const std::vector<std::string>& entries);
  bool allows(std::string_view url) const;

  struct Url {
    std::string scheme;  // lower case
    std::string host;    // lower case
    std::string port;    // empty when the scheme's default
    std::string path;    // from the first "/" up to "?" (may be empty)
  };
  // Absolute URLs with an authority; nothing for anything with a fragment, user info,
  // white space, control characters or backslashes.
  static std::optional<Url> parse(std::string_view url);

 private:
  std::vector<Url> entries_;
};

// The redirect address with `query` ("code=…") added to its query.
std::string with_query(const std::string& url, const std::string& query);

}  // namespace trovek::service
