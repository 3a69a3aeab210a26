/*
 * Tests the alert record's JSON reading and writing, and the PendingSet of reminders against a
 * driven millisecond clock. Scheduling replaces the plan but keeps snoozes, each snooze adds a
 * reminder of its own, and take_due hands over what is due, earliest first. The persisted text
 * must round-trip, and damaged text must be refused. Table-driven tests build a fresh PendingSet
 * per case so no case sees another's state, and a fixture pins a time zone with daylight-saving
 * changes.
 */
#include "alerts/pending.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace trovek::alerts {
namespace {

// Fixed rather than read from the system so every expected instant is exact; cases offset it in
// milliseconds, e.g. kNow + 600'000 is ten minutes later.
constexpr std::int64_t kNow = 1'780'000'000'000;  // a driven clock, in ms

// The payload embeds the key, while title and body are the same for every alert built here.
Alert alert(std::string key, std::int64_t fire_at, std::string kind = "event") {
  return {.key = key,
          .fire_at = fire_at,
          .title = "Standup",
          .body = "Starts at 9:30 AM",
          .kind = std::move(kind),
          .payload = "{\"key\":\"" + key + "\"}"};
}

// Keeps only identifiers, in the order given, so expectations can check the order list() and
// take_due() return.
std::vector<std::string> ids(const std::vector<Pending>& list) {
  std::vector<std::string> out;
  for (const Pending& p : list) out.push_back(p.id);
  return out;
}

TEST(AlertRecordTest, ReadsTheUisRecordAndRefusesAnythingElse) {
  const nlohmann::json good = {{"key", "k"},  {"fireAt", 1.5e12}, {"title", "T"},
                               {"body", "B"}, {"kind", "task"},   {"payload", "{}"}};
  // Each case either reads back as the good record or throws std::invalid_argument whose message
  // must equal `error` exactly.
  struct Case {
    std::string name;
    nlohmann::json value;
    std::string error;  // empty: accepted
  };
  // Copies of the one good record with one field replaced or removed, so each refused case differs
  // from an accepted one in a single place.
  auto with = [&](const char* field, nlohmann::json v) {
    auto out = good;
    out[field] = std::move(v);
    return out;
  };
  auto without = [&](const char* field) {
    auto out = good;
    out.erase(field);
    return out;
  };
  // The fraction case shows fireAt is cut down, not rounded: 1.5e12 + 0.75 reads back as
  // 1'500'000'000'000. 9e15 is past 8.64e15 ms, the largest instant a JavaScript Date holds.
  const std::vector<Case> cases = {
      {"whole", good, ""},
      {"a fraction of a millisecond is dropped", with("fireAt", 1.5e12 + 0.75), ""},
      {"not an object", nlohmann::json::array(), "an alert must be an object"},
      {"no key", without("key"), "`key` must be a string"},
      {"empty key", with("key", ""), "`key` must not be empty"},
      {"fireAt as text", with("fireAt", "1500000000000"), "`fireAt` must be a number"},
      {"fireAt past a Date's range", with("fireAt", 9e15), "`fireAt` is not a moment in time"},
      {"no payload", without("payload"), "`payload` must be a string"},
      {"payload as an object", with("payload", nlohmann::json::object()),
       "`payload` must be a string"},
      {"title as null", with("title", nullptr), "`title` must be a string"},
  };
  for (const Case& c : cases) {
    try {
      const Alert read = alert_from_json(c.value);
      // Reaching here means nothing was thrown, so a case that expected an error fails on this
      // line.
      EXPECT_EQ(c.error, "") << c.name;
      EXPECT_EQ(read.fire_at, 1'500'000'000'000) << c.name;
      // An accepted record must also write back to the good record with fireAt as a whole number,
      // so to_json keeps every other field as read.
      EXPECT_EQ(nlohmann::json(to_json(read)), with("fireAt", 1'500'000'000'000)) << c.name;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.error) << c.name;
    }
  }
}

// Compares the dumped text rather than parsed JSON, because equal objects can differ in key order
// and the order is what is checked here.
TEST(AlertRecordTest, WritesKeysInTheUisOrder) {
  EXPECT_EQ(to_json(alert("k", 5)).dump(),
            R"({"key":"k","fireAt":5,"title":"Standup","body":"Starts at 9:30 AM",)"
            R"("kind":"event","payload":"{\"key\":\"k\"}"})");
}

