/*
 * Reads and writes the calendar's dates ("YYYY-MM-DD") and clock times ("HH:MM"), lists the days a
 * repeating series falls on within a range, and moves a timed occurrence from the zone it was
 * saved in to a viewer's zone, using the date library's time-zone database. The small digit
 * helpers do no checking of their own and rely on their callers to check the text first.
 */
#include "domain/calendar.hpp"

#include <cstdio>

namespace trovek::service {

using namespace std::chrono;

namespace {

bool digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Does no checking: parse_date and is_clock_time test for digits first, and clock_minutes expects
// text that passed is_clock_time.
int number(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// Example: "09:30" → 9 h + 30 min = 570 minutes.
minutes clock_minutes(std::string_view text) {
  return hours(number(text.substr(0, 2))) + minutes(number(text.substr(3, 2)));
}

// 570 minutes → "09:30"; the value must be under 24 hours.
std::string clock_text(minutes since_midnight) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(since_midnight.count() / 60),
                static_cast<int>(since_midnight.count() % 60));
  return text;
}

// The offset before a change is `first` both where the clocks skip and where they repeat.
sys_seconds moment(const date::time_zone& zone, Day day, minutes at) {
  // The day plus the clock time is read as a local time in the zone, and the offset in force is
  // subtracted to get UTC, so 09:00 where the offset is +02:00 becomes 07:00 UTC.
  date::local_seconds local{(day + at).time_since_epoch()};
  return sys_seconds{(local - zone.get_info(local).first.offset).time_since_epoch()};
}

}  // namespace

std::optional<Day> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text.substr(0, 4)) ||
      !digits(text.substr(5, 2)) || !digits(text.substr(8, 2))) {
    return std::nullopt;
  }
  year_month_day date{year(number(text.substr(0, 4))),
                      month(static_cast<unsigned>(number(text.substr(5, 2)))),
                      day(static_cast<unsigned>(number(text.substr(8, 2))))};
  // ok() refuses days that do not exist, such as 2025-02-30 or 2023-02-29.
  if (!date.ok()) return std::nullopt;
  return Day(date);
}

std::string date_text(Day day_value) {
  year_month_day date(day_value);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// Exactly two digits on each side, so "7:30" and "24:00" are refused.
bool is_clock_time(std::string_view text) {
  return text.size() == 5 && text[2] == ':' && digits(text.substr(0, 2)) &&
         digits(text.substr(3, 2)) && number(text.substr(0, 2)) < 24 &&
         number(text.substr(3, 2)) < 60;
}

std::optional<Repeat> parse_repeat(std::string_view text) {
  if (text == "none") return Repeat::none;
  if (text == "daily") return Repeat::daily;
  if (text == "weekdays") return Repeat::weekdays;
  if (text == "weekly") return Repeat::weekly;
  return std::nullopt;
}

std::vector<Day> occurrences(Day first, Repeat repeat, Day from, Day to) {
  std::vector<Day> found;
  if (first > to) return found;
  if (repeat == Repeat::none) {
    if (first >= from) found.push_back(first);
    return found;
  }
  Day start = std::max(first, from);
  if (repeat == Repeat::weekly) {
    // The first occurrence on or after `start`: a whole number of weeks after `first`.
    auto behind = (start - first).count();
    // Rounds up to whole weeks: with first on Monday 2025-03-03 and from 2025-03-12, behind is 9
    // and (9 + 6) / 7 × 7 = 14, so the first day listed is Monday 2025-03-17. When from is on or
    // before first, behind is 0.
    Day d = first + std::chrono::days((behind + 6) / 7 * 7);
    for (; d <= to; d += std::chrono::days(7)) found.push_back(d);
    return found;
  }
  for (Day d = start; d <= to; d += std::chrono::days(1)) {
    weekday of_week{d};
    bool workday = of_week != Saturday && of_week != Sunday;
    // The first date is always kept, so a weekdays series that starts on a Saturday still lists
    // that Saturday; this can only happen when `from` is on or before `first`.
    if (repeat == Repeat::daily || d == first || workday) found.push_back(d);
  }
  return found;
}

const date::time_zone* find_zone(const std::string& name) {
  try {
    return date::locate_zone(name);
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

ShownTimes shown_in(const date::time_zone& saved, const date::time_zone& viewer, Day day,
                    std::string_view start, std::string_view end) {
  sys_seconds begins = moment(saved, day, clock_minutes(start));
  sys_seconds ends = moment(saved, day, clock_minutes(end));
  // Uses the viewer's offset at the occurrence's own instant, so a change of offset earlier that
  // day does not shift it.
  auto local = begins + viewer.get_info(begins).offset;
  Day shown_day = floor<days>(local);
  auto starts = floor<minutes>(local - shown_day);
  // An end before the start gives length 0, so the end shows the same as the start. The 23:59 cap
  // keeps the end on the start's day: 22:00–23:30 saved at UTC and shown at UTC+1 starts at 23:00
  // and ends at 23:59, not 00:30.
  auto lasts = std::max(floor<minutes>(ends - begins), minutes(0));
  return {shown_day, clock_text(starts),
          clock_text(std::min(starts + lasts, minutes(23 * 60 + 59)))};
}

}  // namespace trovek::service
