#pragma once
// Rules that change a Space record: its default layout, removing a tab, applying task edits,
// and counting what its built-in tabs hold.

#include <nlohmann/json.hpp>
#include <string>

namespace trovek::service {

using nlohmann::json;

// One pane `g1` with Tasks, Shortcuts and Notes, Tasks active. The UI shows a Space made
// offline with the same layout until this one arrives (ui/src/data/spaces/tabs.ts; a UI test
// against this service compares the two).
json default_layout();

// Removes the tab from the pane tree, then repairs the tree: unique node ids, each tab once,
// no empty leaves, an active tab that exists, no single-child splits. Null when nothing is
// left. Nodes of unknown shape are kept as they are.
json remove_tab_from_layout(const json& layout, const std::string& tab_id);

// Applies the Space-record side of removing a tab: `layout`, `ipad_layout`, `closed_tabs`,
// `ipad_closed_tabs` and the tab's `space_configs` entry.
void remove_tab(json& space, const std::string& tab_id);

// Task edits ({id, task or null}) applied in order to a task list: null removes the task,
// a known id is replaced where it stands, a new one is appended.
void apply_task_edits(json& tasks, const json& edits);

// Bounds that keep one Space's task writes short: they run inside the service's one write
// transaction, which every other account's writes wait for.
inline constexpr std::size_t max_task_edits = 10000;  // per request
inline constexpr std::size_t max_tasks = 10000;       // per Space, checked when a list grows

// Number of saved links in a Shortcuts config (windows of groups of tabs, or the older form
// with groups only); a General tab whose URL another group of its window holds counts once.
std::size_t count_links(const json& shortcuts);

}  // namespace trovek::service