TEST(PendingSetTest, ScheduleReplacesAllButSnoozesAndSkipsWhatIsDue) {
  struct Case {
    std::string name;
    std::vector<Alert> before;      // scheduled first, at kNow
    double snooze_minutes;          // of the first of `before`, 0 for none
    std::vector<Alert> schedule;    // then scheduled, at kNow + 1
    std::vector<std::string> left;  // identifiers pending afterwards, earliest first
  };
  // The identifier a snooze of "a" made at kNow gets: the key, "snooze" and the moment of
  // snoozing, as SnoozeArithmetic also expects.
  const std::string snoozed = "a|snooze|" + std::to_string(kNow);
  // The second schedule runs at kNow + 1, so "now" at exactly kNow + 1 is dropped along with
  // "past": only alerts later than the scheduling moment stay. A scheduled key shaped like a
  // snooze identifier is not kept either.
  const std::vector<Case> cases = {
      {"replaces the previous list",
       {alert("a", kNow + 10), alert("b", kNow + 20)},
       0,
       {alert("c", kNow + 30)},
       {"c"}},
      {"a past alert is left out and the old list still goes",
       {alert("a", kNow + 10)},
       0,
       {alert("past", kNow - 5), alert("now", kNow + 1), alert("c", kNow + 30)},
       {"c"}},
      {"an empty list clears all but snoozes", {alert("a", kNow + 10)}, 0, {}, {}},
      {"a snooze survives a schedule without its key",
       {alert("a", kNow + 10)},
       10,
       {alert("b", kNow + 20)},
       {"b", snoozed}},
      {"the same key twice keeps the last",
       {},
       0,
       {alert("a", kNow + 50), alert("a", kNow + 40)},
       {"a"}},
      {"a key posing as a snooze is not kept", {}, 0, {alert("x|snooze|1", kNow + 40)}, {}},
  };
  // A fresh set per case; a snooze, when asked for, comes between the two schedules so the second
  // one must leave it in place.
  for (const Case& c : cases) {
    PendingSet set;
    set.schedule(c.before, kNow);
    if (c.snooze_minutes > 0) set.snooze(c.before.front(), c.snooze_minutes, kNow);
    set.schedule(c.schedule, kNow + 1);
    EXPECT_EQ(ids(set.list()), c.left) << c.name;
  }
}

TEST(PendingSetTest, ScheduleAnswersWhetherAnythingChanged) {
  struct Case {
    std::string name;
    std::vector<Alert> schedule;  // after {a, b} was scheduled
    bool changed;
  };
  Alert retitled = alert("a", kNow + 10);
  retitled.title = "Retro";
  // Input order and alerts already due are not changes; a moved time or a new title is, so the
  // comparison covers each alert's contents, not only its key.
  const std::vector<Case> cases = {
      {"the same plan", {alert("a", kNow + 10), alert("b", kNow + 20)}, false},
      {"the same plan in another order", {alert("b", kNow + 20), alert("a", kNow + 10)}, false},
      {"only a reminder already due added",
       {alert("a", kNow + 10), alert("b", kNow + 20), alert("past", kNow - 5)},
       false},
      {"one left out", {alert("a", kNow + 10)}, true},
      {"one moved", {alert("a", kNow + 10), alert("b", kNow + 25)}, true},
      {"one retitled", {retitled, alert("b", kNow + 20)}, true},
  };
  for (const Case& c : cases) {
    PendingSet set;
    // The first schedule into an empty set reports a change; each case then schedules again at the
    // same moment.
    EXPECT_TRUE(set.schedule({alert("a", kNow + 10), alert("b", kNow + 20)}, kNow));
    EXPECT_EQ(set.schedule(c.schedule, kNow), c.changed) << c.name;
  }
}

