#include "config.hpp"

#include <cstdlib>
#include <string_view>

namespace trovek::service {

const char* usage_text() {
  return R"(Usage: trovek-service [options]

The Trovek reference service: accounts and sign-in, the data API and the change feed.

Options:
  --listen HOST:PORT      address to listen on (default 127.0.0.1:8787; port 0 picks a free one)
  --data DIR              data folder (default $XDG_DATA_HOME/com.trovek.service)
  --redirect-allow URL    an address sign-in may redirect to; repeat for more. Replaces the
                          default (http://localhost:1421 and http://127.0.0.1:1421)
  --allow-account WHO     an e-mail address, or "@domain", that may use the service; repeat
                          for more. Without any, every account may
  --retention DURATION    how long deletions stay in the change feed (default 30d; units
                          ms, s, m, h, d)
  --body-limit SIZE       largest request body accepted (default 8M; units K, M)
  --remote-sign-in        let browsers on other machines use the sign-in page
  --threads N             request threads (default: one per core, at least 2)
  --print-anon-key        create the data folder's secrets when missing, print the anon key
                          and exit
  --help                  show this text
)";
}

std::filesystem::path default_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "com.trovek.service";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    throw UsageError("neither XDG_DATA_HOME nor HOME is set: give --data");
  }
  return std::filesystem::path(home) / ".local" / "share" / "com.trovek.service";
}

namespace {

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

std::uint64_t parse_size(const std::string& text) {
  std::string_view view = text;
  std::uint64_t factor = 1;
  if (!view.empty() && (view.back() == 'K' || view.back() == 'k')) factor = 1024;
  if (!view.empty() && (view.back() == 'M' || view.back() == 'm')) factor = 1024 * 1024;
  if (factor != 1) view.remove_suffix(1);
  std::uint64_t value = parse_number(view, text) * factor;
  if (value == 0) throw UsageError("the body limit must be above 0");
  return value;
}

Config parse_command_line(int argc, char** argv, bool& help) {
  Config config;
  help = false;
  bool redirects_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(std::string(flag) + " needs a value");
      return argv[++i];
    };
    if (flag == "--help" || flag == "-h") {
      help = true;
    } else if (flag == "--listen") {
      std::string address = value();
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
    } else if (flag == "--redirect-allow") {
      if (!redirects_given) config.redirect_allow.clear();
      redirects_given = true;
      config.redirect_allow.push_back(value());
    } else if (flag == "--allow-account") {
      config.allowed_accounts.push_back(value());
    } else if (flag == "--retention") {
      config.retention_ms = parse_duration_ms(value());
      if (config.retention_ms <= 0) throw UsageError("the retention must be above 0");
    } else if (flag == "--body-limit") {
      config.body_limit = parse_size(value());
    } else if (flag == "--remote-sign-in") {
      config.remote_sign_in = true;
    } else if (flag == "--threads") {
      std::string text = value();
      std::uint64_t threads = parse_number(text, text);
      if (threads == 0 || threads > 256) throw UsageError("--threads wants 1 to 256");
      config.threads = static_cast<unsigned>(threads);
    } else if (flag == "--print-anon-key") {
      config.print_anon_key = true;
    } else {
      throw UsageError("unknown option " + std::string(flag));
    }
  }
  if (config.data_dir.empty() && !help) config.data_dir = default_data_dir();
  return config;
}

}  // namespace trovek::service
