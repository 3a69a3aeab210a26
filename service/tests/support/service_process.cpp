#include "support/service_process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace trovek::service::testing {

ServiceProcess::ServiceProcess(std::vector<std::string> extra_args) {
  std::string pattern = (std::filesystem::temp_directory_path() / "trovek-service-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  data_dir_ = root_ / "data";

  std::vector<std::string> args = {TROVEK_SERVICE_BINARY, "--listen", "127.0.0.1:0", "--data",
                                   data_dir_.string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }

  // The service prints the address it bound once it is ready.
  std::string printed;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{out[0], POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    char chunk[256];
    ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n <= 0) break;
    printed.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  std::size_t colon = printed.rfind(':');
  if (printed.find("listening on") == std::string::npos || colon == std::string::npos) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("trovek-service did not start: " + printed);
  }
  port_ = static_cast<std::uint16_t>(std::stoi(printed.substr(colon + 1)));
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string ServiceProcess::anon_key() const {
  std::ifstream in(data_dir_ / "anon-key");
  std::string key;
  std::getline(in, key);
  return key;
}

}  // namespace trovek::service::testing
