/*
 * Registers commands that pass an event name to the calling window's listen or unlisten; a call
 * from an unknown window changes nothing and still answers null.
 */
#include "shell/plugins/plugins.hpp"
#include "shell/shell.hpp"

namespace trovek::shell {

void register_event_plugin(Shell& shell) {
  auto& plugins = shell.router().plugins();
  plugins.add_sync("plugin:event|listen", [&shell](const Args& args) -> Outcome {
    const std::string event = args.string("event");
    if (Window* w = shell.window(args.window())) w->listen(event);
    return Json(nullptr);
  });
  plugins.add_sync("plugin:event|unlisten", [&shell](const Args& args) -> Outcome {
    const std::string event = args.string("event");
    if (Window* w = shell.window(args.window())) w->unlisten(event);
    return Json(nullptr);
  });
}

}  // namespace trovek::shell
