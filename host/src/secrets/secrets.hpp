#pragma once
// Named secrets (the account session, the sign-in verifier, the link key) kept in the system's
// secure store through the Secret Service: schema "com.trovek.app.Secret", one attribute "name",
// label "Trovek: <name>". Values never reach the log.

#include <string_view>

#include "shell/router.hpp"

namespace trovek::secrets {

// 1–200 ASCII letters, digits, ".", "_", ":" and "-".
bool valid_name(std::string_view name);

// Registers secret_get {name} → string or null, secret_set {name, value} and
// secret_delete {name} (a missing secret is fine). They run one at a time, in the order they were
// called, off the main thread; without a Secret Service they fail with a message starting "The
// system's secret store isn't available".
void register_commands(shell::Router& router);

}  // namespace trovek::secrets
