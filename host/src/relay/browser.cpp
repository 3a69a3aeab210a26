#include "relay/browser.hpp"

#include <glib.h>

#include <memory>

#include "log/log.hpp"

namespace trovek::relay {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::get("relay");
  return l;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

// Found on the PATH; what they print is not ours to show.
constexpr auto kQuiet = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                 G_SPAWN_STDERR_TO_DEV_NULL);

// argv for GLib: the strings stay owned by `words`.
std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return argv;
}

// pgrep that cannot be run counts as "not running": waking a running browser is harmless.
bool running(const std::string& process) {
  std::vector<std::string> words = {"pgrep", "-x", process};
  auto argv = argv_of(words);
  gint status = 0;
  GError* raw = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, kQuiet, nullptr, nullptr, nullptr, nullptr,
                    &status, &raw)) {
    const std::unique_ptr<GError, ErrorFree> error(raw);
    TROVEK_DEBUG(logger(), "[relay] couldn't run pgrep: {}", error->message);
    return false;
  }
  const bool found = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (found) TROVEK_DEBUG(logger(), "[relay] {} is running already", process);
  return found;
}

// The browser keeps running after this returns; GLib detaches it, so nothing is left to reap.
bool start(const Browser& browser) {
  if (browser.command.empty()) return false;
  std::vector<std::string> words = browser.command;
  words.emplace_back("--no-startup-window");
  auto argv = argv_of(words);
  GError* raw = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, kQuiet, nullptr, nullptr, nullptr, &raw)) {
    const std::unique_ptr<GError, ErrorFree> error(raw);
    TROVEK_DEBUG(logger(), "[relay] couldn't start {}: {}", browser.command.front(),
                 error->message);
    return false;
  }
  TROVEK_INFO(logger(), "[relay] started {} in the background", browser.command.front());
  return true;
}

}  // namespace

bool wake_browser(const std::vector<Browser>& browsers) {
  for (const Browser& browser : browsers) {
    if (running(browser.process)) return false;
  }
  for (const Browser& browser : browsers) {
    if (start(browser)) return true;
  }
  return false;
}

}  // namespace trovek::relay
