// Calendar events: create, replace and delete a series, list the occurrences in a range of days
// as seen in the viewer's zone, and list every series as saved (for a calendar file). Every
// change goes to the change feed and is announced as a `calendar` event.

#include <algorithm>
#include <deque>
#include <string_view>
#include <tuple>

#include "api/body.hpp"
#include "api/routes.hpp"
#include "domain/calendar.hpp"
#include "store/records.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace {

// Both limits count characters as `characters` does (one per UTF-8 code point), not bytes, so a
// title of 200 accented letters passes even though it takes 400 bytes.
constexpr std::size_t title_limit = 200;     // characters
constexpr std::size_t notes_limit = 10'000;  // characters
// `list` refuses a range whose end minus start is 400 days or more, so a difference of 399 days is
// the widest accepted.
constexpr std::int64_t longest_range_days = 400;
// Bounds that keep a listing's answer, built in memory, small: every event of an account may
// repeat daily over the longest range.
constexpr std::int64_t most_events = 1000;  // per account
// `list` checks `most_listed_items` before adding each series' occurrences; `listing_text` checks
// `longest_listing_bytes` after each item it writes.
constexpr std::size_t most_listed_items = 10'000;
constexpr std::size_t longest_listing_bytes = 8 * 1024 * 1024;
// The only alert offsets `event_from` accepts; any other value in `alerts` is answered with 400.
constexpr int alert_minutes[] = {0, 5, 10, 15, 30, 60, 1440};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per code
// point in valid UTF-8: "é" is two bytes and counts 1.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Checks only the shape of a zone name: 1 to 64 characters of letters, digits and / _ + -. Whether
// the zone exists is left to `find_zone`, so "Europe/Paris" passes and a name with a space does
// not.
bool is_zone_name(const std::string& zone) {
  if (zone.empty() || zone.size() > 64) return false;
  return std::all_of(zone.begin(), zone.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '_' || c == '+' || c == '-';
  });
}

// A create or replace body after `event_from` has checked it; `start` and `end` are empty exactly
// when `all_day` is set, and `alerts` is a sorted list without repeats.
struct Event {
  std::string title, date;
  std::optional<std::string> start, end;
  bool all_day = false;
  std::string rrule, tz, notes;
  json alerts;
};

// The checks run in the order the members appear, and the first one that fails throws its 400.
// Absent or null `notes` become "", absent `alerts` become an empty list, and `alerts` of [30, 5,
// 30] are stored as [5, 30].
Event event_from(const json& body) {
  Event event;
  event.title = std::string(trim(text_field(body, "title")));
  if (event.title.empty()) throw ApiError(400, "Give the event a title.");
  if (characters(event.title) > title_limit) {
    throw ApiError(400, "A title has at most " + std::to_string(title_limit) + " characters.");
  }
  event.date = text_field(body, "date");
  if (!parse_date(event.date)) throw ApiError(400, "`date` must be a date written YYYY-MM-DD");
  event.all_day = bool_field(body, "all_day");
  event.start = nullable_text(body, "start");
  event.end = nullable_text(body, "end");
  if (event.all_day) {
    if (event.start || event.end) throw ApiError(400, "An all-day event has no start or end time.");
  } else {
    if (!event.start || !event.end || !is_clock_time(*event.start) || !is_clock_time(*event.end)) {
      throw ApiError(400, "`start` and `end` must be times written HH:MM");
    }
    // Compares the times as text, which orders them as a clock does while both are written HH:MM:
    // "09:30" sorts before "10:00".
    if (*event.end <= *event.start) throw ApiError(400, "The end time must be after the start.");
  }
  event.rrule = text_field(body, "rrule");
  if (!parse_repeat(event.rrule)) {
    throw ApiError(400, "`rrule` must be none, daily, weekdays or weekly");
  }
  const json alerts = body.value("alerts", json::array());
  if (!alerts.is_array()) throw ApiError(400, "`alerts` must be a list of minutes");
  std::vector<int> minutes;
  for (const json& alert : alerts) {
    // A number that is not an integer, such as 5.0, or a string such as "5", maps to the end of
    // the table and is refused below.
    const int* known = alert.is_number_integer()
                           ? std::find(std::begin(alert_minutes), std::end(alert_minutes),
                                       alert.get<std::int64_t>())
                           : std::end(alert_minutes);
    if (known == std::end(alert_minutes)) {
      throw ApiError(400, "An alert is 0, 5, 10, 15, 30, 60 or 1440 minutes before the start");
    }
    if (std::find(minutes.begin(), minutes.end(), *known) == minutes.end())
      minutes.push_back(*known);
  }
  std::sort(minutes.begin(), minutes.end());
  event.alerts = minutes;
  event.tz = text_field(body, "tz");
  if (!is_zone_name(event.tz)) throw ApiError(400, "`tz` must be a time zone name");
  event.notes = nullable_text(body, "notes").value_or("");
  if (characters(event.notes) > notes_limit) {
    throw ApiError(400, "Notes have at most " + std::to_string(notes_limit) + " characters.");
  }
  return event;
}

