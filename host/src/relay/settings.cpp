#include <sstream>

#include "relay/relay.hpp"

namespace trovek::relay {
namespace {

// Empty pieces, as from doubled or trailing separators, are dropped, so "a,,b," gives {"a", "b"}.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string piece; std::getline(in, piece, separator);) {
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

}  // namespace

Settings configured() {
  Settings settings;
  for (const std::string& id : split(TROVEK_EXTENSION_IDS, ',')) {
    settings.origins.push_back("chrome-extension://" + id);
  }
  // "command=process", where the command may carry arguments separated by spaces.
  for (const std::string& entry : split(TROVEK_BROWSERS, ',')) {
    // The last '=' splits the entry, so the command may hold '=' but the process name may not; an
    // entry with no '=' is skipped.
    const auto equals = entry.rfind('=');
    if (equals == std::string::npos) continue;
    settings.browsers.push_back(
        {.process = entry.substr(equals + 1), .command = split(entry.substr(0, equals), ' ')});
  }
  return settings;
}

}  // namespace trovek::relay
