/*
 * Parses the allowed redirect entries once and tests a URL against them. Scheme, host and port
 * must match exactly, and the path must match a prefix on whole segments.
 */
#include "auth/redirects.hpp"

#include <stdexcept>

#include "util/web_address.hpp"

namespace trovek::service {

RedirectAllowList::RedirectAllowList(const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    auto parsed = parse_web_address(entry);
    // An entry that does not parse throws, so a bad configuration fails when the list is built.
    if (!parsed) throw std::invalid_argument("not a redirect address: " + entry);
    entries_.push_back(std::move(*parsed));
  }
}

bool RedirectAllowList::allows(std::string_view url) const {
  auto target = parse_web_address(url);
  if (!target) return false;
  for (const auto& entry : entries_) {
    if (entry.scheme != target->scheme || entry.host != target->host ||
        entry.port != target->port) {
      continue;
    }
    // A path prefix matches whole segments only: /auth allows /auth and /auth/x, not /author.
    std::string prefix = entry.path;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (prefix.empty() || target->path == prefix || target->path.rfind(prefix + "/", 0) == 0) {
      return true;
    }
  }
  return false;
}

std::string with_query(const std::string& url, const std::string& query) {
  return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

}  // namespace trovek::service
