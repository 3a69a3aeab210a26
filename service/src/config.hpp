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
  // A SQLite file (a path or `sqlite:` URL) or a `postgresql://` URL; empty: service.db in the
  // data folder.
  std::string database;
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
  // How long a rotated refresh token presented again is taken for a lost answer (the session
  // goes on) rather than a copy (the session ends).
  std::int64_t refresh_reuse_grace_ms = 10'000;
  unsigned threads = 0;  // 0: one per processor core, at least 2
  // Connections open at once; 0: a quarter of the descriptor limit, at most 4096.
  unsigned max_connections = 0;
  bool print_anon_key = false;

  // The address apps reach this service at; signed storage addresses start with it. Empty: the
  // address it listens on.
  std::string public_url;
  // Where uploaded files and ink backup pieces are kept; empty: "storage" in the data folder.
  std::filesystem::path storage_dir;
  // Largest file (document or ink piece) accepted through a signed upload address.
  std::uint64_t upload_limit = 1024ULL * 1024 * 1024;

  // The newest released app version, announced as `latest` on every live socket.
  std::string latest_version = TROVEK_VERSION;
  // Oldest builds still served, as client ids ("desktop/0.3.5"): a request from an older build
  // of that kind is answered 503 with `update_required`.
  std::vector<std::string> min_clients;
  // Where an outdated build is sent to update (the 503's `update_url`); empty: none.
  std::string update_url;

  // Bytes of live messages one socket may have waiting before it is closed as too slow.
  std::uint64_t live_queue_limit = 4 * 1024 * 1024;

  // Link titles: how long one fetch may take, and whether it may reach loopback and private
  // addresses (for tests on one machine; never on a shared deployment).
  std::int64_t link_timeout_ms = 5000;
  bool links_allow_private = false;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments; throws UsageError with a message for anything it cannot use.
// `help` is set when --help was asked for.
Config parse_command_line(int argc, char** argv, bool& help);
const char* usage_text();

// The database the service keeps its records in (see Config::database).
std::string database_location(const Config& config);

// $XDG_DATA_HOME/com.trovek.service, else ~/.local/share/com.trovek.service.
std::filesystem::path default_data_dir();

// "30d", "12h", "15m", "90s", "500ms" → milliseconds.
std::int64_t parse_duration_ms(const std::string& text);
// "8M", "512K", "1G", "1048576" → bytes.
std::uint64_t parse_size(const std::string& text);
// Whether the text is a version of dot-separated numbers ("0.3.7").
bool is_version(const std::string& text);

}  // namespace trovek::service
