#pragma once
// Builds too old for this service: a client id is a kind and a version ("desktop/0.3.7"), and
// the service keeps the oldest version it still serves for each kind.

#include <string>
#include <string_view>
#include <vector>

namespace trovek::service {

// Compares dot-separated versions part by part as numbers, a missing part counting as 0:
// negative when `a` is older, 0 when equal, positive when newer.
int compare_versions(std::string_view a, std::string_view b);

// Whether `client` names a version below the minimum given for its kind in `minimums`
// (client ids too). Clients without a version, or of a kind without a minimum, are served.
bool outdated_client(std::string_view client, const std::vector<std::string>& minimums);

}  // namespace trovek::service
