/*
 * Drives the notes endpoints of a running service process through a signed-in client, checking
 * create, patch, delete and search. Each test gets its own ServiceProcess, Client and new Space
 * from the Notes fixture, so notes made in one test never reach another. Patch tests loop over
 * tables of cases against one note. Every row runs on the state the previous row left, so the
 * order of rows matters, and SCOPED_TRACE names the row that failed.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/accounts.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace trovek::service::testing {
namespace {

class Notes : public ::testing::Test {
 protected:
  // Declared first because the client and space_id initialisers below use it, and members
  // initialise in declaration order. Reordering these fields would use the service before it
  // exists.
  ServiceProcess service;
  Client client{service, sign_in(service, "notes@example.com")};
  std::string space_id = client.new_space()["id"];
};

TEST_F(Notes, CreateFillsTheRecordAndARepeatAnswersWithIt) {
  std::string id = new_uuid();
  // The client chooses the id, which is what lets a resend be recognised as the same create.
  HttpResponse created = client.post("/notes", {{"id", id},
                                                {"space_id", space_id},
                                                {"title", "T"},
                                                {"content", "<p>c</p>"},
                                                {"origin", "o1"}});
  ASSERT_EQ(created.status, 201);
  json note = created.json();
  EXPECT_EQ(note["id"], id);
  EXPECT_EQ(note["revision"], 1);
  // The create sent no page_count, folder or ink flag, so 2, a null folder, desktop and false are
  // the server's defaults.
  EXPECT_EQ(note["page_count"], 2);
  EXPECT_EQ(note["folder_id"], nullptr);
  EXPECT_EQ(note["text_by"], "desktop");
  EXPECT_EQ(note["inked"], false);
  std::string stamp = note["updated_at"];
  // 24 characters is the length of a stamp like 2025-03-01T09:30:00.000Z: the date, T, the time
  // with three fractional digits, then Z.
  EXPECT_EQ(stamp.size(), 24u) << "ISO 8601 UTC with milliseconds: " << stamp;
  EXPECT_EQ(stamp.back(), 'Z');

  // An outbox resends a create whose answer it never saw.
  HttpResponse again = client.post("/notes", {{"id", id}, {"space_id", space_id}, {"title", "T"}});
  // A repeat with a known id must answer 200 rather than 201 and return the stored record
  // unchanged, even though this body leaves out content and origin.
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json(), note);
  // The id must be in UUID form.
  EXPECT_EQ(client.post("/notes", {{"id", "not-a-uuid"}, {"space_id", space_id}}).status, 400);
}

TEST_F(Notes, TextWithAStaleBaseIsRefused) {
  json note = client.new_note(space_id, {{"title", "v1"}, {"content", "one"}});
  std::string target = "/notes/" + note["id"].get<std::string>();
  // Brings the note to revision 2, so base 1 in the table below is an older base.
  ASSERT_EQ(client.patch(target, {{"content", "two"}, {"base_revision", 1}}).json()["revision"], 2);

  struct Case {
    const char* name;
    json body;
    unsigned status;
    int revision_after;
  };
  // A stale base is refused with 422 only when the patch would change text, meaning content or
  // title. Resending the stored text, or changing only page_count, is accepted without a new
  // revision. Refused rows leave revision 2, and the rows with the current base or no base raise
  // it to 3 and then 4.
  const std::vector<Case> cases = {
      {"older base, changed text", {{"content", "mine"}, {"base_revision", 1}}, 422, 2},
      {"older base, same text", {{"content", "two"}, {"base_revision", 1}}, 200, 2},
      {"older base, changed title", {{"title", "other"}, {"base_revision", 1}}, 422, 2},
      {"current base", {{"content", "three"}, {"base_revision", 2}}, 200, 3},
      {"no base: the change is taken", {{"content", "four"}}, 200, 4},
      {"older base but no text", {{"page_count", 3}, {"base_revision", 1}}, 200, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse answer = client.patch(target, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status == 422) {
      // Each refusal must explain itself in a non-empty detail string.
      EXPECT_FALSE(answer.json()["detail"].get<std::string>().empty());
    }
    EXPECT_EQ(client.get(target).json()["revision"], c.revision_after);
  }
  // Content four shows that the refused rows and the page_count row left the text as it was.
  EXPECT_EQ(client.get(target).json()["content"], "four");
}

TEST_F(Notes, TextChangesStampTheNoteOthersDoNot) {
  json note = client.new_note(space_id);
  std::string target = "/notes/" + note["id"].get<std::string>();
  json folder = client.new_folder(space_id, "F");

  // A title change counts as text: it raises the revision from 1 to 2 and moves updated_at
  // forward. Plain string comparison orders the stamps because they have a fixed width and run
  // from the largest unit to the smallest.
  json edited = client.call("PATCH", target, json({{"title", "new"}}).dump()).json();
  EXPECT_EQ(edited["revision"], 2);
  EXPECT_GT(edited["updated_at"].get<std::string>(), note["updated_at"].get<std::string>());

  // Sent through service.request so it can carry the X-Trovek-Client header, and the test expects
  // text_by to read ipad from ipad/2.1.
  HttpResponse from_ipad =
      service.request("PATCH", target, json({{"content", "ink"}}).dump(),
                      {{"Authorization", "Bearer " + client.session().access_token},
                       {"X-Trovek-Client", "ipad/2.1"}});
  json by_ipad = from_ipad.json();
  EXPECT_EQ(by_ipad["text_by"], "ipad");
  // The two patches come back to back, so the stamps must still differ and rise.
  EXPECT_GT(by_ipad["updated_at"].get<std::string>(), edited["updated_at"].get<std::string>())
      << "two writes in a row still order";

  struct Case {
    const char* name;
    json body;
    const char* field;
  };
  // None of these fields is text, so each case must leave revision and updated_at exactly as the
  // ipad write set them, even the move that carries its own at time.
  const std::vector<Case> cases = {
      {"move", {{"folder_id", folder["id"]}, {"at", "2025-03-01T09:30:00.000Z"}}, "folder_id"},
      {"ink flag", {{"inked", true}}, "inked"},
      {"page count", {{"page_count", 5}}, "page_count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json answer = client.patch(target, c.body).json();
    EXPECT_EQ(answer[c.field], c.body[c.field]);
    EXPECT_EQ(answer["revision"], by_ipad["revision"]);
    EXPECT_EQ(answer["updated_at"], by_ipad["updated_at"]);
  }
  // A null folder_id takes the note back out of the folder.
  EXPECT_EQ(client.patch(target, {{"folder_id", nullptr}}).json()["folder_id"], nullptr);
}

TEST_F(Notes, PatchRefusesWhatItCannotUse) {
  std::string target = "/notes/" + client.new_note(space_id)["id"].get<std::string>();
  std::string other_space = client.new_space("Other")["id"];
  json foreign_folder = client.new_folder(other_space, "Elsewhere");
  struct Case {
    const char* name;
    json body;
    unsigned status;
  };
  // Wrong types and a page_count below 1 get 400. A folder that belongs to another Space is
  // answered 404, the same as one that does not exist. The last row pairs a valid null folder_id
  // with an invalid at, so the timestamp is checked on its own.
  const std::vector<Case> cases = {
      {"title not text", {{"title", 5}}, 400},
      {"revision not a number", {{"content", "x"}, {"base_revision", "1"}}, 400},
      {"page count below 1", {{"page_count", 0}}, 400},
      {"folder of another Space", {{"folder_id", foreign_folder["id"]}}, 404},
      {"folder that does not exist", {{"folder_id", new_uuid()}}, 404},
      {"bad at", {{"folder_id", nullptr}, {"at", "yesterday"}}, 400},
  };
  json before = client.get(target).json();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse answer = client.patch(target, c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_TRUE(answer.json().contains("detail"));
  }
  // Comparing the whole record shows that no refused patch changed any field, not even in part.
  EXPECT_EQ(client.get(target).json(), before);
}

TEST_F(Notes, DeleteRemovesTheNote) {
  std::string target = "/notes/" + client.new_note(space_id)["id"].get<std::string>();
  // The delete is accepted with an origin query parameter.
  EXPECT_EQ(client.del(target + "?origin=o2").status, 204);
  EXPECT_EQ(client.get(target).status, 404);
  // A second delete of the same id is 404, not 204.
  EXPECT_EQ(client.del(target).status, 404);
  EXPECT_EQ(client.get("/notes?space_id=" + space_id).json(), json::array());
}

TEST_F(Notes, ListSearchesTitleAndText) {
  // Contents are HTML. The rows below expect words inside markup to be searchable, such as "the"
  // inside <b>, while a lone & matches nothing.
  client.new_note(space_id, {{"title", "Groceries"}, {"content", "<p>apples &amp; pears</p>"}});
  client.new_note(space_id,
                  {{"title", "Harbour plans"}, {"content", "<p>visit <b>the</b> pier</p>"}});
  client.new_note(space_id, {{"title", "Figs"}, {"content", "<p>apple tart with figs</p>"}});
  std::string other_space = client.new_space("Other")["id"];
  // This note's title would match apple, but it must not appear, because the list is limited by
  // space_id.
  client.new_note(other_space, {{"title", "Apples elsewhere"}});

  struct Case {
    std::string_view search;
    std::set<std::string> titles;
  };
  using namespace std::string_view_literals;
  // The sv literals keep the embedded \0, where a plain const char* would end. From the rows: appl
  // matches apples and apple as a prefix, a leading minus drops notes with that term, or joins
  // alternatives, quotes ask for a phrase, and case is ignored. A query made only of an exclusion
  // returns nothing, and an empty query lists all three notes.
  const Case cases[] = {
      {"", {"Groceries", "Harbour plans", "Figs"}},
      // Control characters separate terms, as spaces do.
      {"tart\0figs"sv, {"Figs"}},
      {"\"the\tpier\""sv, {"Harbour plans"}},
      {"appl", {"Groceries", "Figs"}},
      {"apple -fig", {"Groceries"}},
      {"pier or tart", {"Harbour plans", "Figs"}},
      {"harbour", {"Harbour plans"}},
      {"\"the pier\"", {"Harbour plans"}},
      {"&", {}},
      {"-apple", {}},
      {"zebra", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    std::string target = "/notes?space_id=" + space_id;
    // An empty search leaves the parameter out entirely. Any other search is percent-encoded, so
    // the \0, tabs, quotes, spaces and & reach the server intact.
    if (!c.search.empty()) target += "&search=" + percent_encode(std::string(c.search));
    HttpResponse answer = client.get(target);
    ASSERT_EQ(answer.status, 200);
    std::set<std::string> titles;
    for (const auto& note : answer.json()) titles.insert(note["title"].get<std::string>());
    EXPECT_EQ(titles, c.titles);
  }
  // A text edit is found under its new words at once.
  json note = client.get("/notes?space_id=" + space_id + "&search=harbour").json()[0];
  client.patch("/notes/" + note["id"].get<std::string>(), {{"content", "<p>lighthouse</p>"}});
  // The new word matches, and the old one stops matching, in the requests straight after the
  // patch, with no delay allowed.
  EXPECT_EQ(client.get("/notes?space_id=" + space_id + "&search=lighthouse").json().size(), 1u);
  EXPECT_EQ(client.get("/notes?space_id=" + space_id + "&search=pier").json().size(), 0u);
}

}  // namespace
}  // namespace trovek::service::testing
