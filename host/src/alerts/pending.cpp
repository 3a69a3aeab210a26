/*
 * Implements the rules for pending reminders. Alerts arrive as JSON and are checked field by
 * field; PendingSet keeps them in a map keyed by identifier. schedule() replaces the plan but
 * keeps snoozes, snooze() adds copies under identifiers of their own, take_due() drains what has
 * come due, and serialise()/parse() give the versioned form kept on disk. Every time is
 * milliseconds passed in by the caller, and every validation failure throws std::invalid_argument
 * with a message naming the field.
 */
#include "alerts/pending.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace trovek::alerts {
namespace {

using nlohmann::json;

// The range of a JavaScript Date, which is where these instants come from.
constexpr double kLatestInstant = 8.64e15;
// A snooze longer than this is a mistake, and would overflow the arithmetic long before.
constexpr double kLongestSnooze = 1e8;

// Finds `name` and checks its type with the json predicate passed in, such as &json::is_string. A
// missing field and a field of the wrong type give the same message.
const json& field(const json& object, const char* name, bool (json::*is)() const noexcept,
                  const char* what) {
  const auto it = object.find(name);
  if (it == object.end() || !((*it).*is)()) {
    throw std::invalid_argument(std::string("`") + name + "` must be " + what);
  }
  return *it;
}

std::string text(const json& object, const char* name) {
  return field(object, name, &json::is_string, "a string").get<std::string>();
}

// Accepts any JSON number, integral or not, and floors it: 1500.7 becomes 1500 and -0.5 becomes
// -1.
std::int64_t instant(const json& object, const char* name) {
  const double value = field(object, name, &json::is_number, "a number").get<double>();
  // The bound of ±8.64e15 keeps the floored value well inside the int64 range before the cast.
  if (!std::isfinite(value) || std::fabs(value) > kLatestInstant) {
    throw std::invalid_argument(std::string("`") + name + "` is not a moment in time");
  }
  return static_cast<std::int64_t>(std::floor(value));
}

}  // namespace

// Zero and negative lengths pass here; snooze() turns them into nothing scheduled rather than an
// error.
bool valid_snooze(double minutes) {
  return std::isfinite(minutes) && std::fabs(minutes) <= kLongestSnooze;
}

// ordered_json keeps the keys in this insertion order when dumped.
nlohmann::ordered_json to_json(const Alert& alert) {
  return {{"key", alert.key},   {"fireAt", alert.fire_at}, {"title", alert.title},
          {"body", alert.body}, {"kind", alert.kind},      {"payload", alert.payload}};
}

// All six fields are required. Braced initialisers run left to right, so the first bad field in
// the order key, fireAt, title, body, kind, payload is the one reported.
Alert alert_from_json(const json& value) {
  if (!value.is_object()) throw std::invalid_argument("an alert must be an object");
  Alert alert{.key = text(value, "key"),
              .fire_at = instant(value, "fireAt"),
              .title = text(value, "title"),
              .body = text(value, "body"),
              .kind = text(value, "kind"),
              .payload = text(value, "payload")};
  // The key becomes the map identifier, so an empty one is refused.
  if (alert.key.empty()) throw std::invalid_argument("`key` must not be empty");
  return alert;
}

// The copy taken first lets the comparison at the end tell the caller whether anything changed,
// and so whether to save. When keys repeat in `alerts`, the last one wins. An alert due exactly at
// `now` counts as past and is left out.
bool PendingSet::schedule(const std::vector<Alert>& alerts, std::int64_t now) {
  const auto before = pending_;
  std::erase_if(pending_, [](const auto& entry) {
    // Identifiers that hold the snooze mark are snoozes; they survive, and everything else is
    // replaced.
    return entry.first.find(kSnoozeMark) == std::string::npos;
  });
  for (const Alert& alert : alerts) {
    if (alert.fire_at <= now) continue;
    // A snooze identifier handed over as a key would survive every later schedule.
    if (alert.key.find(kSnoozeMark) != std::string::npos) continue;
    pending_[alert.key] = Pending{.id = alert.key, .alert = alert, .fire_at = alert.fire_at};
  }
  return pending_ != before;
}

