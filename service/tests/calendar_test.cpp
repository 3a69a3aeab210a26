#include <gtest/gtest.h>

#include "support/accounts.hpp"

namespace trovek::service::testing {
namespace {

class Calendar : public ::testing::Test {
 protected:
  ServiceProcess service;
  Client client{service, sign_in(service, "calendar@example.com")};

  static json event(const json& fields = json::object()) {
    json body = {{"title", "Standup"},      {"date", "2025-03-10"},  {"start", "09:00"},
                 {"end", "09:30"},          {"all_day", false},      {"rrule", "none"},
                 {"alerts", json::array()}, {"tz", "Europe/Berlin"}, {"notes", ""}};
    body.update(fields);
    return body;
  }
  json create(const json& fields) {
    HttpResponse created = client.post("/calendar/items", event(fields));
    EXPECT_EQ(created.status, 201) << created.body;
    return created.json();
  }
  json list(const std::string& start, const std::string& end,
            const std::string& zone = "Europe/Berlin") {
    HttpResponse answer =
        client.get("/calendar/items?start=" + start + "&end=" + end + "&tz=" + zone);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }
};

TEST_F(Calendar, RepeatingEventsAreListedOnEveryDayTheyOccur) {
  struct Case {
    const char* name;
    const char* date;
    const char* rrule;
    const char* start;
    const char* end;
    std::vector<std::string> days;
  };
  const std::vector<Case> cases = {
      {"daily",
       "2025-03-10",
       "daily",
       "2025-03-08",
       "2025-03-12",
       {"2025-03-10", "2025-03-11", "2025-03-12"}},
      {"weekdays across a weekend",
       "2025-03-06",
       "weekdays",
       "2025-03-06",
       "2025-03-11",
       {"2025-03-06", "2025-03-07", "2025-03-10", "2025-03-11"}},
      {"weekdays from a Saturday: the first date still counts",
       "2025-03-08",
       "weekdays",
       "2025-03-08",
       "2025-03-10",
       {"2025-03-08", "2025-03-10"}},
      {"weekly, from before the range",
       "2025-01-29",
       "weekly",
       "2025-02-01",
       "2025-02-28",
       {"2025-02-05", "2025-02-12", "2025-02-19", "2025-02-26"}},
      {"daily across the end of a month",
       "2025-01-30",
       "daily",
       "2025-01-31",
       "2025-02-02",
       {"2025-01-31", "2025-02-01", "2025-02-02"}},
      {"weekly across a leap day",
       "2024-02-22",
       "weekly",
       "2024-02-28",
       "2024-03-08",
       {"2024-02-29", "2024-03-07"}},
      {"daily across the year's end",
       "2024-12-31",
       "daily",
       "2024-12-30",
       "2025-01-01",
       {"2024-12-31", "2025-01-01"}},
      {"once, in the range", "2025-03-10", "none", "2025-03-01", "2025-03-31", {"2025-03-10"}},
      {"once, before the range", "2025-02-10", "none", "2025-03-01", "2025-03-31", {}},
      {"a series that starts after the range",
       "2025-04-01",
       "daily",
       "2025-03-01",
       "2025-03-31",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json created = create({{"date", c.date}, {"rrule", c.rrule}});
    std::vector<std::string> days;
    for (const json& item : list(c.start, c.end)) {
      EXPECT_EQ(item["id"], created["id"]);
      EXPECT_EQ(item["series"], (json{{"date", c.date}, {"start", "09:00"}, {"end", "09:30"}}));
      EXPECT_EQ(item["rrule"], c.rrule);
      days.push_back(item["date"]);
    }
    EXPECT_EQ(days, c.days);
    ASSERT_EQ(client.del("/calendar/items/" + created["id"].get<std::string>()).status, 204);
  }
}

TEST_F(Calendar, ADayListsAllDayEventsFirstThenByStart) {
  create({{"title", "Late"}, {"start", "15:00"}, {"end", "16:00"}});
  create({{"title", "Early"}, {"start", "08:00"}, {"end", "08:30"}});
  create({{"title", "Holiday"}, {"all_day", true}, {"start", nullptr}, {"end", nullptr}});
  std::vector<std::string> titles;
  for (const json& item : list("2025-03-10", "2025-03-10")) titles.push_back(item["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"Holiday", "Early", "Late"}));
}

TEST_F(Calendar, EventsAreCreatedReplacedAndDeleted) {
  json created = create({{"alerts", {30, 0, 30}}, {"notes", "one\ntwo"}});
  std::string target = "/calendar/items/" + created["id"].get<std::string>();
  EXPECT_EQ(created["alerts"], json::array({0, 30})) << "ascending, each once";
  EXPECT_EQ(created["notes"], "one\ntwo");
  EXPECT_EQ(created["tz"], "Europe/Berlin");

  HttpResponse replaced =
      client.put(target, event({{"title", "Retro"}, {"rrule", "weekly"}, {"alerts", {1440}}}));
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  EXPECT_EQ(replaced.json()["title"], "Retro");
  EXPECT_EQ(replaced.json()["rrule"], "weekly");
  EXPECT_EQ(replaced.json()["created_at"], created["created_at"]);
  EXPECT_GT(replaced.json()["updated_at"].get<std::string>(),
            created["updated_at"].get<std::string>());
  EXPECT_EQ(list("2025-03-17", "2025-03-17")[0]["title"], "Retro");

  Client other(service, sign_in(service, "other@example.com"));
  EXPECT_EQ(other.put(target, event()).status, 404);
  EXPECT_EQ(other.del(target).status, 404);
  EXPECT_EQ(other.get("/calendar/items?start=2025-03-01&end=2025-03-31").json(), json::array());

  EXPECT_EQ(client.del(target + "?origin=page-a").status, 204);
  EXPECT_EQ(client.del(target).status, 404);
  EXPECT_EQ(list("2025-03-01", "2025-03-31"), json::array());
}

TEST_F(Calendar, EverySeriesIsListedOnceAsSaved) {
  json daily = create({{"title", "Standup"}, {"rrule", "daily"}, {"tz", "America/New_York"}});
  json earlier = create({{"title", "Trip"},
                         {"date", "2024-12-30"},
                         {"all_day", true},
                         {"start", nullptr},
                         {"end", nullptr}});
  Client other(service, sign_in(service, "other@example.com"));
  HttpResponse theirs = other.post("/calendar/items", event({{"title", "Not mine"}}));
  ASSERT_EQ(theirs.status, 201) << theirs.body;

  HttpResponse answer = client.get("/calendar/events");
  ASSERT_EQ(answer.status, 200) << answer.body;
  json events = answer.json();
  ASSERT_EQ(events.size(), 2u) << "a series once, not per occurrence; no other account's";
  EXPECT_EQ(events[0], earlier) << "by first day";
  EXPECT_EQ(events[1], daily);
  EXPECT_EQ(events[1]["tz"], "America/New_York") << "its own zone and local times, as saved";
  EXPECT_EQ(events[1]["start"], "09:00");

  EXPECT_EQ(service.request("GET", "/calendar/events").status, 401);
}

TEST_F(Calendar, ACreateCarriesTheIdItsDeviceMade) {
  const std::string id = "5f0c7a52-3c39-4d5e-9a43-0d5b8f7e2c11";
  HttpResponse first = client.post("/calendar/items", event({{"id", id}}));
  ASSERT_EQ(first.status, 201) << first.body;
  EXPECT_EQ(first.json()["id"], id);

  // Sent again after its answer was lost: still the one event, answered as stored.
  HttpResponse again = client.post("/calendar/items", event({{"id", id}}));
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json(), first.json());
  EXPECT_EQ(list("2025-03-10", "2025-03-10").size(), 1u);

  // Another account cannot take it over, nor learn more than that it is taken.
  Client other(service, sign_in(service, "other@example.com"));
  HttpResponse stolen = other.post("/calendar/items", event({{"id", id}, {"title", "Mine"}}));
  EXPECT_EQ(stolen.status, 409) << stolen.body;
  EXPECT_EQ(list("2025-03-10", "2025-03-10")[0]["title"], "Standup");
  EXPECT_EQ(other.get("/calendar/items?start=2025-03-10&end=2025-03-10").json(), json::array());

  EXPECT_EQ(client.post("/calendar/items", event({{"id", "not-a-uuid"}})).status, 400);
}

// A timed event shows at the same moment in the viewer's zone; an all-day event keeps its days.
TEST_F(Calendar, OccurrencesShowInTheViewersZone) {
  struct Case {
    const char* name;
    json fields;
    const char* start;
    const char* end;
    const char* zone;
    std::vector<json> shown;  // [date, start, end] of each occurrence
    json series;
  };
  const std::vector<Case> cases = {
      {"the same zone shows as saved",
       {{"tz", "Europe/Paris"}},
       "2025-03-10",
       "2025-03-10",
       "Europe/Paris",
       {{"2025-03-10", "09:00", "09:30"}},
       {{"date", "2025-03-10"}, {"start", "09:00"}, {"end", "09:30"}}},
      {"east to west, onto the day before",
       {{"tz", "Asia/Tokyo"}, {"start", "08:00"}, {"end", "09:00"}},
       "2025-03-09",
       "2025-03-10",
       "America/Los_Angeles",
       {{"2025-03-09", "16:00", "17:00"}},
       {{"date", "2025-03-09"}, {"start", "16:00"}, {"end", "17:00"}}},
      {"an end past midnight stops at 23:59",
       {{"tz", "UTC"}, {"start", "22:30"}, {"end", "23:30"}},
       "2025-03-10",
       "2025-03-11",
       "Europe/Paris",
       {{"2025-03-10", "23:30", "23:59"}},
       {{"date", "2025-03-10"}, {"start", "23:30"}, {"end", "23:59"}}},
      {"weekly while the two zones change their clocks on different days",
       {{"tz", "Europe/Paris"}, {"date", "2025-03-03"}, {"rrule", "weekly"}},
       "2025-03-01",
       "2025-04-06",
       "America/New_York",
       {{"2025-03-03", "03:00", "03:30"},
        {"2025-03-10", "04:00", "04:30"},
        {"2025-03-17", "04:00", "04:30"},
        {"2025-03-24", "04:00", "04:30"},
        {"2025-03-31", "03:00", "03:30"}},
       {{"date", "2025-03-03"}, {"start", "03:00"}, {"end", "03:30"}}},
      {"a time the clocks skip is read with the offset before the change",
       {{"tz", "Europe/Paris"}, {"date", "2025-03-30"}, {"start", "02:30"}, {"end", "04:00"}},
       "2025-03-30",
       "2025-03-30",
       "UTC",
       {{"2025-03-30", "01:30", "02:00"}},
       {{"date", "2025-03-30"}, {"start", "01:30"}, {"end", "02:00"}}},
      {"a time the clocks repeat is the first of the two",
       {{"tz", "America/New_York"}, {"date", "2025-11-02"}, {"start", "01:30"}, {"end", "03:00"}},
       "2025-11-02",
       "2025-11-02",
       "UTC",
       {{"2025-11-02", "05:30", "08:00"}},
       {{"date", "2025-11-02"}, {"start", "05:30"}, {"end", "08:00"}}},
      {"all day keeps its days",
       {{"tz", "Asia/Tokyo"}, {"all_day", true}, {"start", nullptr}, {"end", nullptr}},
       "2025-03-09",
       "2025-03-11",
       "America/Los_Angeles",
       {{"2025-03-10", nullptr, nullptr}},
       {{"date", "2025-03-10"}, {"start", nullptr}, {"end", nullptr}}},
      {"a zone nobody knows shows as saved",
       {{"tz", "Mars/Olympus_Mons"}},
       "2025-03-10",
       "2025-03-10",
       "UTC",
       {{"2025-03-10", "09:00", "09:30"}},
       {{"date", "2025-03-10"}, {"start", "09:00"}, {"end", "09:30"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json created = create(c.fields);
    std::vector<json> shown;
    for (const json& item : list(c.start, c.end, c.zone)) {
      shown.push_back({item["date"], item["start"], item["end"]});
      EXPECT_EQ(item["series"], c.series);
    }
    EXPECT_EQ(shown, c.shown);
    ASSERT_EQ(client.del("/calendar/items/" + created["id"].get<std::string>()).status, 204);
  }
}

TEST_F(Calendar, BadEventsAndRangesAreRefused) {
  struct Case {
    const char* name;
    json fields;
  };
  const std::vector<Case> cases = {
      {"blank title", {{"title", "  "}}},
      {"title over 200 characters", {{"title", std::string(201, 'x')}}},
      {"a date that does not exist", {{"date", "2025-02-29"}}},
      {"a date in another form", {{"date", "10/03/2025"}}},
      {"a timed event without its times", {{"start", nullptr}}},
      {"a time that is not HH:MM", {{"start", "9:00"}}},
      {"an end before the start", {{"start", "10:00"}, {"end", "09:00"}}},
      {"an all-day event with times", {{"all_day", true}}},
      {"an unknown repetition", {{"rrule", "monthly"}}},
      {"an alert not offered", {{"alerts", {7}}}},
      {"a time zone that is no name", {{"tz", "Europe Berlin!"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse answer = client.post("/calendar/items", event(c.fields));
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_FALSE(answer.json()["detail"].get<std::string>().empty());
  }
  EXPECT_EQ(client.post("/calendar/items", event({{"start", "10:00"}, {"end", "09:00"}}))
                .json()["detail"],
            "The end time must be after the start.");
  EXPECT_EQ(client.post("/calendar/items", event({{"title", std::string(200, 'x')}})).status, 201)
      << "200 characters fit";
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(client.post("/calendar/items", event({{"title", accented}})).status, 201)
      << "characters count, not bytes";

  for (const char* range : {"start=2025-03-10&end=2025-03-09", "start=2025-03-10",
                            "start=2025-01-01&end=2026-06-01", "start=x&end=2025-03-09"}) {
    SCOPED_TRACE(range);
    EXPECT_EQ(client.get(std::string("/calendar/items?") + range).status, 400);
  }
}

TEST_F(Calendar, AListingIsBoundedInOccurrencesAndInSize) {
  // 26 daily series over the longest range: 10,400 occurrences, past the 10,000 one answer holds.
  for (int i = 0; i < 26; ++i)
    create({{"title", "Daily " + std::to_string(i)}, {"rrule", "daily"}});
  HttpResponse whole = client.get("/calendar/items?start=2025-03-10&end=2026-04-13");
  EXPECT_EQ(whole.status, 422) << whole.body.substr(0, 200);
  EXPECT_NE(whole.json()["detail"].get<std::string>().find("10000"), std::string::npos);
  EXPECT_EQ(list("2025-03-10", "2025-04-09").size(), 26u * 31) << "a month still lists";

  // Long notes make a few occurrences large: past 8 MB, the answer is refused as well.
  for (int i = 0; i < 4; ++i) create({{"notes", std::string(10'000, 'n')}, {"rrule", "daily"}});
  HttpResponse large = client.get("/calendar/items?start=2025-06-01&end=2025-12-31");
  EXPECT_EQ(large.status, 422) << large.body.substr(0, 200);
  EXPECT_NE(large.json()["detail"].get<std::string>().find("8 MB"), std::string::npos);
  EXPECT_EQ(list("2025-06-01", "2025-06-30").size(), 30u * 30);
}

TEST_F(Calendar, AnAccountHoldsABoundedNumberOfEvents) {
  std::string last;
  for (int i = 0; i < 1000; ++i) last = create({{"title", "Event " + std::to_string(i)}})["id"];
  HttpResponse refused = client.post("/calendar/items", event());
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_NE(refused.json()["detail"].get<std::string>().find("1000"), std::string::npos);

  Client other(service, sign_in(service, "other@example.com"));
  EXPECT_EQ(other.post("/calendar/items", event()).status, 201) << "per account";
  EXPECT_EQ(client.del("/calendar/items/" + last).status, 204);
  EXPECT_EQ(client.post("/calendar/items", event()).status, 201) << "room once one is deleted";
}

}  // namespace
}  // namespace trovek::service::testing
