#pragma once

namespace trovek {
namespace shell {
class Shell;
}

// The application's own host commands.
void register_commands(shell::Shell& shell);

// Shows, unminimises and focuses the main window, and hides the pill.
void focus_main_window(shell::Shell& shell);

}  // namespace trovek
