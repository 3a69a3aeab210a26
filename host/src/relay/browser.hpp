#pragma once

#include <vector>

#include "relay/relay.hpp"

namespace trovek::relay {

// Starts the first of `browsers` that can be started, in the background and without a window,
// unless one of them is running already. True only when it started one. Blocks while pgrep runs.
bool wake_browser(const std::vector<Browser>& browsers);

}  // namespace trovek::relay
