/*
 * Applies changes to a Space record held as JSON. `remove_tab` runs `remove_tab_from_layout` over
 * both layouts, where a fresh `Repair` walks the pane tree once and remembers every node and tab
 * id it has seen, so each removal needs its own `Repair`. It then drops the tab from the
 * closed-tab lists and removes its `space_configs` entry. `apply_task_edits` and `count_links`
 * work on a task list and a Shortcuts config alone and share no state with the tab code.
 */
#include "domain/space_rules.hpp"

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_map>
#include <vector>

#include "util/crypto.hpp"

namespace trovek::service {

json default_layout() {
  return {{"type", "leaf"},
          {"id", "g1"},
          {"tabs", json::array({{{"id", "todo"}, {"label", "Tasks"}},
                                {{"id", "shortcuts"}, {"label", "Shortcuts"}},
                                {{"id", "notes"}, {"label", "Notes"}}})},
          {"activeTab", "todo"}};
}

namespace {

bool is_node(const json& node, const char* type) {
  return node.is_object() && node.contains("type") && node["type"] == type;
}

// An empty string stands for a tab without a string id; `leaf` never treats such tabs as
// duplicates of one another.
std::string tab_id_of(const json& tab) {
  return tab.is_object() && tab.contains("id") && tab["id"].is_string()
             ? tab["id"].get<std::string>()
             : std::string();
}

// Walks the tree depth-first in order, dropping the removed tab and later duplicates, and
// collapsing what became empty. Returns null for a node that disappears.
class Repair {
 public:
  explicit Repair(std::string removed) : removed_(std::move(removed)) {}

  // The id is checked before recursing, so the first node holding an id keeps it and any later
  // node repeating it gets a fresh "n-" id. Values that are not objects pass through untouched.
  json node(json n) {
    if (!n.is_object()) return n;
    if (n.contains("id") && n["id"].is_string()) {
      if (!node_ids_.insert(n["id"].get<std::string>()).second) {
        n["id"] = "n-" + new_uuid();
        node_ids_.insert(n["id"].get<std::string>());
      }
    }
    if (is_node(n, "leaf")) return leaf(std::move(n));
    if (is_node(n, "split")) return split(std::move(n));
    return n;
  }

 private:
  // `tab_ids_` spans the whole tree, so a tab seen in an earlier leaf is dropped here too.
  // Example: tabs [a, b, a] with b removed and b active keep [a], and the active tab becomes a.
  json leaf(json n) {
    if (!n.contains("tabs") || !n["tabs"].is_array()) return n;
    std::string active = n.contains("activeTab") && n["activeTab"].is_string()
                             ? n["activeTab"].get<std::string>()
                             : std::string();
    json kept = json::array();
    bool active_kept = false;
    for (auto& tab : n["tabs"]) {
      std::string id = tab_id_of(tab);
      if (id == removed_) continue;
      if (!id.empty() && !tab_ids_.insert(id).second) continue;
      if (id == active) active_kept = true;
      kept.push_back(std::move(tab));
    }
    // Returning null lets the parent split drop this leaf.
    if (kept.empty()) return nullptr;
    // The removed (or a missing) active tab gives way to the leaf's last tab.
    if (!active_kept) n["activeTab"] = tab_id_of(kept.back());
    n["tabs"] = std::move(kept);
    return n;
  }

  json split(json n) {
    if (!n.contains("children") || !n["children"].is_array()) return n;
    // Sizes are carried along only when they pair one to one with the children; otherwise `sizes`
    // is left as it was.
    bool has_sizes =
        n.contains("sizes") && n["sizes"].is_array() && n["sizes"].size() == n["children"].size();
    json children = json::array();
    json sizes = json::array();
    for (std::size_t i = 0; i < n["children"].size(); ++i) {
      json child = node(std::move(n["children"][i]));
      if (child.is_null()) continue;
      children.push_back(std::move(child));
      if (has_sizes) sizes.push_back(n["sizes"][i]);
    }
    if (children.empty()) return nullptr;
    // A split left with one child is replaced by that child, which moves up a level.
    if (children.size() == 1) return std::move(children[0]);
    n["children"] = std::move(children);
    if (has_sizes) n["sizes"] = std::move(sizes);
    return n;
  }

