/*
 * Compares dotted version numbers part by part and decides whether a client id is below the
 * minimum configured for its kind.
 */
#include "domain/client_version.hpp"

namespace trovek::service {

namespace {

// The next dot-separated part of a version as a number (non-digits count as 0), consuming it.
unsigned long long next_part(std::string_view& version) {
  std::size_t dot = version.find('.');
  std::string_view part = version.substr(0, dot);
  version = dot == std::string_view::npos ? std::string_view() : version.substr(dot + 1);
  unsigned long long value = 0;
  for (char c : part) {
    // A part that holds any non-digit counts as 0, so "3a" compares like "0".
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned long long>(c - '0');
    // Stops reading a part once it passes 1,000,000,000, so a long run of digits cannot overflow.
    if (value > 1'000'000'000) return value;
  }
  return value;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  // Goes on until both sides are used up, so "1.2" equals "1.2.0".
  while (!a.empty() || !b.empty()) {
    auto left = next_part(a), right = next_part(b);
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}

bool outdated_client(std::string_view client, const std::vector<std::string>& minimums) {
  std::size_t slash = client.find('/');
  if (slash == std::string_view::npos || slash + 1 == client.size()) return false;
  std::string_view kind = client.substr(0, slash + 1);  // with the slash: "desktop/"
  for (const auto& minimum : minimums) {
    // The first minimum of this kind decides. The slash kept in `kind` stops "desk/" from matching
    // "desktop/". Example: "desktop/0.3.4" against "desktop/0.3.5" is outdated.
    if (minimum.rfind(kind, 0) == 0) {
      return compare_versions(client.substr(slash + 1),
                              std::string_view(minimum).substr(kind.size())) < 0;
    }
  }
  return false;
}

}  // namespace trovek::service
