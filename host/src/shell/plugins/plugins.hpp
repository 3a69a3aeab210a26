#pragma once
// The shell's own command families, reached as "plugin:<family>|<operation>".

#include <filesystem>

namespace trovek::shell {

class Shell;

// plugin:shell|open — http, https, mailto and tel addresses only, opened with the system's
// handler, or with the program named by TROVEK_URL_OPENER when set (tests record addresses so).
void register_shell_plugin(Shell& shell);

// plugin:sql|load, execute, select — SQLite files inside `folder`.
void register_sql_plugin(Shell& shell, const std::filesystem::path& folder);

// plugin:process|restart — re-executes the running binary.
void register_process_plugin(Shell& shell);

// plugin:event|listen, unlisten — which host events a page wants.
void register_event_plugin(Shell& shell);

// plugin:window|start_dragging — moves the calling window with the pointer.
void register_window_plugin(Shell& shell);

}  // namespace trovek::shell
