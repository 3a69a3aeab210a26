/*
 * Turns the service's command line into a Config, and supplies the usage text and the defaults
 * that depend on the environment. parse_command_line walks the arguments once and hands each
 * flag's value to a small checker (parse_number, parse_duration_ms, parse_size, is_version,
 * public_url_value, database_value), which throws UsageError on anything it cannot use, so the
 * first bad argument ends parsing. Only after the loop are the data and storage folders filled in
 * and the all-interfaces rule checked, so those results do not depend on flag order.
 */
#include "config.hpp"

#include <cstdlib>
#include <string_view>

namespace trovek::service {

const char* usage_text() {
  return R"(Usage: trovek-service [options]

The Trovek reference service: accounts and sign-in, the data API, the change feed, live
updates, file storage, ink backup and the calendar.

Options:
  --listen HOST:PORT      address to listen on (default 127.0.0.1:8787; port 0 picks a free one)
  --data DIR              data folder (default $XDG_DATA_HOME/com.trovek.service)
  --database URL          the database: a SQLite file path or sqlite: URL (default
                          service.db in the data folder), or a postgresql:// URL that
                          several instances may share
  --redirect-allow URL    an address sign-in may redirect to; repeat for more. Replaces the
                          default (http://localhost:1421 and http://127.0.0.1:1421)
  --allow-account WHO     an e-mail address, or "@domain", that may use the service; repeat
                          for more. Without any, every account may
  --retention DURATION    how long deletions stay in the change feed (default 30d; units
                          ms, s, m, h, d)
  --body-limit SIZE       largest request body accepted, signed uploads aside (default 8M;
                          units K, M)
  --remote-sign-in        let browsers on other machines use the sign-in page
  --refresh-reuse-grace DURATION
                          how long after a refresh token was rotated presenting it again
                          still answers (a lost answer) instead of ending the session
                          (default 10s; 0s: never)
  --threads N             request threads (default: one per core, at least 2)
  --max-connections N     connections open at once, live sockets included; more are closed
                          as soon as they arrive (default: a quarter of the descriptor limit,
                          which is raised to its hard limit where allowed, at most 4096)
  --print-anon-key        create the data folder's secrets when missing, print the anon key
                          and exit
  --public-url URL        the address apps reach this service at, which signed storage
                          addresses start with (default: the --listen address; required when
                          listening on all interfaces)
  --storage DIR           folder of uploaded files and ink backup pieces (default: storage in
                          the data folder)
  --upload-limit SIZE     largest file accepted through a signed upload address (default 1G;
                          units K, M, G)
  --latest-version V      newest released app version, announced on live sockets (default
                          the version of this build)
  --min-client ID         oldest build still served, as a client id (desktop/0.3.5); older
                          builds of that kind get 503 update_required. Repeat for more kinds
  --update-url URL        where an outdated build is sent to update
  --live-queue SIZE       live messages one socket may have waiting before it is closed as too
                          slow (default 4M)
  --link-timeout DURATION time one link title fetch may take (default 5s)
  --links-allow-private   let link titles reach loopback and private addresses (tests only)
  --help                  show this text
)";
}

// An empty `database` means no --database was given, and the default is built from data_dir, so
// this expects a Config that parse_command_line finished; that function fills data_dir unless
// --help was given.
std::string database_location(const Config& config) {
  return config.database.empty() ? (config.data_dir / "service.db").string() : config.database;
}

std::filesystem::path default_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // XDG_DATA_HOME counts only when it is an absolute path; an empty or relative value falls
  // through to HOME, as an unset one does.
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "com.trovek.service";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    throw UsageError("neither XDG_DATA_HOME nor HOME is set: give --data");
  }
  return std::filesystem::path(home) / ".local" / "share" / "com.trovek.service";
}

