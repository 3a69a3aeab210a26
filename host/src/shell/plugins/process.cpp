#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "log/log.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/shell.hpp"

namespace trovek::shell {
namespace {

// The arguments this process was started with, as the kernel recorded them.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

}  // namespace

void register_process_plugin(Shell& shell) {
  shell.router().plugins().add_sync("plugin:process|restart", [](const Args&) -> Outcome {
    std::vector<std::string> args = own_arguments();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // File descriptors are close-on-exec (GLib and WebKit open them so), so the new image starts
    // clean and takes over the application's bus name.
    execv("/proc/self/exe", argv.data());
    throw CommandError(std::string("couldn't restart: ") + std::strerror(errno));
  });
}

}  // namespace trovek::shell
