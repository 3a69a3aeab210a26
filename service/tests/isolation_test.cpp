/*
 * Runs a real ServiceProcess through signed-in Clients to show that accounts neither see nor
 * affect each other's records. The first test has one account create a space, folder, note,
 * document and annotation. A second account then calls each route with those ids, expecting 404,
 * and the owner's reads and the other account's change feed are checked afterwards. The AccountIds
 * fixture adds helpers for uploads, file downloads, calendar event bodies and a snapshot of what
 * the owner can read. Its test runs one ordered list of steps first for a guest with fresh ids and
 * then for a guest reusing the owner's ids, and afterwards checks the owner's snapshot, change
 * feed, edit lease and live socket.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/accounts.hpp"
#include "support/live_client.hpp"
#include "util/crypto.hpp"

namespace trovek::service::testing {
namespace {

// Everything of one account is invisible to another: its ids answer 404 on every resource
// kind, exactly as ids that never existed, and nothing of it changes.
TEST(AccountIsolation, AnotherAccountsIdsAnswer404) {
  ServiceProcess service;
  Client owner(service, sign_in(service, "owner@example.com"));
  Client other(service, sign_in(service, "other@example.com"));

  json space = owner.new_space("Private");
  std::string s = space["id"];
  json folder = owner.new_folder(s, "Folder");
  std::string f = folder["id"];
  json note = owner.new_note(s, {{"title", "Secret"}});
  std::string n = note["id"];
  // The document comes from seed_document under the owner's user id rather than through the upload
  // routes.
  json document = seed_document(service, owner.session().user_id, s, "paper.pdf");
  std::string d = document["id"];
  // The client picks the annotation id with new_uuid; the returned record is kept for comparison
  // later.
  json annotation =
      owner
          .post("/annotations",
                {{"id", new_uuid()}, {"document_id", d}, {"quote", "q"}, {"text", "mine"}})
          .json();
  std::string a = annotation["id"];
  // A complete highlight body for the PUT case below, so that request is well formed apart from
  // whose id it names.
  json highlight = {{"document_id", d},  {"page", 1},         {"quote", "q"},   {"prefix", nullptr},
                    {"suffix", nullptr}, {"start_offset", 0}, {"end_offset", 1}};

  struct Case {
    std::string method;
    std::string target;
    json body;
  };
  // Reads, changes and deletes appear alongside creates that point at the owner's space or
  // document; each one must answer 404.
  const std::vector<Case> cases = {
      {"GET", "/spaces/" + s, nullptr},
      {"PATCH", "/spaces/" + s, {{"name", "Taken"}}},
      {"DELETE", "/spaces/" + s, nullptr},
      {"POST",
       "/spaces/" + s + "/tasks/edits",
       {{"edits", json::array({{{"id", "t"}, {"task", {{"name", "x"}}}}})}}},
      {"DELETE", "/spaces/" + s + "/tabs/todo", nullptr},
      {"GET", "/spaces/" + s + "/tab-stats", nullptr},
      {"GET", "/spaces/" + s + "/folders", nullptr},
      {"POST", "/spaces/" + s + "/folders", {{"name", "Intruder"}}},
      {"GET", "/spaces/" + s + "/documents", nullptr},
      {"GET", "/notes?space_id=" + s, nullptr},
      {"GET", "/notes?space_id=" + s + "&search=Secret", nullptr},
      {"POST", "/notes", {{"space_id", s}, {"title", "Intruder"}}},
      {"GET", "/notes/" + n, nullptr},
      {"PATCH", "/notes/" + n, {{"title", "Taken"}}},
      {"DELETE", "/notes/" + n, nullptr},
      {"PATCH", "/folders/" + f, {{"name", "Taken"}}},
      {"DELETE", "/folders/" + f, nullptr},
      {"PATCH", "/documents/" + d, {{"folder_id", nullptr}}},
      {"DELETE", "/documents/" + d, nullptr},
      {"GET", "/annotations?document_id=" + d, nullptr},
      {"POST", "/annotations", {{"document_id", d}, {"text", "Intruder"}}},
      {"PUT", "/annotations/" + a, {{"text", "Taken"}, {"highlight", highlight}}},
      {"DELETE", "/annotations/" + a, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // A null body is sent as an empty string; any other body is sent as its JSON dump.
    HttpResponse answer = other.call(c.method, c.target, c.body.is_null() ? "" : c.body.dump());
    EXPECT_EQ(answer.status, 404) << answer.body;
    // Refusals still carry the usual error shape with a detail field.
    EXPECT_TRUE(answer.json().contains("detail"));
  }

  // Nothing of the owner's changed, and nothing of it shows up for the other account.
  EXPECT_EQ(owner.get("/notes/" + n).json(), note);
  EXPECT_EQ(owner.get("/spaces/" + s).json(), space);
  EXPECT_EQ(owner.get("/spaces/" + s + "/folders").json(), json::array({folder}));
  EXPECT_EQ(owner.get("/spaces/" + s + "/documents").json(), json::array({document}));
  EXPECT_EQ(owner.get("/annotations?document_id=" + d).json(), json::array({annotation}));
  // Reading the whole feed from zero, no record in any list may carry one of the owner's ids.
  json feed = other.get("/sync/changes?since=0").json();
  for (const char* list : {"spaces", "notes", "folders", "documents", "annotations"}) {
    for (const auto& record : feed[list]) {
      for (const auto& id : {s, n, f, d, a}) EXPECT_NE(record["id"], id) << list;
    }
  }
  // The other account's refused creates left it with no spaces at all.
  EXPECT_EQ(other.get("/spaces").json().size(), 0u);
}

// Ids are unique per account: another account's id is as free as one never used. A guest
// that makes, reads, changes and deletes records under the owner's ids gets what a guest with
// fresh ids gets, each answer and live message of its own; the owner's records, change feed,
// live socket, edit lease, files, calendar and ink backup see nothing of it.
class AccountIds : public ::testing::Test {
 protected:
  // Everything of the owner's carries this, so that any answer showing it gives it away.
  static constexpr const char* owner_mark = "owner-only";

  // The event and piece ids are assigned by the service, so for the owner they are filled in after
  // creation.
  struct Ids {
    std::string space, folder, note, document, annotation, event, piece;
  };

  ServiceProcess service;
  // The owner signs in once for each fixture instance; every helper below reads as this account.
  Client owner{service, sign_in(service, "owner@example.com")};

  // A signed address on the service, as a target for service.request.
  std::string local(const std::string& url) const { return url.substr(service.base_url().size()); }

  // Targets, bytes, completion: the answer of the completion. The target must not find bytes
  // of this id already held (another account's are not this account's).
  HttpResponse upload(const Client& who, const std::string& space, const std::string& id,
                      const std::string& name, const std::string& bytes) const {
    // A one-entry file list, sent unchanged to both the targets request and the completion
    // request.
    json files = {{{"doc_id", id}, {"name", name}, {"size", bytes.size()}}};
    HttpResponse targets = who.post("/spaces/" + space + "/documents/uploads", {{"files", files}});
    // A refused targets request is returned as it is, so the caller's status check sees the
    // refusal.
    if (targets.status != 200) return targets;
    // A done flag of false means the service holds no bytes for this id in this account yet.
    EXPECT_EQ(targets.json()[0]["done"], false);
    // The bytes go to the signed URL without the account's session; the signature in the URL is
    // what the PUT relies on.
    HttpResponse stored = service.request("PUT", local(targets.json()[0]["url"]), bytes,
                                          {{"Content-Type", "application/octet-stream"}});
    if (stored.status != 200) return stored;
    return who.post("/spaces/" + space + "/documents/uploads/complete", {{"files", files}});
  }

  // Fetches a signed file URL for the document and then downloads it without a session. On failure
  // it records the error and returns whatever body came back.
  std::string file_of(const Client& who, const std::string& document) const {
    HttpResponse address = who.get("/documents/" + document + "/file-url");
    EXPECT_EQ(address.status, 200) << address.body;
    return service.request("GET", local(address.json()["url"])).body;
  }

  // One fixed event body in which only the title varies; it serves both to create the owner's
  // event and for the guest's PUT.
  static json event(const std::string& title) {
    return {{"title", title},          {"date", "2025-03-10"},  {"start", "09:00"},
            {"end", "09:30"},          {"all_day", false},      {"rrule", "none"},
            {"alerts", json::array()}, {"tz", "Europe/Berlin"}, {"notes", ""}};
  }

  // What the owner can see of its own: compared before and after the guests.
  json owner_view(const Ids& ids) const {
    // Keyed by target path, so a mismatch after the guests points at the read that changed.
    json view;
    for (const std::string& target : std::vector<std::string>{
             "/spaces", "/spaces/" + ids.space, "/spaces/" + ids.space + "/folders",
             "/spaces/" + ids.space + "/documents", "/spaces/" + ids.space + "/tab-stats",
             "/notes?space_id=" + ids.space, "/notes?space_id=" + ids.space + "&search=guest",
             "/notes/" + ids.note, "/annotations?document_id=" + ids.document,
             "/calendar/items?start=2025-03-01&end=2025-03-31&tz=Europe/Berlin", "/ink-backup"}) {
      HttpResponse answer = owner.get(target);
      EXPECT_EQ(answer.status, 200) << target << ": " << answer.body;
      view[target] = answer.json();
    }
    // The owner's stored file bytes join the snapshot under a key of their own.
    view["file"] = file_of(owner, ids.document);
    return view;
  }
};

TEST_F(AccountIds, AnotherAccountsIdsMakeRecordsOfTheirOwnAndRevealNothing) {
  const std::string owner_bytes = std::string(owner_mark) + " file bytes";
  // The last two ids stay empty until the service returns the event and ink piece ids.
  Ids taken{new_uuid(), new_uuid(), new_uuid(), new_uuid(), new_uuid(), "", ""};
  // Client-chosen ids on a first create answer 201.
  ASSERT_EQ(owner.post("/spaces", {{"id", taken.space}, {"name", "owner-only Space"}}).status, 201);
  ASSERT_EQ(owner
                .post("/spaces/" + taken.space + "/folders",
                      {{"id", taken.folder}, {"name", "owner-only folder"}})
                .status,
            201);
  ASSERT_EQ(owner
                .post("/notes", {{"id", taken.note},
                                 {"space_id", taken.space},
                                 {"folder_id", taken.folder},
                                 {"title", "owner-only title"},
                                 {"content", "<p>owner-only text</p>"}})
                .status,
            201);
  // The owner's file carries owner_mark, so any guest answer that leaks these bytes is caught.
  ASSERT_EQ(upload(owner, taken.space, taken.document, "owner-only.pdf", owner_bytes).status, 200);
  ASSERT_EQ(owner
                .post("/annotations", {{"id", taken.annotation},
                                       {"document_id", taken.document},
                                       {"quote", "q"},
                                       {"text", "owner-only remark"}})
                .status,
            201);
  taken.event = owner.post("/calendar/items", event("owner-only meeting")).json()["id"];
  {
    std::string bytes = "ink";
    // One upload target is requested for a single piece of the given size; the service picks the
    // piece's id.
    json target = owner.post("/ink-backup/uploads", {{"sizes", {bytes.size()}}}).json()[0];
    ASSERT_EQ(service
                  .request("PUT", local(target["url"]), bytes,
                           {{"Content-Type", "application/octet-stream"}})
                  .status,
              200);
    taken.piece = target["id"];
    json piece = {{"id", taken.piece},
                  {"origin", "owner-only-run"},
                  {"from", 0},
                  {"through", 10},
                  {"size", bytes.size()}};
    // The commit names the uploaded piece with its range and size; owner_view then includes this
    // backup.
    ASSERT_EQ(owner.post("/ink-backup/commit", {{"pieces", json::array({piece})}}).status, 200);
  }
  const json before = owner_view(taken);
  // Pages through the owner's feed until more is false, leaving cursor at the latest change before
  // the guests run.
  std::int64_t cursor = 0;
  for (bool more = true; more;) {
    json page = owner.get("/sync/changes?since=" + std::to_string(cursor)).json();
    cursor = page["cursor"];
    more = page["more"];
  }
  // The owner's page follows its note and holds the note's edit lease.
  LiveClient owner_page(service.port(), {owner.session().access_token, "owner-page"});
  // The socket sends a latest message first; later sends are made only after it arrives.
  ASSERT_TRUE(owner_page.next_of("latest"));
  // Subscribing to a note answers with its token state; claiming it then makes owner-page the
  // lease holder.
  owner_page.send_note("sub", taken.note);
  ASSERT_TRUE(owner_page.next_of("token"));
  owner_page.send_note("claim", taken.note);
  auto claimed = owner_page.next_of("token");
  ASSERT_TRUE(claimed);
  ASSERT_EQ((*claimed)["holder"], "owner-page");

  // The live socket is made after the client signs in, because it needs the session's access
  // token.
  struct Guest {
    Client client;
    Ids ids;
    std::unique_ptr<LiveClient> page;
  };
  struct Step {
    const char* name;
    std::function<HttpResponse(const Guest&)> request;
    // The status each step must answer, the same for both guests.
    unsigned status;
  };
  // The guest's bytes carry no owner_mark.
  const std::string guest_bytes = "guest file bytes";
  // Bytes sent unchanged as the body of the thumbnail PUT.
  const std::string jpeg_thumbnail = std::string("\xFF\xD8\xFF\xE0", 4) + "thumbnail";
  // The steps run in order and lean on earlier ones: records exist before they are read or
  // changed, the socket step needs the earlier text edit, and deletes go from annotation up to
  // Space.
  const std::vector<Step> steps = {
      {"make a Space",
       [](const Guest& g) {
         return g.client.post("/spaces", {{"id", g.ids.space}, {"name", "guest Space"}});
       },
       201},
      {"make the Space again",
       [](const Guest& g) {
         // Repeating a create with an id the account already holds answers 200 instead of 201.
         return g.client.post("/spaces", {{"id", g.ids.space}, {"name", "guest Space"}});
       },
       200},
      {"make a folder",
       [](const Guest& g) {
         return g.client.post("/spaces/" + g.ids.space + "/folders",
                              {{"id", g.ids.folder}, {"name", "guest folder"}});
       },
       201},
      {"make a note",
       [](const Guest& g) {
         return g.client.post("/notes", {{"id", g.ids.note},
                                         {"space_id", g.ids.space},
                                         {"folder_id", g.ids.folder},
                                         {"title", "guest title"}});
       },
       201},
      {"make the note again",
       [](const Guest& g) {
         return g.client.post("/notes", {{"id", g.ids.note}, {"space_id", g.ids.space}});
       },
       200},
      {"upload a document",
       [&](const Guest& g) {
         // Captures by reference to reach the fixture's upload helper and guest_bytes.
         return upload(g.client, g.ids.space, g.ids.document, "guest.pdf", guest_bytes);
       },
       200},
      {"make an annotation",
       [](const Guest& g) {
         return g.client.post("/annotations", {{"id", g.ids.annotation},
                                               {"document_id", g.ids.document},
                                               {"quote", "q"},
                                               {"text", "guest remark"}});
       },
       201},
      {"read the Space", [](const Guest& g) { return g.client.get("/spaces/" + g.ids.space); },
       200},
      {"read the note", [](const Guest& g) { return g.client.get("/notes/" + g.ids.note); }, 200},
      {"list the notes",
       [](const Guest& g) { return g.client.get("/notes?space_id=" + g.ids.space); }, 200},
      {"search the notes",
       [](const Guest& g) {
         return g.client.get("/notes?space_id=" + g.ids.space + "&search=owner");
       },
       200},
      {"list the folders",
       [](const Guest& g) { return g.client.get("/spaces/" + g.ids.space + "/folders"); }, 200},
      {"list the documents",
       [](const Guest& g) { return g.client.get("/spaces/" + g.ids.space + "/documents"); }, 200},
      {"list the annotations",
       [](const Guest& g) { return g.client.get("/annotations?document_id=" + g.ids.document); },
       200},
      {"count the Space's notes and documents",
       [](const Guest& g) {
         HttpResponse stats = g.client.get("/spaces/" + g.ids.space + "/tab-stats");
         // Both the note and the document count toward notes here, which gives 2.
         EXPECT_EQ(stats.json()["notes"], 2) << "its one note and one document";
         return stats;
       },
       200},
      {"download the file",
       [&](const Guest& g) {
         // Even the guest reusing the owner's document id gets its own bytes back, not the
         // owner's.
         EXPECT_EQ(file_of(g.client, g.ids.document), guest_bytes);
         return g.client.get("/documents/" + g.ids.document + "/file-url");
       },
       200},
      {"rename the Space",
       [](const Guest& g) {
         return g.client.patch("/spaces/" + g.ids.space, {{"name", "guest Space 2"}});
       },
       200},
      {"edit the Space's tasks",
       [](const Guest& g) {
         return g.client.post(
             "/spaces/" + g.ids.space + "/tasks/edits",
             {{"edits", json::array({{{"id", "t1"}, {"task", {{"name", "guest task"}}}}})}});
       },
       200},
      {"remove a tab",
       [](const Guest& g) { return g.client.del("/spaces/" + g.ids.space + "/tabs/shortcuts"); },
       200},
      {"change the note's text while the owner holds its own note's lease",
       [](const Guest& g) {
         // The owner holds the lease on its own note with this id, yet the guest's edit goes
         // through, because that lease does not cover the guest's record.
         return g.client.patch("/notes/" + g.ids.note, {{"content", "<p>guest text</p>"}});
       },
       200},
      {"move the note out of its folder",
       [](const Guest& g) {
         return g.client.patch("/notes/" + g.ids.note, {{"folder_id", nullptr}});
       },
       200},
      {"rename the folder",
       [](const Guest& g) {
         return g.client.patch("/folders/" + g.ids.folder, {{"name", "guest folder 2"}});
       },
       200},
      {"move the document into the folder",
       [](const Guest& g) {
         return g.client.patch("/documents/" + g.ids.document, {{"folder_id", g.ids.folder}});
       },
       200},
      {"give the document a thumbnail",
       [&](const Guest& g) {
         return g.client.call("PUT", "/documents/" + g.ids.document + "/thumbnail", jpeg_thumbnail);
       },
       200},
      {"change the annotation",
       [](const Guest& g) {
         return g.client.put("/annotations/" + g.ids.annotation, {{"text", "guest remark 2"}});
       },
       200},
      {"change the owner's calendar event",
       [](const Guest& g) { return g.client.put("/calendar/items/" + g.ids.event, event("x")); },
       404},
      {"delete the owner's calendar event",
       [](const Guest& g) { return g.client.del("/calendar/items/" + g.ids.event); }, 404},
      {"list the calendar",
       [](const Guest& g) {
         return g.client.get("/calendar/items?start=2025-03-01&end=2025-03-31&tz=Europe/Berlin");
       },
       200},
      {"commit the owner's ink piece",
       [](const Guest& g) {
         json piece = {{"id", g.ids.piece},
                       {"origin", "guest-run"},
                       {"from", 0},
                       {"through", 10},
                       {"size", 3}};
         return g.client.post("/ink-backup/commit", {{"pieces", json::array({piece})}});
       },
       424},
      {"restore the ink backup",
       [](const Guest& g) { return g.client.get("/ink-backup?restore=true"); }, 200},
      {"follow the note on the live socket",
       [](const Guest& g) {
         // Subscribing sends the note's content, which must be the guest's earlier edit, and then
         // a token with no holder, since the owner's lease is on its own note.
         g.page->send_note("sub", g.ids.note);
         auto content = g.page->next_of("content");
         EXPECT_TRUE(content && (*content)["content"] == "<p>guest text</p>");
         auto token = g.page->next_of("token");
         EXPECT_TRUE(token && (*token)["holder"].is_null()) << "the owner's lease is not this";
         g.page->send_note("claim", g.ids.note);
         token = g.page->next_of("token");
         EXPECT_TRUE(token && (*token)["holder"] == "guest-page");
         return g.client.get("/notes/" + g.ids.note);
       },
       200},
      {"delete the annotation",
       [](const Guest& g) { return g.client.del("/annotations/" + g.ids.annotation); }, 204},
      {"delete the document",
       [](const Guest& g) { return g.client.del("/documents/" + g.ids.document); }, 204},
      {"delete the folder", [](const Guest& g) { return g.client.del("/folders/" + g.ids.folder); },
       204},
      {"delete the note",
       [](const Guest& g) {
         HttpResponse deleted = g.client.del("/notes/" + g.ids.note);
         // The guest's page was subscribed in the socket step, so deleting the note sends it a
         // gone message naming the note.
         auto gone = g.page->next_of("gone");
         EXPECT_TRUE(gone && (*gone)["note"] == g.ids.note);
         return deleted;
       },
       204},
      {"delete the Space", [](const Guest& g) { return g.client.del("/spaces/" + g.ids.space); },
       204},
      {"read the change feed", [](const Guest& g) { return g.client.get("/sync/changes?since=0"); },
       200},
  };

  // The same steps with ids that exist nowhere, then with the owner's: the answers agree.
  Ids fresh{new_uuid(), new_uuid(), new_uuid(), new_uuid(), new_uuid(), new_uuid(), new_uuid()};
  for (const auto& [who, ids] : std::vector<std::pair<std::string, Ids>>{
           {"fresh@example.com", fresh}, {"guest@example.com", taken}}) {
    SCOPED_TRACE(who);
    // Each guest gets a new Client and socket, and both pages share the name guest-page.
    Guest guest{Client(service, sign_in(service, who)), ids, nullptr};
    guest.page = std::make_unique<LiveClient>(
        service.port(), LiveClient::Options{guest.client.session().access_token, "guest-page"});
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      HttpResponse answer = step.request(guest);
      EXPECT_EQ(answer.status, step.status) << answer.body;
      // No answer body from either guest may contain owner_mark.
      EXPECT_EQ(answer.body.find(owner_mark), std::string::npos) << answer.body;
    }
    // Drains the guest's remaining socket messages until 300 ms pass with none, checking each one
    // for owner_mark.
    while (auto message = guest.page->next(300ms)) {
      EXPECT_EQ(message->dump().find(owner_mark), std::string::npos) << *message;
    }
  }

  // The owner's records, feed, socket and lease are as they were.
  EXPECT_EQ(owner_view(taken), before);
  // Reading from the saved cursor must give back that same cursor and empty change and deletion
  // lists for every kind.
  json changes = owner.get("/sync/changes?since=" + std::to_string(cursor)).json();
  EXPECT_EQ(changes["cursor"], cursor) << changes;
  for (const char* list : {"spaces", "notes", "folders", "documents", "annotations"}) {
    EXPECT_EQ(changes[list], json::array()) << list;
    EXPECT_EQ(changes[std::string("deleted_") + list], json::array()) << list;
  }
  // The owner's own HTTP edit is refused with 409 while owner_page still holds the lease it
  // claimed before the guests ran.
  EXPECT_EQ(owner.patch("/notes/" + taken.note, {{"content", "<p>elsewhere</p>"}}).status, 409)
      << "the owner's page still holds its lease";
  // Messages come in commit order: the owner's own change is the first its page is sent.
  ASSERT_EQ(owner.patch("/spaces/" + taken.space, {{"name", "owner-only Space 2"}}).status, 200);
  // Since this must be the space update, no guest message was queued on the owner's socket before
  // it.
  auto first = owner_page.next();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["type"], "space") << *first;
  EXPECT_EQ((*first)["name"], "owner-only Space 2") << *first;
}

}  // namespace
}  // namespace trovek::service::testing
