/*
 * End-to-end tests of the change feed at /sync/changes, each against its own service process with
 * a freshly signed-in account. A test creates, edits or deletes records through the client, reads
 * pages with page(), and feeds each page's "cursor" back as the next "since". They check paging,
 * that a changed record appears once at its latest state, the shape of each kind of tombstone,
 * per-account scope, the retention horizon and the rejection of bad cursors.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "support/accounts.hpp"
#include "util/crypto.hpp"

namespace trovek::service::testing {
namespace {

// The twelve lists every page is expected to carry, each an array even when nothing changed.
const char* const all_lists[] = {
    "spaces",      "deleted_spaces",      "notes",           "deleted_notes",
    "folders",     "deleted_folders",     "documents",       "deleted_documents",
    "annotations", "deleted_annotations", "calendar_events", "deleted_calendar_events"};

// EXPECT rather than ASSERT, so a failed status is reported with its body and the test goes on to
// parse what came back.
json page(const Client& client, std::int64_t since) {
  HttpResponse answer = client.get("/sync/changes?since=" + std::to_string(since));
  EXPECT_EQ(answer.status, 200) << answer.body;
  return answer.json();
}

TEST(ChangeFeed, FirstPassOfANewAccountCarriesAnEmptySpacesList) {
  ServiceProcess service;
  Client client(service, sign_in(service, "new@example.com"));
  json first = page(client, 0);
  EXPECT_EQ(first["more"], false);
  EXPECT_EQ(first["cursor"], 0);
  for (const char* list : all_lists) EXPECT_EQ(first[list], json::array()) << list;
  EXPECT_EQ(client.get("/sync/changes").json(), first) << "no cursor means 0";
}

TEST(ChangeFeed, PagesAcrossMore) {
  ServiceProcess service;
  Client client(service, sign_in(service, "pages@example.com"));
  std::string space_id = client.new_space()["id"];
  std::set<std::string> notes;
  // 520 notes plus the one space make 521 changed records to page through.
  for (int i = 0; i < 520; ++i) notes.insert(client.new_note(space_id)["id"].get<std::string>());

  std::int64_t cursor = 0;
  std::set<std::string> seen_notes, seen_spaces;
  std::vector<std::size_t> sizes;
  for (bool more = true; more;) {
    json next = page(client, cursor);
    for (const char* list : all_lists)
      ASSERT_TRUE(next[list].is_array()) << list << " is on every page";
    for (const auto& note : next["notes"]) EXPECT_TRUE(seen_notes.insert(note["id"]).second);
    for (const auto& space : next["spaces"]) seen_spaces.insert(space["id"]);
    sizes.push_back(next["notes"].size() + next["spaces"].size());
    EXPECT_GT(next["cursor"].get<std::int64_t>(), cursor);
    cursor = next["cursor"];
    more = next["more"];
    // Stops the loop if "more" never turns false, instead of paging forever.
    ASSERT_LT(sizes.size(), 10u);
  }
  // 521 records arrive as a page of 500 and then 21, notes and spaces counted together.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 21}));
  EXPECT_EQ(seen_notes, notes);
  EXPECT_EQ(seen_spaces, std::set<std::string>{space_id});
  // Reading at the last cursor returns the same cursor and nothing new.
  json after = page(client, cursor);
  EXPECT_EQ(after["cursor"], cursor);
  EXPECT_EQ(after["notes"], json::array());
}

TEST(ChangeFeed, ReportsEachRecordOnceAtItsLatestState) {
  ServiceProcess service;
  Client client(service, sign_in(service, "latest@example.com"));
  std::string space_id = client.new_space()["id"];
  json note = client.new_note(space_id, {{"title", "v1"}});
  std::int64_t cursor = page(client, 0)["cursor"];
  std::string target = "/notes/" + note["id"].get<std::string>();
  // Two edits after the cursor; the feed is expected to list the note once, carrying only "v3".
  client.patch(target, {{"title", "v2"}});
  client.patch(target, {{"title", "v3"}});
  json next = page(client, cursor);
  ASSERT_EQ(next["notes"].size(), 1u);
  EXPECT_EQ(next["notes"][0]["title"], "v3");
  EXPECT_EQ(next["spaces"], json::array()) << "the Space did not change";
}

TEST(ChangeFeed, DeletionsLeaveTombstones) {
  ServiceProcess service;
  Client client(service, sign_in(service, "tombs@example.com"));
  std::string space_id = client.new_space()["id"];
  json parent = client.new_folder(space_id, "Parent");
  json folder = client.new_folder(space_id, "Doomed", parent["id"]);
  json note = client.new_note(space_id);
  json document = seed_document(service, client.session().user_id, space_id, "a.pdf");
  json annotation =
      client.post("/annotations", {{"document_id", document["id"]}, {"text", "t"}}).json();
  json second_document = seed_document(service, client.session().user_id, space_id, "b.pdf");
  std::int64_t cursor = page(client, 0)["cursor"];

  client.del("/annotations/" + annotation["id"].get<std::string>());
  client.del("/notes/" + note["id"].get<std::string>());
  client.del("/folders/" + folder["id"].get<std::string>());
  client.del("/documents/" + second_document["id"].get<std::string>());
  json next = page(client, cursor);
  // Each tombstone carries the ids a client needs to find the record's place: annotations their
  // document, notes their space, folders their space and parent, documents only their own id. The
  // live lists stay empty, so a deleted record is not also listed as changed.
  EXPECT_EQ(next["deleted_annotations"],
            json::array({{{"id", annotation["id"]}, {"document_id", document["id"]}}}));
  EXPECT_EQ(next["deleted_notes"], json::array({{{"id", note["id"]}, {"space_id", space_id}}}));
  EXPECT_EQ(
      next["deleted_folders"],
      json::array({{{"id", folder["id"]}, {"space_id", space_id}, {"parent_id", parent["id"]}}}));
  EXPECT_EQ(next["deleted_documents"], json::array({{{"id", second_document["id"]}}}));
  for (const char* list : {"notes", "folders", "documents", "annotations"}) {
    EXPECT_EQ(next[list], json::array()) << list;
  }

  // Deleting the Space takes its notes and documents along, each with a tombstone.
  json kept_note = client.new_note(space_id);
  // Moving the cursor past the new note's creation means the next page shows that note only as a
  // tombstone. The first document is the one expected among the Space's deleted documents, since
  // the second was already deleted before this cursor.
  cursor = page(client, cursor)["cursor"];
  client.del("/spaces/" + space_id);
  json gone = page(client, cursor);
  EXPECT_EQ(gone["deleted_spaces"], json::array({{{"id", space_id}}}));
  EXPECT_EQ(gone["deleted_notes"],
            json::array({{{"id", kept_note["id"]}, {"space_id", space_id}}}));
  EXPECT_EQ(gone["deleted_documents"], json::array({{{"id", document["id"]}}}));
}

TEST(ChangeFeed, CarriesCalendarEventsAndTheirDeletions) {
  ServiceProcess service;
  Client client(service, sign_in(service, "calendar-feed@example.com"));
  json event = {{"title", "Dentist"}, {"date", "2025-03-10"}, {"start", "09:00"},
                {"end", "09:30"},     {"all_day", false},     {"rrule", "weekly"},
                {"alerts", {5}},      {"tz", "Europe/Paris"}, {"notes", "Bring the card"}};
  json kept = client.post("/calendar/items", event).json();
  json doomed = client.post("/calendar/items", event).json();
  std::int64_t cursor = page(client, 0)["cursor"];

  json moved = event;
  moved["title"] = "Dentist, moved";
  client.put("/calendar/items/" + kept["id"].get<std::string>(), moved);
  client.del("/calendar/items/" + doomed["id"].get<std::string>());
  json next = page(client, cursor);
  ASSERT_EQ(next["calendar_events"].size(), 1u);
  json listed = next["calendar_events"][0];
  EXPECT_EQ(listed["title"], "Dentist, moved");
  // Every field but the title is expected to come back as the create call returned it,
  // "created_at" included, so the put replaces content without resetting creation.
  for (const char* field :
       {"id", "date", "start", "end", "all_day", "rrule", "alerts", "tz", "notes", "created_at"}) {
    EXPECT_EQ(listed[field], kept[field]) << field;
  }
  EXPECT_EQ(next["deleted_calendar_events"], json::array({{{"id", doomed["id"]}}}));

  Client other(service, sign_in(service, "calendar-feed-other@example.com"));
  EXPECT_EQ(page(other, 0)["calendar_events"], json::array()) << "per account";
}

TEST(ChangeFeed, CursorsBelowTheRetentionHorizonAreGone) {
  ServiceProcess service({"--retention", "1s"});
  Client client(service, sign_in(service, "horizon@example.com"));
  std::string space_id = client.new_space()["id"];
  json note = client.new_note(space_id);
  std::int64_t before_delete = page(client, 0)["cursor"];
  client.del("/notes/" + note["id"].get<std::string>());
  std::int64_t after_delete = page(client, before_delete)["cursor"];

  // The service forgets the tombstone once it is older than the horizon.
  unsigned status = 200;
  // Polls every 200 ms for up to 15 s until the old cursor stops answering 200, since the
  // tombstone is forgotten only once the service notices it has aged past the one-second horizon.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (status == 200 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    status = client.get("/sync/changes?since=" + std::to_string(before_delete)).status;
  }
  HttpResponse stale = client.get("/sync/changes?since=" + std::to_string(before_delete));
  EXPECT_EQ(stale.status, 410);
  EXPECT_TRUE(stale.json().contains("detail"));
  // A cursor taken after the deletion is not below the horizon, and a read from 0 still returns
  // the Space but no forgotten tombstone.
  EXPECT_EQ(page(client, after_delete)["cursor"], after_delete) << "a cursor past it still works";
  json again = page(client, 0);
  EXPECT_EQ(again["deleted_notes"], json::array());
  EXPECT_EQ(again["spaces"].size(), 1u);
}

TEST(ChangeFeed, RefusesCursorsItNeverGave) {
  ServiceProcess service;
  Client client(service, sign_in(service, "cursor@example.com"));
  client.new_space();
  struct Case {
    const char* since;
    unsigned status;
  };
  // "999999" is a well-formed cursor the service never gave and answers 410, like a forgotten one;
  // negative, non-numeric, fractional and too-large-for-64-bit values answer 400. Each error
  // carries a "detail" field.
  for (const Case& c : {Case{"999999", 410}, Case{"-1", 400}, Case{"abc", 400}, Case{"1.5", 400},
                        Case{"99999999999999999999999", 400}}) {
    SCOPED_TRACE(c.since);
    HttpResponse answer = client.get(std::string("/sync/changes?since=") + c.since);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(answer.json().contains("detail"));
  }
}

}  // namespace
}  // namespace trovek::service::testing