TEST(PendingSetTest, SnoozeArithmetic) {
  struct Case {
    std::string name;
    double minutes;
    std::optional<std::int64_t> fires_at;  // nothing: no snooze added
  };
  // Minutes become milliseconds rounded to the nearest: 0.5 min is 30'000 ms, while 1e-9 min is
  // 0.00006 ms, which rounds to zero and so adds nothing, like zero and negatives.
  const std::vector<Case> cases = {
      {"ten minutes", 10, kNow + 600'000},
      {"an hour", 60, kNow + 3'600'000},
      {"a fraction rounds to the millisecond", 0.5, kNow + 30'000},
      {"zero adds nothing", 0, std::nullopt},
      {"negative adds nothing", -5, std::nullopt},
      {"less than half a millisecond adds nothing", 1e-9, std::nullopt},
  };
  for (const Case& c : cases) {
    PendingSet set;
    // The alert's own time is already past; the snooze counts from `now`, so next_due is kNow plus
    // the snooze.
    const auto id = set.snooze(alert("a", kNow - 1000), c.minutes, kNow);
    if (!c.fires_at) {
      EXPECT_FALSE(id) << c.name;
      EXPECT_TRUE(set.empty()) << c.name;
      continue;
    }
    ASSERT_TRUE(id) << c.name;
    EXPECT_EQ(*id, "a|snooze|" + std::to_string(kNow)) << c.name;
    EXPECT_EQ(set.next_due(), c.fires_at) << c.name;
  }
  // Infinity, NaN and a billion minutes throw rather than add an entry, and the set is still empty
  // afterwards.
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan(""), 1e9}) {
    PendingSet set;
    EXPECT_THROW(set.snooze(alert("a", kNow), bad, kNow), std::invalid_argument) << bad;
    EXPECT_TRUE(set.empty());
  }
}

TEST(PendingSetTest, EverySnoozeIsItsOwnReminder) {
  PendingSet set;
  const auto first = set.snooze(alert("a", kNow), 10, kNow);
  const auto second = set.snooze(alert("a", kNow), 10, kNow + 2000);
  // Same alert, minutes and moment as the call before, yet a distinct identifier, so snoozes never
  // overwrite one another.
  const auto same_moment = set.snooze(alert("a", kNow), 10, kNow + 2000);
  ASSERT_TRUE(first && second && same_moment);
  EXPECT_NE(*first, *second);
  EXPECT_NE(*second, *same_moment);
  EXPECT_EQ(set.list().size(), 3u);
  // All three are due by the latest one's time, kNow + 2000 plus ten minutes, so none replaced
  // another.
  EXPECT_EQ(set.take_due(kNow + 10 * kMinute + 2000).size(), 3u);
}

