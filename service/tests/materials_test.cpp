/*
 * Tests the service's folder, document and annotation routes over HTTP. Each test gets its own
 * service process, signed-in client and fresh Space from the `Materials` fixture. Checks cover
 * folder deletion and moves, document moves and deletes, and the annotation create, put and
 * conditional delete rules, through status codes and the JSON the routes return. `Annotations`
 * adds one seeded document and a highlight anchor that `create` copies into every annotation.
 */
#include <gtest/gtest.h>

#include "support/accounts.hpp"
#include "util/crypto.hpp"

namespace trovek::service::testing {
namespace {

class Materials : public ::testing::Test {
 protected:
  ServiceProcess service;
  Client client{service, sign_in(service, "materials@example.com")};
  std::string space_id = client.new_space()["id"];
};

TEST_F(Materials, FolderDeletionMovesItsContentsToItsParent) {
  struct Case {
    const char* name;
    bool nested;
  };
  // The same deletion runs once under a parent folder and once at the top level, so "the parent"
  // is either a folder id or JSON null.
  for (const Case& c : {Case{"inside a folder", true}, Case{"at the top level", false}}) {
    SCOPED_TRACE(c.name);
    // JSON null stands for the Space's top level, and the checks below compare against it
    // directly.
    json parent = c.nested ? client.new_folder(space_id, "Parent")["id"] : json(nullptr);
    json folder = client.new_folder(space_id, "Doomed", parent);
    std::string f = folder["id"];
    json child = client.new_folder(space_id, "Child", f);
    json note = client.new_note(space_id, {{"folder_id", f}});
    json document = seed_document(service, client.session().user_id, space_id, "a.pdf", f);
    // A note outside the doomed folder, which must come through untouched.
    json bystander = client.new_note(space_id);

    // After the 204, the folder is truly gone: a rename of it gets 404.
    EXPECT_EQ(client.del("/folders/" + f + "?origin=o1").status, 204);
    EXPECT_EQ(client.patch("/folders/" + f, {{"name", "x"}}).status, 404);
    json folders = client.get("/spaces/" + space_id + "/folders").json();
    // The deleted folder must not be listed, and its child folder now hangs under the deleted
    // folder's parent.
    for (const auto& entry : folders) {
      EXPECT_NE(entry["id"], f);
      if (entry["id"] == child["id"]) {
        EXPECT_EQ(entry["parent_id"], parent);
      }
    }
    json moved_note = client.get("/notes/" + note["id"].get<std::string>()).json();
    EXPECT_EQ(moved_note["folder_id"], parent);
    // Moving the note up must not touch its `updated_at`.
    EXPECT_EQ(moved_note["updated_at"], note["updated_at"]) << "a move is not a text change";
    for (const auto& entry : client.get("/spaces/" + space_id + "/documents").json()) {
      if (entry["id"] == document["id"]) {
        EXPECT_EQ(entry["folder_id"], parent);
      }
    }
    EXPECT_EQ(client.get("/notes/" + bystander["id"].get<std::string>()).json(), bystander);
  }
}

TEST_F(Materials, FoldersRenameAndMoveWithinTheirSpace) {
  json outer = client.new_folder(space_id, "Outer");
  json inner = client.new_folder(space_id, "Inner", outer["id"]);
  std::string target = "/folders/" + outer["id"].get<std::string>();
  // A client-supplied `at` timestamp is accepted alongside the rename.
  json renamed =
      client.patch(target, {{"name", "Renamed"}, {"at", "2025-03-01T09:30:00.000Z"}}).json();
  EXPECT_EQ(renamed["name"], "Renamed");
  std::string other_space = client.new_space("Other")["id"];
  json elsewhere = client.new_folder(other_space, "Elsewhere");
  struct Case {
    const char* name;
    json parent;
    unsigned status;
  };
  // Moves that would form a cycle get 422. A parent in another Space is answered like an unknown
  // id, with 404.
  const std::vector<Case> cases = {
      {"into itself", outer["id"], 422},
      {"into its own child", inner["id"], 422},
      {"into another Space", elsewhere["id"], 404},
      {"into a folder that does not exist", new_uuid(), 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(client.patch(target, {{"parent_id", c.parent}}).status, c.status);
  }
  // Moving `inner` to the top level first is what makes the next move legal, because `inner` is
  // then no longer below `outer`.
  json moved =
      client.patch("/folders/" + inner["id"].get<std::string>(), {{"parent_id", nullptr}}).json();
  EXPECT_EQ(moved["parent_id"], nullptr);
  EXPECT_EQ(client.patch(target, {{"parent_id", inner["id"]}}).json()["parent_id"], inner["id"]);
}

TEST_F(Materials, DocumentsMoveAndDeleteWithTheirAnnotations) {
  json folder = client.new_folder(space_id, "F");
  json document = seed_document(service, client.session().user_id, space_id, "a.pdf");
  std::string d = document["id"];
  json moved = client
                   .patch("/documents/" + d,
                          {{"folder_id", folder["id"]}, {"at", "2025-03-01T09:30:00.000Z"}})
                   .json();
  EXPECT_EQ(moved["folder_id"], folder["id"]);
  // A PATCH with no fields at all is rejected with 400.
  EXPECT_EQ(client.patch("/documents/" + d, json::object()).status, 400);
  // Its status is not checked; it only exists so the delete has an annotation to take along.
  client.post("/annotations", {{"document_id", d}, {"text", "note"}});
  EXPECT_EQ(client.del("/documents/" + d).status, 204);
  // Once the document is deleted, its annotation list is 404 rather than empty, and the Space
  // lists no documents.
  EXPECT_EQ(client.get("/annotations?document_id=" + d).status, 404);
  EXPECT_EQ(client.get("/spaces/" + space_id + "/documents").json(), json::array());
}

class Annotations : public Materials {
 protected:
  // Initialised after the base members, so the document lands in the fixture's Space.
  std::string document_id =
      seed_document(service, client.session().user_id, space_id, "paper.pdf")["id"];
  // Highlight fields shared by every annotation here; the put test also sends them to rebuild a
  // deleted annotation.
  json anchor = {{"document_id", document_id},
                 {"page", 3},
                 {"quote", "the quote"},
                 {"prefix", "before "},
                 {"suffix", " after"},
                 {"start_offset", 10},
                 {"end_offset", 19}};

  // Each call uses a new id and a fixed `at`, and expects 201 with the stored annotation in the
  // body.
  json create(const std::string& text) {
    json body = anchor;
    body["id"] = new_uuid();
    body["text"] = text;
    body["at"] = "2025-03-01T09:30:00.000Z";
    HttpResponse created = client.post("/annotations", body);
    EXPECT_EQ(created.status, 201) << created.body;
    return created.json();
  }
};

TEST_F(Annotations, PutRecreatesAGoneAnnotationFromItsHighlight) {
  json annotation = create("first");
  std::string target = "/annotations/" + annotation["id"].get<std::string>();
  // The supplied `at` becomes `created_at`.
  EXPECT_EQ(annotation["created_at"], "2025-03-01T09:30:00.000Z");
  json updated = client.put(target, {{"text", "second"}, {"highlight", nullptr}}).json();
  EXPECT_EQ(updated["text"], "second");
  // The timestamps are compared as strings, which orders them correctly while both share one fixed
  // format.
  EXPECT_GT(updated["updated_at"].get<std::string>(), annotation["updated_at"].get<std::string>());

  ASSERT_EQ(client.del(target).status, 204);
  // After deletion, a PUT without a highlight has nothing to rebuild from and gets 404.
  EXPECT_EQ(client.put(target, {{"text", "lost"}}).status, 404) << "nothing to re-create it from";
  // Given the anchor as `highlight`, the PUT re-creates the annotation under its old id and
  // answers 200.
  HttpResponse recreated = client.put(
      target, {{"text", "back"}, {"highlight", anchor}, {"at", "2025-03-02T10:00:00.000Z"}});
  ASSERT_EQ(recreated.status, 200) << recreated.body;
  json back = recreated.json();
  EXPECT_EQ(back["id"], annotation["id"]);
  EXPECT_EQ(back["text"], "back");
  // Every anchor field must come back as it was sent.
  for (const auto& [key, value] : anchor.items()) EXPECT_EQ(back[key], value) << key;
  EXPECT_EQ(client.get("/annotations?document_id=" + document_id).json(), json::array({back}));

  json other_document = anchor;
  other_document["document_id"] = new_uuid();
  // A highlight naming an unknown document cannot re-create anything, so the PUT gets 404.
  EXPECT_EQ(client.put("/annotations/" + new_uuid(), {{"text", "x"}, {"highlight", other_document}})
                .status,
            404);
}

TEST_F(Annotations, DeleteIsRefusedWhenSeenIsOlderThanTheStoredVersion) {
  json annotation = create("first");
  std::string target = "/annotations/" + annotation["id"].get<std::string>();
  std::string seen_first = annotation["updated_at"];
  // The PUT advances `updated_at`, which leaves `seen_first` older than the stored version.
  std::string seen_second = client.put(target, {{"text", "second"}}).json()["updated_at"];

  struct Case {
    const char* name;
    std::string query;
    unsigned status;
  };
  // The 409 case must run first; the 204 case deletes the annotation, and nothing would be left to
  // refuse.
  const std::vector<Case> cases = {
      {"seen before the latest change", "?seen=" + seen_first, 409},
      {"seen the latest change", "?seen=" + seen_second + "&origin=o1", 204},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResponse answer = client.del(target + c.query);
    EXPECT_EQ(answer.status, c.status) << answer.body;
  }
  // A third delete finds nothing to remove.
  EXPECT_EQ(client.del(target).status, 404);
  // Without `seen` the delete is unconditional.
  EXPECT_EQ(client.del("/annotations/" + create("third")["id"].get<std::string>()).status, 204);
}

TEST_F(Annotations, CreateRefusesWhatItCannotUse) {
  // A document id that is not a UUID, a page given as a string and a quote given as a number are
  // each malformed, so each gets 400.
  for (const json& bad :
       {json{{"document_id", "nope"}}, json{{"document_id", document_id}, {"page", "3"}},
        json{{"document_id", document_id}, {"quote", 5}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(client.post("/annotations", bad).status, 400);
  }
  // A well-formed but unknown document id is 404 rather than 400.
  EXPECT_EQ(client.post("/annotations", {{"document_id", new_uuid()}}).status, 404);
}

}  // namespace
}  // namespace trovek::service::testing
