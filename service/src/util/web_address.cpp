#include "util/web_address.hpp"

#include "util/text.hpp"

namespace trovek::service {

std::optional<WebAddress> parse_web_address(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f || c == '#' || c == '\\') return std::nullopt;
  }
  std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  WebAddress parsed;
  parsed.scheme = to_lower(url.substr(0, colon));
  for (char c : parsed.scheme) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      return std::nullopt;
    }
  }
  std::string_view rest = url.substr(colon + 3);
  std::size_t authority_end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authority_end);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::size_t port_colon = authority.rfind(':');
  bool bracketed = !authority.empty() && authority.back() == ']';
  if (port_colon != std::string_view::npos && !bracketed) {
    parsed.port = std::string(authority.substr(port_colon + 1));
    authority = authority.substr(0, port_colon);
    if (parsed.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  }
  parsed.host = to_lower(authority);
  if (parsed.host.empty()) return std::nullopt;
  if ((parsed.scheme == "http" && parsed.port == "80") ||
      (parsed.scheme == "https" && parsed.port == "443")) {
    parsed.port.clear();
  }
  if (authority_end != std::string_view::npos) {
    std::string_view after = rest.substr(authority_end);
    std::size_t question = after.find('?');
    parsed.path = std::string(after.substr(0, question));
    if (question != std::string_view::npos) parsed.query = std::string(after.substr(question + 1));
  }
  return parsed;
}

}  // namespace trovek::service