namespace {

// Accepts only plain decimal digits, so a sign, a space or empty text is refused, and leading
// zeros are allowed ("007" is 7). At most fifteen digits keeps the value below 10^15, well inside
// 64 bits. `whole` is the full argument, so the error shows what was typed rather than the
// stripped digits.
std::uint64_t parse_number(std::string_view digits, const std::string& whole) {
  if (digits.empty() || digits.size() > 15) throw UsageError("not a number: " + whole);
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') throw UsageError("not a number: " + whole);
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

// Tries the suffixes in the listed order and needs at least one character before the suffix, so a
// bare number without a unit is refused. Example: "90s" does not end in "ms", matches "s", and
// gives 90 × 1000 = 90000; "500ms" matches "ms" first and gives 500. "0s" parses to 0, which the
// callers for retention and link timeout refuse and --refresh-reuse-grace keeps.
std::int64_t parse_duration_ms(const std::string& text) {
  std::string_view view = text;
  struct Unit {
    std::string_view suffix;
    std::uint64_t ms;
  };
  for (auto unit : {Unit{"ms", 1}, Unit{"s", 1000}, Unit{"m", 60'000}, Unit{"h", 3'600'000},
                    Unit{"d", 86'400'000}}) {
    if (view.size() > unit.suffix.size() && view.ends_with(unit.suffix)) {
      auto digits = view.substr(0, view.size() - unit.suffix.size());
      // "ms" also ends with "s": only take a unit whose number is all digits.
      if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
      return static_cast<std::int64_t>(parse_number(digits, text) * unit.ms);
    }
  }
  throw UsageError("not a duration (use a number and ms, s, m, h or d): " + text);
}

// One trailing K, M or G in either case sets a binary factor; without one the digits are bytes.
// Example: "8M" → 8 × 1048576 = 8388608. Zero is refused in every unit, so "0K" fails too.
std::uint64_t parse_size(const std::string& text) {
  std::string_view view = text;
  std::uint64_t factor = 1;
  if (!view.empty() && (view.back() == 'K' || view.back() == 'k')) factor = 1024;
  if (!view.empty() && (view.back() == 'M' || view.back() == 'm')) factor = 1024 * 1024;
  if (!view.empty() && (view.back() == 'G' || view.back() == 'g')) factor = 1024 * 1024 * 1024;
  if (factor != 1) view.remove_suffix(1);
  std::uint64_t value = parse_number(view, text) * factor;
  if (value == 0) throw UsageError("a size must be above 0: " + text);
  return value;
}

bool is_version(const std::string& text) {
  // Dot-separated decimal numbers only, at most 32 characters, with no leading, trailing or
  // doubled dot: "0.3.7" passes, while "1..2", ".3" and "0.3-beta" fail.
  if (text.empty() || text.size() > 32 || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // The front check makes text[0] a digit, so text[i - 1] is only read when i is 1 or more.
    if (!digit && !(text[i] == '.' && text[i - 1] != '.')) return false;
  }
  return true;
}

namespace {

// An http or https origin, optionally with a path prefix; kept without a trailing "/".
std::string public_url_value(std::string url) {
  bool http = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  if (!http || url.find_first_of("?# ") != std::string::npos) {
    throw UsageError("--public-url wants an http or https address, got " + url);
  }
  while (url.back() == '/') url.pop_back();
  return url;
}

// A file path, or a URL of a database this service speaks. The text is not repeated in the
// error: a URL may hold a password.
std::string database_value(std::string database) {
  // Any text containing "://" is a URL and must be postgres or postgresql. "sqlite:" may appear
  // with or without slashes, but bare "sqlite:" names no file. Text without "://" is taken as a
  // file path as it stands.
  bool url = database.find("://") != std::string::npos;
  bool known = database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0 ||
               database.rfind("sqlite:", 0) == 0;
  if (database.empty() || (url && !known) || database == "sqlite:") {
    throw UsageError("--database wants a file path, a sqlite: URL or a postgresql:// URL");
  }
  return database;
}

}  // namespace

// --help only sets the flag and parsing goes on, so a later bad argument still throws. When the
// flag is set, the function returns before the data folder is looked up, so help works even
// without HOME.
Config parse_command_line(int argc, char** argv, bool& help) {
  Config config;
  help = false;
  bool redirects_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    // Consumes the next argument whatever it looks like, so in "--data --help" the "--help"
    // becomes the data folder; when no argument is left it throws.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(std::string(flag) + " needs a value");
      return argv[++i];
    };
    if (flag == "--help" || flag == "-h") {
      help = true;
    } else if (flag == "--listen") {
      std::string address = value();
      // The last colon splits the host from the port so that IPv6 hosts work: "[::1]:8787" gives
      // host "[::1]", which is unwrapped below to "::1", and port 8787. A colon at position 0
      // means an empty host; an empty port fails in parse_number.
      std::size_t colon = address.rfind(':');
      if (colon == std::string::npos || colon == 0) {
        throw UsageError("--listen wants HOST:PORT, got " + address);
      }
      std::uint64_t port = parse_number(std::string_view(address).substr(colon + 1), address);
      if (port > 65535) throw UsageError("port out of range: " + address);
      config.listen_host = address.substr(0, colon);
      if (config.listen_host.size() > 2 && config.listen_host.front() == '[' &&
          config.listen_host.back() == ']') {
        config.listen_host = config.listen_host.substr(1, config.listen_host.size() - 2);
      }
      config.listen_port = static_cast<std::uint16_t>(port);
    } else if (flag == "--data") {
      config.data_dir = value();
    } else if (flag == "--database") {
      config.database = database_value(value());
    } else if (flag == "--redirect-allow") {
      // The first --redirect-allow drops the two built-in addresses and every use adds one, so
      // "--redirect-allow A --redirect-allow B" leaves exactly A and B.
      if (!redirects_given) config.redirect_allow.clear();
      redirects_given = true;
      config.redirect_allow.push_back(value());
    } else if (flag == "--allow-account") {
      // Kept as typed; the form of the address or domain is not checked here.
      config.allowed_accounts.push_back(value());
    } else if (flag == "--retention") {
      config.retention_ms = parse_duration_ms(value());
      if (config.retention_ms <= 0) throw UsageError("the retention must be above 0");
    } else if (flag == "--body-limit") {
      config.body_limit = parse_size(value());
    } else if (flag == "--remote-sign-in") {
      config.remote_sign_in = true;
    } else if (flag == "--refresh-reuse-grace") {
      config.refresh_reuse_grace_ms = parse_duration_ms(value());
    } else if (flag == "--threads") {
      std::string text = value();
      std::uint64_t threads = parse_number(text, text);
      // 0 stays the automatic default in Config and cannot be given explicitly.
      if (threads == 0 || threads > 256) throw UsageError("--threads wants 1 to 256");
      config.threads = static_cast<unsigned>(threads);
    } else if (flag == "--max-connections") {
      std::string text = value();
      std::uint64_t most = parse_number(text, text);
      if (most == 0 || most > 1'000'000) throw UsageError("--max-connections wants 1 to 1000000");
      config.max_connections = static_cast<unsigned>(most);
    } else if (flag == "--print-anon-key") {
      config.print_anon_key = true;
    } else if (flag == "--public-url") {
      config.public_url = public_url_value(value());
    } else if (flag == "--storage") {
      config.storage_dir = value();
    } else if (flag == "--upload-limit") {
      config.upload_limit = parse_size(value());
    } else if (flag == "--latest-version") {
      config.latest_version = value();
      if (!is_version(config.latest_version)) {
        throw UsageError("--latest-version wants a version such as 0.3.7");
      }
    } else if (flag == "--min-client") {
      std::string client = value();
      std::size_t slash = client.find('/');
      // The kind is everything before the first slash and must not be empty, and the rest must
      // pass is_version. "desktop/0.3.5" is accepted; "/0.3.5", "desktop" and "desktop/0.3.5-rc"
      // are refused.
      if (slash == 0 || slash == std::string::npos || !is_version(client.substr(slash + 1))) {
        throw UsageError("--min-client wants a client id such as desktop/0.3.5, got " + client);
      }
      config.min_clients.push_back(client);
    } else if (flag == "--update-url") {
      config.update_url = value();
    } else if (flag == "--live-queue") {
      config.live_queue_limit = parse_size(value());
    } else if (flag == "--link-timeout") {
      config.link_timeout_ms = parse_duration_ms(value());
      if (config.link_timeout_ms <= 0) throw UsageError("the link timeout must be above 0");
    } else if (flag == "--links-allow-private") {
      config.links_allow_private = true;
    } else {
      throw UsageError("unknown option " + std::string(flag));
    }
  }
  if (help) return config;
  // Filled only after the loop, so the storage default sits under whichever --data was given, in
  // any order.
  if (config.data_dir.empty()) config.data_dir = default_data_dir();
  if (config.storage_dir.empty()) config.storage_dir = config.data_dir / "storage";
  // Only these two literal hosts count. "[::]" was already unwrapped to "::", so it counts too; a
  // named host does not.
  bool all_interfaces = config.listen_host == "0.0.0.0" || config.listen_host == "::";
  if (all_interfaces && config.public_url.empty()) {
    throw UsageError("listening on all interfaces: give --public-url, the address apps use");
  }
  return config;
}

}  // namespace trovek::service
