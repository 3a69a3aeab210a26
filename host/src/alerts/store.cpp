/*
 * Keeps the PendingSet file. Loading turns a missing file into an empty set, and a file that fails
 * to parse into an empty set after moving it aside. Saving serialises the set and hands it to
 * files::replace_file.
 */
#include "alerts/store.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "files/replace_file.hpp"
#include "log/log.hpp"

namespace trovek::alerts {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::get("alerts");
  return l;
}

}  // namespace

PendingSet load_pending(const std::filesystem::path& file, std::int64_t now) {
  std::ifstream in(file, std::ios::binary);
  // A file that can't be opened, usually because it is absent, means no reminders; nothing is
  // renamed or logged.
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return PendingSet::parse(text.str());
  } catch (const std::exception& e) {
    auto aside = file;
    // With `now` at 5000, the file is renamed to the same path plus ".unreadable-5000".
    aside += ".unreadable-" + std::to_string(now);
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    // A failed rename is only logged: the unreadable file stays where it is, and the host still
    // starts with an empty set.
    if (ec) {
      TROVEK_ERROR(logger(), "[alerts] {} is unreadable ({}) and couldn't be set aside: {}",
                   file.string(), e.what(), ec.message());
    } else {
      TROVEK_WARN(logger(), "[alerts] {} is unreadable ({}); set aside as {}", file.string(),
                  e.what(), aside.string());
    }
    return {};
  }
}

void save_pending(const std::filesystem::path& file, const PendingSet& set) {
  // Private: what the user is reminded of is nobody else's business.
  files::replace_file(file, set.serialise(), 0600);
}

}  // namespace trovek::alerts