// The column order here fixes the indices that `event_json` reads: 0 is id, 7 is alerts and 11 is
// updated_at.
#define EVENT_COLUMNS                                                                      \
  "id, title, date, start_time, end_time, all_day, rrule, alerts, tz, notes, created_at, " \
  "updated_at"

// `alerts` is stored as JSON text (from `bind_event`) and parsed back into a list; start and end
// come back as null for an all-day event.
json event_json(const Query& q) {
  auto optional_text = [&](int column) {
    return q->is_null(column) ? json(nullptr) : json(q->column_text(column));
  };
  return {{"id", q->column_text(0)},          {"title", q->column_text(1)},
          {"date", q->column_text(2)},        {"start", optional_text(3)},
          {"end", optional_text(4)},          {"all_day", q->column_int64(5) != 0},
          {"rrule", q->column_text(6)},       {"alerts", json::parse(q->column_text(7))},
          {"tz", q->column_text(8)},          {"notes", q->column_text(9)},
          {"created_at", q->column_text(10)}, {"updated_at", q->column_text(11)}};
}

// Scoped to the account, so another account's event id reads as not found here.
std::optional<json> find_event(Connection& c, const std::string& account, const std::string& id) {
  auto q = c.sql("SELECT " EVENT_COLUMNS " FROM calendar_events WHERE id = ?1 AND account_id = ?2");
  q->bind(1, id).bind(2, account);
  if (q->step() != StepResult::Row) return std::nullopt;
  return event_json(q);
}

// Binds parameters ?3 to ?11, which the INSERT in `create` and the UPDATE in `replace` number
// alike; each caller binds ?1 (id), ?2 (account) and ?12 (stamp) itself.
void bind_event(const Query& q, const Event& event) {
  q->bind(3, event.title).bind(4, event.date);
  event.start ? q->bind(5, *event.start) : q->bind_null(5);
  event.end ? q->bind(6, *event.end) : q->bind_null(6);
  q->bind(7, std::int64_t{event.all_day ? 1 : 0}).bind(8, event.rrule);
  q->bind(9, event.alerts.dump()).bind(10, event.tz).bind(11, event.notes);
}

// A series as the listing needs it; its occurrences refer to it rather than copy it. `shown`
// is its first date and times as the viewer sees them.
struct Series {
  std::string id, title, rrule, notes;
  json alerts, shown;
  bool all_day = false;
};

// `series` points into the deque in `list`, which keeps its elements in place while growing at the
// back, so the pointer stays valid for the whole listing.
struct Occurrence {
  Day day;
  json start, end;
  const Series* series;
};

// How far a moment's day can move between two zones: offsets run from -12:00 to +14:00.
constexpr std::chrono::days zone_reach{2};

