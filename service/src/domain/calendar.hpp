#pragma once
// Calendar dates and repetition. An event's `date`, `start` and `end` are local to the zone it
// was saved in (kept as `tz`); occurrences are listed in those same local dates and times, not
// converted between zones. A repeating series always occurs on its first date; after that,
// `daily` on every day, `weekdays` Monday to Friday, `weekly` on the first date's weekday.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovek::service {

using Day = std::chrono::sys_days;

// "2025-03-09" (a real date, four-digit year) → the day.
std::optional<Day> parse_date(std::string_view text);
std::string date_text(Day day);
// "HH:MM", 24-hour.
bool is_clock_time(std::string_view text);

enum class Repeat { none, daily, weekdays, weekly };
std::optional<Repeat> parse_repeat(std::string_view text);

// The days from `from` to `to` (both included) on which a series starting on `first` occurs.
std::vector<Day> occurrences(Day first, Repeat repeat, Day from, Day to);

}  // namespace trovek::service