TEST(PendingSetTest, WhatIsDueFiresOnceEarliestFirst) {
  PendingSet set;
  // Given out of order on purpose; take_due and next_due still go by time.
  set.schedule({alert("late", kNow + 3000), alert("early", kNow + 1000), alert("mid", kNow + 2000),
                alert("later", kNow + 60'000)},
               kNow);
  EXPECT_EQ(set.next_due(), kNow + 1000);
  // One millisecond before the earliest is not due: an alert is due once the given time reaches
  // its fire_at.
  EXPECT_TRUE(set.take_due(kNow + 999).empty());
  EXPECT_EQ(ids(set.take_due(kNow + 1000)), std::vector<std::string>{"early"});
  // A clock that jumped (the machine slept) brings everything missed, once.
  EXPECT_EQ(ids(set.take_due(kNow + 50'000)), (std::vector<std::string>{"mid", "late"}));
  // What take_due returned is removed, so asking again at the same time yields nothing.
  EXPECT_TRUE(set.take_due(kNow + 50'000).empty());
  EXPECT_EQ(set.next_due(), kNow + 60'000);
  // A clock set back fires nothing early.
  EXPECT_TRUE(set.take_due(kNow - 3'600'000).empty());
}

// Local wall-clock times are the UI's business; the host counts real time, so a change of the
// clock's offset neither moves a reminder nor stretches a snooze.
class DaylightSavingTest : public ::testing::Test {
 protected:
  // Saves TZ so TearDown can put it back, or unset it if it was absent; tzset makes mktime see the
  // change.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // The instant of a local time, as the UI computes it.
  static std::int64_t local(int year, int month, int day, int hour, int minute, int is_dst = -1) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    // -1 lets mktime decide; 0 or 1 pick the standard or daylight reading of a local time that
    // occurs twice.
    tm.tm_isdst = is_dst;
    // mktime gives seconds since the epoch; times 1000 matches the set's millisecond clock.
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(DaylightSavingTest, RemindersAndSnoozesCountRealTimeAcrossTheChange) {
  struct Case {
    std::string name;
    std::int64_t now;
    std::int64_t fire_at;   // scheduled reminder, or 0 for a snooze from `now`
    double snooze_minutes;  //
    std::int64_t not_yet;   // nothing is due here
    std::int64_t due;       // and it is due here
  };
  // Spring forward on 8 March 2026 (02:00 EST → 03:00 EDT); fall back on 1 November 2026
  // (02:00 EDT → 01:00 EST).
  const std::vector<Case> cases = {
      {"a reminder after the spring gap", local(2026, 3, 8, 1, 50), local(2026, 3, 8, 3, 5), 0,
       local(2026, 3, 8, 3, 4), local(2026, 3, 8, 3, 5)},
      {"ten minutes' snooze across the spring gap is ten minutes", local(2026, 3, 8, 1, 55), 0, 10,
       local(2026, 3, 8, 1, 55) + 10 * kMinute - 1, local(2026, 3, 8, 3, 5)},
      {"ten minutes' snooze into the repeated hour is ten minutes",
       local(2026, 11, 1, 1, 55, /*is_dst=*/1), 0, 10,
       local(2026, 11, 1, 1, 55, 1) + 10 * kMinute - 1, local(2026, 11, 1, 1, 5, /*is_dst=*/0)},
      {"a reminder in the second 01:30 waits for the second one", local(2026, 11, 1, 1, 20, 1),
       local(2026, 11, 1, 1, 30, 0), 0, local(2026, 11, 1, 1, 40, 1), local(2026, 11, 1, 1, 30, 0)},
  };
  // A snooze of ten minutes from 01:55 standard time comes due at 03:05 daylight time: ten real
  // minutes, though the local clock moved seventy.
  for (const Case& c : cases) {
    PendingSet set;
    if (c.snooze_minutes > 0) {
      set.snooze(alert("a", c.now), c.snooze_minutes, c.now);
    } else {
      set.schedule({alert("a", c.fire_at)}, c.now);
    }
    EXPECT_TRUE(set.take_due(c.not_yet).empty()) << c.name;
    EXPECT_EQ(set.take_due(c.due).size(), 1u) << c.name;
  }
  // The cases mean what they say only where the zone really changes.
  EXPECT_EQ(local(2026, 3, 8, 3, 0) - local(2026, 3, 8, 1, 59), kMinute);
  EXPECT_EQ(local(2026, 11, 1, 1, 0, 0) - local(2026, 11, 1, 1, 0, 1), 60 * kMinute);
}

TEST(PendingSetTest, PersistedFormRoundTripsAndRefusesDamage) {
  PendingSet set;
  set.schedule({alert("a", kNow + 10), alert("b ünïcode \"quoted\"", kNow + 20, "task")}, kNow);
  set.snooze(alert("a", kNow + 10), 5, kNow);
  const std::string text = set.serialise();
  // Parsing the written text gives back the same list, the snooze and a key with non-ASCII and
  // quote characters included.
  EXPECT_EQ(PendingSet::parse(text).list(), set.list());

  // Each must throw std::invalid_argument rather than give a partial set: wrong shape, another
  // version, an entry without an alert, or one id twice.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"empty", ""},
      {"cut short", text.substr(0, text.size() / 2)},
      {"not JSON", "\x01\x02garbage"},
      {"an array", "[]"},
      {"another version", R"({"version":2,"pending":[]})"},
      {"entry without an alert", R"({"version":1,"pending":[{"id":"a","fireAt":1}]})"},
      {"two entries, one id",
       R"({"version":1,"pending":[{"id":"a","fireAt":1,"alert":)" + to_json(alert("a", 1)).dump() +
           R"(},{"id":"a","fireAt":2,"alert":)" + to_json(alert("a", 2)).dump() + "}]}"},
  };
  for (const auto& [name, bad] : damaged) {
    EXPECT_THROW(PendingSet::parse(bad), std::invalid_argument) << name;
  }
}

}  // namespace
}  // namespace trovek::alerts