  std::string removed_;
  std::set<std::string> node_ids_;
  std::set<std::string> tab_ids_;
};

// Entries whose id matches are dropped and the rest keep their order; a value that is not an array
// is left alone.
void drop_tab_refs(json& list, const std::string& tab_id) {
  if (!list.is_array()) return;
  json kept = json::array();
  for (auto& tab : list) {
    if (tab_id_of(tab) != tab_id) kept.push_back(std::move(tab));
  }
  list = std::move(kept);
}

}  // namespace

json remove_tab_from_layout(const json& layout, const std::string& tab_id) {
  // A null layout passes through unchanged; anything else is repaired by a new `Repair`, so ids
  // seen in another layout do not count.
  if (layout.is_null()) return layout;
  return Repair(tab_id).node(layout);
}

void remove_tab(json& space, const std::string& tab_id) {
  // Keys the Space lacks are not created.
  for (const char* key : {"layout", "ipad_layout"}) {
    if (space.contains(key)) space[key] = remove_tab_from_layout(space[key], tab_id);
  }
  for (const char* key : {"closed_tabs", "ipad_closed_tabs"}) {
    if (space.contains(key)) drop_tab_refs(space[key], tab_id);
  }
  if (space.contains("space_configs") && space["space_configs"].is_object()) {
    space["space_configs"].erase(tab_id);
  }
}

// `tasks` must be an array, because `get_ref` throws a type error otherwise, and each edit needs a
// string `id`.
void apply_task_edits(json& tasks, const json& edits) {
  // Linear in the list and the edits: each id keeps the places it stands at, first one first
  // (a stored list may hold an id twice; an edit touches its first place, as a search would).
  json::array_t& list = tasks.get_ref<json::array_t&>();
  std::unordered_map<std::string, std::deque<std::size_t>> places;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& task = list[i];
    if (task.is_object() && task.contains("id") && task["id"].is_string()) {
      places[task["id"].get<std::string>()].push_back(i);
    }
  }
  // Removals only mark slots, so the indices in `places` stay valid while edits run; a single pass
  // at the end compacts the list.
  std::vector<bool> removed(list.size(), false);
  for (const auto& edit : edits) {
    const std::string& id = edit["id"].get_ref<const std::string&>();
    // An unknown id gets an empty deque here.
    std::deque<std::size_t>& at = places[id];
    const json& task = edit["task"];
    if (task.is_null()) {
      // Example: list [x, y, x] with edits {x, null} and then {x, T} removes the first x, and the
      // second edit replaces the x at index 2.
      if (at.empty()) continue;
      removed[at.front()] = true;
      at.pop_front();
    } else if (!at.empty()) {
      list[at.front()] = task;
    } else {
      // The new place is recorded, so a later edit of the same id in this batch finds it.
      list.push_back(task);
      removed.push_back(false);
      at.push_back(list.size() - 1);
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!removed[i]) list[kept++] = std::move(list[i]);
  }
  list.resize(kept);
}

std::size_t count_links(const json& shortcuts) {
  if (!shortcuts.is_object()) return 0;
  // The older form without windows is read as a single window holding its groups.
  json windows = shortcuts.contains("windows") && shortcuts["windows"].is_array()
                     ? shortcuts["windows"]
                     : json::array({{{"groups", shortcuts.value("groups", json::array())}}});
  std::size_t count = 0;
  for (const auto& window : windows) {
    if (!window.is_object() || !window.contains("groups") || !window["groups"].is_array()) continue;
    const json& groups = window["groups"];
    std::set<std::string> grouped_urls;
    for (const auto& group : groups) {
      // Every item outside "general" counts, and its URL is collected. Example: group A holds u,
      // and general holds u and v, which gives 1 + 1 = 2.
      if (!group.is_object() || group.value("id", json()) == "general") continue;
      for (const auto& item : group.value("items", json::array())) {
        if (item.is_object() && item.contains("url") && item["url"].is_string()) {
          grouped_urls.insert(item["url"].get<std::string>());
        }
        ++count;
      }
    }
    for (const auto& group : groups) {
      if (!group.is_object() || group.value("id", json()) != "general") continue;
      for (const auto& item : group.value("items", json::array())) {
        bool duplicate = item.is_object() && item.contains("url") && item["url"].is_string() &&
                         grouped_urls.count(item["url"].get<std::string>()) > 0;
        if (!duplicate) ++count;
      }
    }
  }
  return count;
}

}  // namespace trovek::service