// The days a series occurs on from `from` to `to` in the viewer's zone, with its times there.
// Without both zones (the same zone, or one the database does not know) it shows as saved.
std::vector<Occurrence> shown_occurrences(const Series& s, Day first, const json& start,
                                          const json& end, const date::time_zone* saved,
                                          const date::time_zone* viewer, Day from, Day to) {
  std::vector<Occurrence> found;
  Repeat repeat = *parse_repeat(s.rrule);
  // All-day events, and listings without two distinct known zones, keep their saved dates and
  // times, so their occurrences are simply those from `from` to `to`.
  if (s.all_day || saved == nullptr || viewer == nullptr) {
    for (Day day : occurrences(first, repeat, from, to)) found.push_back({day, start, end, &s});
    return found;
  }
  const std::string& starts = start.get_ref<const std::string&>();
  const std::string& ends = end.get_ref<const std::string&>();
  // Searches two extra days on each side because conversion can move the day by two. For example,
  // 01:00 on day D in a +14:00 zone is 23:00 on day D-2 in a -12:00 zone.
  for (Day day : occurrences(first, repeat, from - zone_reach, to + zone_reach)) {
    ShownTimes shown = shown_in(*saved, *viewer, day, starts, ends);
    // Clocks going back can bring two of a series' days onto one: the day keeps the first.
    if (shown.day < from || shown.day > to || (!found.empty() && found.back().day == shown.day)) {
      continue;
    }
    found.push_back({shown.day, shown.start, shown.end, &s});
  }
  return found;
}

// The series' first date and its times as the viewer sees them, with the same saved-form fallback
// as `shown_occurrences`.
json shown_series(const std::string& first_date, const json& start, const json& end, bool all_day,
                  const date::time_zone* saved, const date::time_zone* viewer) {
  if (all_day || saved == nullptr || viewer == nullptr) {
    return {{"date", first_date}, {"start", start}, {"end", end}};
  }
  ShownTimes shown =
      shown_in(*saved, *viewer, *parse_date(first_date), start.get_ref<const std::string&>(),
               end.get_ref<const std::string&>());
  return {{"date", date_text(shown.day)}, {"start", shown.start}, {"end", shown.end}};
}

// The listing's text, one occurrence after the other, refused once it outgrows its bound.
std::string listing_text(const std::vector<Occurrence>& found) {
  // Builds the array text item by item rather than as one json value, so its size can be checked
  // after each item. `replace` substitutes invalid UTF-8 instead of throwing while dumping.
  std::string text = "[";
  for (const Occurrence& o : found) {
    const Series& s = *o.series;
    json item = {
        {"id", s.id},         {"date", date_text(o.day)}, {"title", s.title}, {"start", o.start},
        {"end", o.end},       {"all_day", s.all_day},     {"notes", s.notes}, {"rrule", s.rrule},
        {"alerts", s.alerts}, {"series", s.shown}};
    if (text.size() > 1) text += ',';
    text += item.dump(-1, ' ', false, json::error_handler_t::replace);
    // The size is measured after the item is appended, so the check trips on the item that crosses
    // 8 MB, and the answer is 422 rather than a partial list.
    if (text.size() > longest_listing_bytes) {
      throw ApiError(422, "The events of this range take more than " +
                              std::to_string(longest_listing_bytes / (1024 * 1024)) +
                              " MB; ask for fewer days at a time");
    }
  }
  text += ']';
  return text;
}

