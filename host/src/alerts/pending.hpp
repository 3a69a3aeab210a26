#pragma once
// The reminders waiting to be shown, kept by the host itself: pure rules on a clock the caller
// passes in (milliseconds since the Unix epoch), free of files, D-Bus and threads. Times are
// absolute instants, so a change of the local clock's offset (daylight saving, travel) never
// moves a reminder: only the UI turns wall-clock times into instants.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace trovek::alerts {

// One reminder as the UI hands it over; `payload` is the UI's own and comes back unchanged with
// every action.
struct Alert {
  std::string key;
  std::int64_t fire_at = 0;
  std::string title;
  std::string body;
  std::string kind;  // "event" or "task"
  std::string payload;

  bool operator==(const Alert&) const = default;
};

// The record as JSON, keys in the order the UI knows them.
nlohmann::ordered_json to_json(const Alert& alert);
// Throws std::invalid_argument naming the first field that is missing or of the wrong type.
Alert alert_from_json(const nlohmann::json& value);

// What a snooze adds: the reminder again, under an identifier of its own.
inline constexpr std::string_view kSnoozeMark = "|snooze|";
inline constexpr std::int64_t kMinute = 60'000;
// Whether `minutes` can be a snooze's length (one of zero or less snoozes nothing).
bool valid_snooze(double minutes);
inline constexpr std::string_view kSnoozeRule = "a finite number of minutes, at most 100000000";

struct Pending {
  std::string id;  // the alert's key, or a snooze identifier
  Alert alert;
  std::int64_t fire_at = 0;

  bool operator==(const Pending&) const = default;
};

class PendingSet {
 public:
  // Replaces every pending reminder except snoozes with `alerts`; those already due are left
  // out (a reminder is never shown for a time that has passed when it is handed over). Answers
  // whether that changed what is pending.
  bool schedule(const std::vector<Alert>& alerts, std::int64_t now);
  // Adds the alert again `minutes` from now as a snooze of its own; answers its identifier, or
  // nothing when that moment is not in the future. Throws std::invalid_argument unless
  // valid_snooze(minutes).
  std::optional<std::string> snooze(const Alert& alert, double minutes, std::int64_t now);
  // Removes and answers the reminders due at `now`, earliest first. Whatever was missed (the
  // app was not running, the machine slept) is due once and only once.
  std::vector<Pending> take_due(std::int64_t now);
  std::optional<std::int64_t> next_due() const;
  void clear() { pending_.clear(); }

  std::vector<Pending> list() const;  // earliest first
  bool empty() const { return pending_.empty(); }

  // The persisted form; `parse` throws std::invalid_argument when the text is not one.
  std::string serialise() const;
  static PendingSet parse(const std::string& text);

 private:
  std::map<std::string, Pending> pending_;  // by identifier
};

}  // namespace trovek::alerts
