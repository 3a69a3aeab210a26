#include <gtest/gtest.h>

#include "support/accounts.hpp"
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
  json document = seed_document(service, owner.session().user_id, s, "paper.pdf");
  std::string d = document["id"];
  json annotation =
      owner
          .post("/annotations",
                {{"id", new_uuid()}, {"document_id", d}, {"quote", "q"}, {"text", "mine"}})
          .json();
  std::string a = annotation["id"];
  json highlight = {{"document_id", d},  {"page", 1},         {"quote", "q"},   {"prefix", nullptr},
                    {"suffix", nullptr}, {"start_offset", 0}, {"end_offset", 1}};

  struct Case {
    std::string method;
    std::string target;
    json body;
  };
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
    HttpResponse answer = other.call(c.method, c.target, c.body.is_null() ? "" : c.body.dump());
    EXPECT_EQ(answer.status, 404) << answer.body;
    EXPECT_TRUE(answer.json().contains("detail"));
  }

  // Taking over an id by creating with it is refused too.
  HttpResponse same_id = other.post("/notes", {{"id", n}, {"space_id", other.new_space()["id"]}});
  EXPECT_EQ(same_id.status, 409);

  // Nothing of the owner's changed, and nothing of it shows up for the other account.
  EXPECT_EQ(owner.get("/notes/" + n).json(), note);
  EXPECT_EQ(owner.get("/spaces/" + s).json(), space);
  EXPECT_EQ(owner.get("/spaces/" + s + "/folders").json(), json::array({folder}));
  EXPECT_EQ(owner.get("/spaces/" + s + "/documents").json(), json::array({document}));
  EXPECT_EQ(owner.get("/annotations?document_id=" + d).json(), json::array({annotation}));
  json feed = other.get("/sync/changes?since=0").json();
  for (const char* list : {"spaces", "notes", "folders", "documents", "annotations"}) {
    for (const auto& record : feed[list]) {
      for (const auto& id : {s, n, f, d, a}) EXPECT_NE(record["id"], id) << list;
    }
  }
  EXPECT_EQ(other.get("/spaces").json().size(), 1u);
}

}  // namespace
}  // namespace trovek::service::testing