// Reads every series that may reach the range, expands each into the days it shows on in the
// viewer's zone, sorts them all, and writes them out as one array.
Response list(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string* start = request.query_value("start");
  const std::string* end = request.query_value("end");
  auto from = start != nullptr ? parse_date(*start) : std::nullopt;
  auto to = end != nullptr ? parse_date(*end) : std::nullopt;
  if (!from || !to) throw ApiError(400, "`start` and `end` must be dates written YYYY-MM-DD");
  if (*to < *from) throw ApiError(400, "`end` must not be before `start`");
  if ((*to - *from).count() >= longest_range_days) {
    throw ApiError(400, "A range spans at most " + std::to_string(longest_range_days) + " days");
  }
  const std::string* tz = request.query_value("tz");
  if (tz != nullptr && !is_zone_name(*tz)) throw ApiError(400, "`tz` must be a time zone name");
  // Without `tz`, or with a name `find_zone` does not resolve, `viewer` is null and every event
  // shows as saved.
  const date::time_zone* viewer = tz != nullptr ? find_zone(*tz) : nullptr;
  std::deque<Series> series;  // stays where it is as it grows
  std::vector<Occurrence> found;
  ctx.store.read([&](Connection& c) {
    // Dates are YYYY-MM-DD text, so comparing them as text follows date order. A series starting
    // after the widened end cannot show; one that does not repeat must also start no earlier than
    // the widened start; a repeating one may have started any time before.
    auto q = c.sql(
        "SELECT id, title, date, start_time, end_time, all_day, rrule, alerts, notes, tz"
        " FROM calendar_events WHERE account_id = ?1 AND date <= ?3"
        " AND (rrule <> 'none' OR date >= ?2)");
    q->bind(1, caller.account_id)
        .bind(2, date_text(*from - zone_reach))
        .bind(3, date_text(*to + zone_reach));
    while (q->step() == StepResult::Row) {
      auto optional_text = [&](int column) {
        return q->is_null(column) ? json(nullptr) : json(q->column_text(column));
      };
      const std::string first_date = q->column_text(2);
      const json starts = optional_text(3), ends = optional_text(4);
      const bool all_day = q->column_int64(5) != 0;
      // Seen in the zone it was saved in (by name), it shows as saved.
      const std::string zone = q->column_text(9);
      // The saved zone is looked up only when there is a viewer zone and the names differ; when
      // they are the same name, `saved` stays null and the event shows as saved.
      const date::time_zone* saved = viewer != nullptr && zone != *tz ? find_zone(zone) : nullptr;
      Series& s = series.emplace_back(
          Series{q->column_text(0), q->column_text(1), q->column_text(6), q->column_text(8),
                 json::parse(q->column_text(7)),
                 shown_series(first_date, starts, ends, all_day, saved, viewer), all_day});
      auto days =
          shown_occurrences(s, *parse_date(first_date), starts, ends, saved, viewer, *from, *to);
      // A series with no day in the range is dropped again at once; nothing in `found` refers to
      // it yet.
      if (days.empty()) {
        series.pop_back();
        continue;
      }
      // Checked before inserting, so `found` never holds more than 10,000 occurrences.
      if (found.size() + days.size() > most_listed_items) {
        throw ApiError(422, "This range holds more than " + std::to_string(most_listed_items) +
                                " occurrences; ask for fewer days at a time");
      }
      found.insert(found.end(), days.begin(), days.end());
    }
    return true;
  });
  // By day; all-day first, then by start time, then by title.
  auto key = [](const Occurrence& o) {
    const Series& s = *o.series;
    std::string_view starts = o.start.is_string()
                                  ? std::string_view(o.start.get_ref<const std::string&>())
                                  : std::string_view();
    return std::make_tuple(o.day, !s.all_day, starts, std::string_view(s.title),
                           std::string_view(s.id));
  };
  std::sort(found.begin(), found.end(),
            [&](const Occurrence& a, const Occurrence& b) { return key(a) < key(b); });
  return Response::json_text(listing_text(found));
}

// Bounded by `most_events`, so one answer holds them all.
Response series(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  json events = json::array();
  ctx.store.read([&](Connection& c) {
    auto q = c.sql("SELECT " EVENT_COLUMNS
                   " FROM calendar_events WHERE account_id = ?1 ORDER BY date, start_time, id");
    q->bind(1, caller.account_id);
    while (q->step() == StepResult::Row) events.push_back(event_json(q));
    return true;
  });
  return Response::json(events);
}

