/*
 * Launches the service binary as a child process and learns the port it bound. start() builds the
 * arguments and environment, forks, points the child's stdout at a pipe, applies the optional log
 * file and descriptor limit, and execs. The parent reads that pipe for up to ten seconds until a
 * line arrives and takes the port after its last colon. A peer instance shares the database and
 * folder but never removes the folder; the destructor sends SIGTERM, reaps the child, and removes
 * the folder only when this instance owns it.
 */
#include "support/service_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace trovek::service::testing {

ServiceProcess::ServiceProcess(std::vector<std::string> extra_args, ProcessSetting setting)
    : database_(std::make_shared<TestDatabase>()) {
  // mkdtemp fills the trailing XXXXXX in place, so the buffer itself becomes the new folder's
  // path.
  std::string pattern = (std::filesystem::temp_directory_path() / "trovek-service-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  data_dir_ = root_ / "data";
  start(std::move(extra_args), setting);
}

ServiceProcess::ServiceProcess(const ServiceProcess& peer, std::vector<std::string> extra_args)
    : database_(peer.database_), owns_root_(false), root_(peer.root_), data_dir_(peer.data_dir_) {
  start(std::move(extra_args), {});
}

void ServiceProcess::start(std::vector<std::string> extra_args, ProcessSetting setting) {
  // Port 0 lets the service bind any free port; the real one is read from its output below.
  std::vector<std::string> args = {TROVEK_SERVICE_BINARY, "--listen", "127.0.0.1:0", "--data",
                                   data_dir_.string()};
  if (!database_->url().empty()) {
    args.emplace_back("--database");
    args.push_back(database_->url());
  }
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  // These pointers point into args, which is not changed again and outlives execve.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  std::string ubsan_options;
  // The environment is copied rather than inherited so UBSAN_OPTIONS can be extended and an
  // inherited TROVEK_LOG replaced when logging to a file.
  for (char** variable = environ; *variable != nullptr; ++variable) {
    std::string_view text(*variable);
    if (text.rfind("UBSAN_OPTIONS=", 0) == 0) {
      ubsan_options = text.substr(14);
    } else if (!setting.log_to_file || text.rfind("TROVEK_LOG=", 0) != 0) {
      environment.emplace_back(text);
    }
  }
  if (setting.log_to_file) environment.emplace_back("TROVEK_LOG=warn");
  // Under UBSan, the vptr check reads an object's memory through a pipe: a process out of
  // descriptors cannot make one and gets a false report. Only that check is built to go on
  // after a report, and only a process whose descriptors are capped lets it.
  if (setting.descriptor_limit != 0) ubsan_options += ":halt_on_error=0";
  if (!ubsan_options.empty()) environment.emplace_back("UBSAN_OPTIONS=" + ubsan_options);
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // Built before fork, so the child only has to pass it to open.
  std::string log_path = (root_ / "service.log").string();

  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    // Only calls that are safe between fork and exec.
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    if (setting.log_to_file) {
      int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      // Exit code 126 marks a failed setup in the child and 127 a failed exec; either way the
      // parent reads no listening line and throws.
      if (log < 0 || ::dup2(log, STDERR_FILENO) < 0) ::_exit(126);
    }
    if (setting.descriptor_limit != 0) {
      rlimit limit{setting.descriptor_limit, setting.descriptor_limit};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);

  // The service prints the address it bound once it is ready.
  std::string printed;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Reading stops at the first newline, at the deadline, or at end of file when the child exits.
  while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{out[0], POLLIN, 0};
    // The 100 ms poll lets the loop recheck the deadline while the child prints nothing.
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
  if (owns_root_) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

std::string ServiceProcess::anon_key() const {
  // Reads the first line of the data folder's anon-key file; the result is empty when the file is
  // absent.
  std::ifstream in(data_dir_ / "anon-key");
  std::string key;
  std::getline(in, key);
  return key;
}

std::string ServiceProcess::log() const {
  // Empty unless the process ran with log_to_file, since only then does the child write
  // service.log.
  std::ifstream in(root_ / "service.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace trovek::service::testing