std::optional<std::string> PendingSet::snooze(const Alert& alert, double minutes,
                                              std::int64_t now) {
  if (!valid_snooze(minutes)) {
    throw std::invalid_argument("`minutes` must be " + std::string(kSnoozeRule));
  }
  // Rounded to whole milliseconds: 10 minutes is 600000, while 0.000001 minutes rounds to 0 and
  // snoozes nothing. The largest valid 1e8 minutes is 6e12 ms, well within range.
  const auto delay = static_cast<std::int64_t>(std::llround(minutes * kMinute));
  if (delay <= 0) return std::nullopt;
  // Each snooze is its own reminder, even two of the same alert within one millisecond.
  std::int64_t stamp = now;
  std::string id;
  do {
    id = alert.key + std::string(kSnoozeMark) + std::to_string(stamp++);
  } while (pending_.contains(id));
  // Fires `delay` after now rather than at the alert's own fire_at, which is copied along
  // unchanged.
  pending_[id] = Pending{.id = id, .alert = alert, .fire_at = now + delay};
  return id;
}

// Moves out and erases each due entry in one pass. The map is ordered by identifier, so the result
// is then sorted by time, and stable_sort keeps identifier order among equal times.
std::vector<Pending> PendingSet::take_due(std::int64_t now) {
  std::vector<Pending> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.fire_at <= now) {
      due.push_back(std::move(it->second));
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  std::ranges::stable_sort(due, {}, &Pending::fire_at);
  return due;
}

// A linear scan over every entry; nullopt when nothing is pending.
std::optional<std::int64_t> PendingSet::next_due() const {
  std::optional<std::int64_t> next;
  for (const auto& [id, p] : pending_) {
    if (!next || p.fire_at < *next) next = p.fire_at;
  }
  return next;
}

std::vector<Pending> PendingSet::list() const {
  std::vector<Pending> out;
  for (const auto& [id, p] : pending_) out.push_back(p);
  std::ranges::stable_sort(out, {}, &Pending::fire_at);
  return out;
}

// Written in list() order, by time and then by identifier, so equal sets serialise to the same
// text.
std::string PendingSet::serialise() const {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const Pending& p : list()) {
    entries.push_back({{"id", p.id}, {"fireAt", p.fire_at}, {"alert", to_json(p.alert)}});
  }
  return nlohmann::ordered_json{{"version", 1}, {"pending", std::move(entries)}}.dump();
}

// Parses without exceptions so that any malformed text, the empty string included, ends in the
// same invalid_argument.
PendingSet PendingSet::parse(const std::string& text_in) {
  const json doc = json::parse(text_in, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) throw std::invalid_argument("not a JSON object");
  const auto version = doc.find("version");
  // Only version 1 is read; a missing or different version is refused.
  if (version == doc.end() || *version != 1) throw std::invalid_argument("unknown version");
  const auto entries = doc.find("pending");
  if (entries == doc.end() || !entries->is_array()) {
    throw std::invalid_argument("`pending` must be an array");
  }
  PendingSet set;
  for (const json& entry : *entries) {
    if (!entry.is_object()) throw std::invalid_argument("an entry must be an object");
    const std::string id = text(entry, "id");
    // The entry's fireAt is read separately from its alert's, since for a snooze the two differ.
    Pending p{.id = id,
              .alert = alert_from_json(field(entry, "alert", &json::is_object, "an object")),
              .fire_at = instant(entry, "fireAt")};
    // A repeated identifier is refused rather than silently dropping one of the two entries.
    if (!set.pending_.emplace(id, std::move(p)).second) {
      throw std::invalid_argument("two entries share the identifier " + id);
    }
  }
  return set;
}

}  // namespace trovek::alerts