// A create may carry the id its device made: sent again (its answer lost), it is the same event,
// answered as stored. Event ids are unique across accounts, so another account's is refused.
Response create(ApiContext& ctx, Request& request) {
  // The body is checked before the transaction opens. The answer is 201 for a new event, 200 when
  // this account already has the id, 409 when another account holds it, and 422 once the account
  // has 1,000 events.
  Caller caller = ctx.authenticate(request);
  json body = object_body(request);
  Event event = event_from(body);
  std::string id = client_id(body);
  int status = 201;
  json created = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    if (auto stored = find_event(w.c, w.account, id)) {
      status = 200;
      return *stored;
    }
    auto taken = w.c.sql("SELECT 1 FROM calendar_events WHERE id = ?1");
    taken->bind(1, id);
    if (taken->step() == StepResult::Row) throw ApiError(409, "That event id is taken.");
    auto count = w.c.sql("SELECT count(*) FROM calendar_events WHERE account_id = ?1");
    count->bind(1, w.account);
    count->step();
    if (count->column_int64(0) >= most_events) {
      throw ApiError(422, "An account holds at most " + std::to_string(most_events) +
                              " calendar events; delete some to make new ones");
    }
    auto q = w.c.sql(
        "INSERT INTO calendar_events (id, account_id, title, date, start_time, end_time, all_day,"
        " rrule, alerts, tz, notes, created_at, updated_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)");
    // ?12 fills both `created_at` and `updated_at`, so a new event starts with equal stamps.
    q->bind(1, id).bind(2, w.account).bind(12, w.at);
    bind_event(q, event);
    q->step();
    // The announcement is only queued here; `ApiContext::write` publishes it after the commit.
    w.changed(kind::calendar, id);
    w.announce({{"type", "calendar"}});
    // Read back so the answer has exactly the stored form, stamps included.
    return *find_event(w.c, w.account, id);
  });
  return Response::json(created, status);
}

// The id must name an event of this account (404 otherwise). Every field except `created_at` is
// overwritten from the new body.
Response replace(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  json body = object_body(request);
  Event event = event_from(body);
  json replaced = ctx.write(caller, origin_of(request, body), [&](Write& w) {
    if (!find_event(w.c, w.account, id)) throw ApiError(404, "Event not found");
    auto q = w.c.sql(
        "UPDATE calendar_events SET title = ?3, date = ?4, start_time = ?5, end_time = ?6,"
        " all_day = ?7, rrule = ?8, alerts = ?9, tz = ?10, notes = ?11, updated_at = ?12"
        " WHERE id = ?1 AND account_id = ?2");
    q->bind(1, id).bind(2, w.account).bind(12, w.at);
    bind_event(q, event);
    q->step();
    w.changed(kind::calendar, id);
    w.announce({{"type", "calendar"}});
    return *find_event(w.c, w.account, id);
  });
  return Response::json(replaced);
}

// There is no body, so the origin can come only from the query. A delete that removes no row of
// this account answers 404, and its tombstone carries just the id.
Response remove(ApiContext& ctx, Request& request) {
  Caller caller = ctx.authenticate(request);
  const std::string& id = path_id(request, 0);
  ctx.write(caller, origin_of(request, json()), [&](Write& w) {
    auto q = w.c.sql("DELETE FROM calendar_events WHERE id = ?1 AND account_id = ?2");
    q->bind(1, id).bind(2, w.account);
    q->step();
    if (w.c.changes() == 0) throw ApiError(404, "Event not found");
    w.deleted(kind::calendar, id, {{"id", id}});
    w.announce({{"type", "calendar"}});
    return true;
  });
  return Response::no_content();
}

}  // namespace

// GET /calendar/items lists occurrences in a range, while GET /calendar/events lists the saved
// series; the `{}` capture is the event id that `path_id(request, 0)` reads.
void add_calendar_routes(Router& router, ApiContext& ctx) {
  router.add("GET", "/calendar/items", [&ctx](Request& r) { return list(ctx, r); });
  router.add("GET", "/calendar/events", [&ctx](Request& r) { return series(ctx, r); });
  router.add("POST", "/calendar/items", [&ctx](Request& r) { return create(ctx, r); });
  router.add("PUT", "/calendar/items/{}", [&ctx](Request& r) { return replace(ctx, r); });
  router.add("DELETE", "/calendar/items/{}", [&ctx](Request& r) { return remove(ctx, r); });
}

}  // namespace trovek::service
