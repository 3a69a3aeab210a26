/*
 * Checks the command declarations once, at construction, and then answers lookups by a linear scan
 * over the stored list.
 */
#include "shell/catalogue.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace trovek::shell {

bool CommandDecl::allows(std::string_view window) const {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

Catalogue::Catalogue(std::vector<CommandDecl> commands) : commands_(std::move(commands)) {
  // The views point into commands_, which the loop does not change, so they stay valid while the
  // set is in use.
  std::set<std::string_view> names;
  for (const CommandDecl& c : commands_) {
    if (!names.insert(c.name).second) throw std::logic_error("command declared twice: " + c.name);
    if (c.windows.empty()) throw std::logic_error("command " + c.name + " names no window");
  }
}

const CommandDecl* Catalogue::find(std::string_view name) const {
  auto it = std::find_if(commands_.begin(), commands_.end(),
                         [&](const CommandDecl& c) { return c.name == name; });
  return it == commands_.end() ? nullptr : &*it;
}

}  // namespace trovek::shell
