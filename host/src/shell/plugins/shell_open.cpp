/*
 * Registers plugin:shell|open, which checks the address's scheme and then opens it with the
 * desktop's default handler or with a program named in the environment. Any GLib error becomes a
 * rejection naming the address.
 */
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "log/log.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/shell.hpp"

namespace trovek::shell {
namespace {

bool openable(const std::string& url) {
  static constexpr std::array<std::string_view, 4> kPrefixes{"http://", "https://",
                                                             "mailto:", "tel:"};
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view p) { return lower.starts_with(p); });
}

void open_url(const std::string& url) {
  GError* error = nullptr;
  if (const char* opener = g_getenv("TROVEK_URL_OPENER"); opener != nullptr && *opener != '\0') {
    // argv, not a shell line: the address can never become part of a command.
    const char* argv[] = {opener, url.c_str(), nullptr};
    // Without G_SPAWN_SEARCH_PATH the opener is not looked up in PATH, and the call returns once
    // the child starts, not when it ends.
    g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                  nullptr, &error);
  } else {
    g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  }
  if (error != nullptr) {
    std::string message = error->message;
    g_error_free(error);
    throw CommandError("couldn't open " + url + ": " + message);
  }
}

}  // namespace

void register_shell_plugin(Shell& shell) {
  shell.router().plugins().add_sync("plugin:shell|open", [](const Args& args) -> Outcome {
    const std::string url = args.string("path");
    if (!openable(url)) {
      throw CommandError("only http, https, mailto and tel addresses can be opened");
    }
    open_url(url);
    return Json(nullptr);
  });
}

}  // namespace trovek::shell
