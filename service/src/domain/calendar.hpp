#pragma once
// Calendar dates, repetition and zones. An event's `date`, `start` and `end` are local to the
// zone it was saved in (kept as `tz`), and its series repeats in that zone: it always occurs on
// its first date; after that, `daily` on every day, `weekdays` Monday to Friday, `weekly` on the
// first date's weekday. A timed occurrence is shown at the same moment in the viewer's zone.

#include <date/tz.h>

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

// A zone of the system's time zone database; null for a name it does not know.
const date::time_zone* find_zone(const std::string& name);

// A timed occurrence as it shows in another zone: its day and "HH:MM" times there.
struct ShownTimes {
  Day day;
  std::string start, end;
};
// Where `start`-`end` ("HH:MM") on `day` in `saved` falls in `viewer`. A local time the clocks
// skip or repeat is read with the offset in force before the change. The end keeps the
// occurrence's length but stops at 23:59 of the day it starts on.
ShownTimes shown_in(const date::time_zone& saved, const date::time_zone& viewer, Day day,
                    std::string_view start, std::string_view end);

}  // namespace trovek::service
