#pragma once
// Command-line configuration of trovek-service.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace trovek::service {

struct Config {
  std::string listen_host = "127.0.0.1";
  std::uint16_t listen_port = 8787;
  std::filesystem::path data_dir;
  // Addresses the sign-in may redirect to: an origin, or an origin and a path prefix.
  std::vector<std::string> redirect_allow = {"http://localhost:1421", "http://127.0.0.1:1421"};
  // How long tombstones stay in the change feed; older cursors are answered with 410.
  std::int64_t retention_ms = 30LL * 24 * 3600 * 1000;
  std::uint64_t body_limit = 8 * 1024 * 1024;
  // E-mail addresses ("ann@example.com") or domains ("@example.com") that may use the
  // service; empty lets every account in.
  std::vector<std::string> allowed_accounts;
  // Whether the local sign-in page answers browsers that are not on this machine.
  bool remote_sign_in = false;
  unsigned threads = 0;  // 0: one per processor core, at least 2
  bool print_anon_key = false;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments; throws UsageError with a message for anything it cannot use.
// `help` is set when --help was asked for.
Config parse_command_line(int argc, char** argv, bool& help);
const char* usage_text();

// $XDG_DATA_HOME/com.trovek.service, else ~/.local/share/com.trovek.service.
std::filesystem::path default_data_dir();

// "30d", "12h", "15m", "90s", "500ms" → milliseconds.
std::int64_t parse_duration_ms(const std::string& text);
// "8M", "512K", "1048576" → bytes.
std::uint64_t parse_size(const std::string& text);

}  // namespace trovek::service
