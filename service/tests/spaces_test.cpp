/*
 * Exercises the Spaces endpoints of a running service: create with its default layout, patches to
 * record fields and per-tab configs, task edits merged by id, tab removal across layouts,
 * ordering, tab statistics and delete. Each test has its own process and signed-in client from the
 * fixture. Limits such as max_task_edits and max_tasks come from the space rules header, so the
 * tests follow those constants rather than fixed numbers. Many checks read the record back and
 * compare it whole with the last answer, which shows that refused requests changed nothing.
 */
#include <gtest/gtest.h>

#include "domain/space_rules.hpp"
#include "support/accounts.hpp"
#include "util/crypto.hpp"

namespace trovek::service::testing {
namespace {

class Spaces : public ::testing::Test {
 protected:
  // Declared before client because the client's initialiser signs in against it.
  ServiceProcess service;
  Client client{service, sign_in(service, "spaces@example.com")};
};

// Builds the {id, label} object that layouts and closed_tabs store for each tab.
json tab(const char* id, const char* label) { return {{"id", id}, {"label", label}}; }

TEST_F(Spaces, CreateUsesTheDefaultLayout) {
  std::string id = new_uuid();
  HttpResponse created = client.post(
      "/spaces", {{"id", id}, {"name", "  Physics  "}, {"at", "2025-03-01T09:30:00.000Z"}});
  ASSERT_EQ(created.status, 201);
  json space = created.json();
  EXPECT_EQ(space["name"], "Physics");
  EXPECT_EQ(
      space["layout"],
      json({{"type", "leaf"},
            {"id", "g1"},
            {"tabs", {tab("todo", "Tasks"), tab("shortcuts", "Shortcuts"), tab("notes", "Notes")}},
            {"activeTab", "todo"}}));
  EXPECT_EQ(space["ipad_layout"], nullptr);
  EXPECT_EQ(space["closed_tabs"], json::array());
  EXPECT_EQ(space["ipad_closed_tabs"], json::array());
  EXPECT_EQ(space["space_configs"], json::object());
  EXPECT_EQ(space["position"], nullptr);
  EXPECT_EQ(space["created_at"], "2025-03-01T09:30:00.000Z");
  EXPECT_TRUE(space["updated_at"].is_string());
  EXPECT_EQ(client.get("/spaces/" + id).json(), space);
  // A repeat create with the same id returns the stored Space unchanged, and the name Again is
  // ignored.
  EXPECT_EQ(client.post("/spaces", {{"id", id}, {"name", "Again"}}).json(), space);
  // A name that is empty after trimming is refused.
  EXPECT_EQ(client.post("/spaces", {{"name", "   "}}).status, 400);
}

TEST_F(Spaces, PatchSetsRecordFieldsOrOneTabsConfig) {
  json space = client.new_space();
  std::string target = "/spaces/" + space["id"].get<std::string>();
  json layout = {
      {"type", "leaf"}, {"id", "g1"}, {"tabs", {tab("notes", "Notes")}}, {"activeTab", "notes"}};

  json renamed =
      client.patch(target, {{"name", "Renamed"}, {"at", "2025-03-01T09:30:00.000Z"}}).json();
  EXPECT_EQ(renamed["name"], "Renamed");
  EXPECT_GT(renamed["updated_at"].get<std::string>(), space["updated_at"].get<std::string>());

  json tabs =
      client.patch(target, {{"layout", layout}, {"closed_tabs", {tab("todo", "Tasks")}}}).json();
  EXPECT_EQ(tabs["layout"], layout);
  EXPECT_EQ(tabs["closed_tabs"], json::array({tab("todo", "Tasks")}));

  json windows = {{"windows", json::array()}};
  // space_config_patch sets or clears one key and keeps the rest. notes is added beside shortcuts,
  // and a null value removes notes while shortcuts stays.
  client.patch(target, {{"space_config_patch", {{"shortcuts", windows}}}});
  json configured =
      client.patch(target, {{"space_config_patch", {{"notes", {{"view", "grid"}}}}}}).json();
  EXPECT_EQ(configured["space_configs"],
            json({{"shortcuts", windows}, {"notes", {{"view", "grid"}}}}));
  json cleared = client.patch(target, {{"space_config_patch", {{"notes", nullptr}}}}).json();
  EXPECT_EQ(cleared["space_configs"], json({{"shortcuts", windows}}));

  // Each wrongly typed or empty field gets 400. The final GET equal to cleared shows that none of
  // them changed the record.
  for (const json& bad :
       {json{{"layout", "leaf"}}, json{{"closed_tabs", "todo"}}, json{{"space_config_patch", "x"}},
        json{{"name", ""}}, json{{"position", "first"}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(client.patch(target, bad).status, 400);
  }
  EXPECT_EQ(client.get(target).json(), cleared);
}

TEST_F(Spaces, TaskEditsMergeByTaskId) {
  std::string target = "/spaces/" + client.new_space()["id"].get<std::string>();
  // Builds a full task record in which only done varies. Answers are compared as whole JSON, so
  // every field must match exactly.
  auto task = [](const char* id, const char* name, bool done = false) {
    return json{{"id", id},           {"name", name},           {"priority", ""},
                {"due", nullptr},     {"notes", json::array()}, {"done", done},
                {"inProgress", false}};
  };
  auto edits = [](json list) { return json{{"edits", list}, {"origin", "o1"}}; };
  auto edit = [](const char* id, json t) {
    return json{{"id", id}, {"task", t}, {"at", "2025-03-01T09:30:00.000Z"}};
  };

  struct Step {
    const char* name;
    json edits;
    json tasks_after;
  };
  // The steps build on one another. An edit adds or replaces the task with its id, a null task
  // removes it, and tasks not named stay as they were. The expected lists keep b before c, so a
  // new task is added at the end.
  const std::vector<Step> steps = {
      {"two new tasks", json::array({edit("a", task("a", "A")), edit("b", task("b", "B"))}),
       json::array({task("a", "A"), task("b", "B")})},
      {"another device edits b only: a stays", json::array({edit("b", task("b", "B", true))}),
       json::array({task("a", "A"), task("b", "B", true)})},
      {"a removed, c added", json::array({edit("a", nullptr), edit("c", task("c", "C"))}),
       json::array({task("b", "B", true), task("c", "C")})},
      {"no edits change nothing", json::array(),
       json::array({task("b", "B", true), task("c", "C")})},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    HttpResponse answer = client.post(target + "/tasks/edits", edits(step.edits));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json()["space_configs"]["todo"], step.tasks_after);
  }
  // The cases refused are: edits that are not an array, a body with no edits key, a task whose id
  // differs from its edit's id, an empty id, and a task that is neither an object nor null.
  for (const json& bad : {json{{"edits", "a"}}, json::object(),
                          json{{"edits", {{{"id", "a"}, {"task", {{"id", "b"}}}}}}},
                          json{{"edits", {{{"id", ""}, {"task", nullptr}}}}},
                          json{{"edits", {{{"id", "a"}, {"task", 5}}}}}}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(client.post(target + "/tasks/edits", bad).status, 400);
  }
}

TEST_F(Spaces, TaskEditsAreBoundedPerRequestAndPerSpace) {
  std::string target = "/spaces/" + client.new_space()["id"].get<std::string>();
  // Makes count edits with ids t<from> through t<from+count-1>, each adding a minimal task.
  auto new_tasks = [](std::size_t from, std::size_t count) {
    json list = json::array();
    for (std::size_t i = from; i < from + count; ++i) {
      std::string id = "t" + std::to_string(i);
      list.push_back({{"id", id}, {"task", {{"id", id}, {"name", id}}}});
    }
    return json{{"edits", list}};
  };
  auto stored = [&] {
    return client.get(target).json()["space_configs"].value("todo", json::array()).size();
  };

  // One edit over max_task_edits makes the whole request fail with 413, with the limit named in
  // detail, and stores no task.
  HttpResponse too_many = client.post(target + "/tasks/edits", new_tasks(0, max_task_edits + 1));
  EXPECT_EQ(too_many.status, 413);
  EXPECT_NE(too_many.json()["detail"].get<std::string>().find(std::to_string(max_task_edits)),
            std::string::npos);
  EXPECT_EQ(stored(), 0u);

  // Fills the list to max_tasks. One more new task is then refused with 422, and the list keeps
  // its size.
  ASSERT_EQ(client.post(target + "/tasks/edits", new_tasks(0, max_tasks)).status, 200);
  HttpResponse over = client.post(target + "/tasks/edits", new_tasks(max_tasks, 1));
  EXPECT_EQ(over.status, 422);
  EXPECT_NE(over.json()["detail"].get<std::string>().find(std::to_string(max_tasks)),
            std::string::npos);
  EXPECT_EQ(stored(), max_tasks);
  // A full list can still change and shrink.
  json change = {{"edits",
                  {{{"id", "t0"}, {"task", nullptr}},
                   {{"id", "t1"}, {"task", {{"id", "t1"}, {"name", "renamed"}}}}}}};
  // Removing t0 and renaming t1 is accepted at the cap, because it adds no task, and it leaves one
  // task fewer.
  ASSERT_EQ(client.post(target + "/tasks/edits", change).status, 200);
  EXPECT_EQ(stored(), max_tasks - 1);
}
TEST_F(Spaces, TabRemovalFollowsThePaneRules) {
  json space = client.new_space();
  std::string target = "/spaces/" + space["id"].get<std::string>();
  json leaf_a = {{"type", "leaf"},
                 {"id", "a"},
                 {"tabs", {tab("todo", "Tasks"), tab("notes", "Notes")}},
                 {"activeTab", "todo"}};
  json leaf_b = {{"type", "leaf"},
                 {"id", "b"},
                 {"tabs", {tab("shortcuts", "Shortcuts")}},
                 {"activeTab", "shortcuts"}};
  json split = {{"type", "split"},
                {"id", "s"},
                {"direction", "row"},
                {"children", {leaf_a, leaf_b}},
                {"sizes", {1, 1}}};
  client.patch(target,
               {{"layout", split},
                {"ipad_layout", leaf_a},
                {"closed_tabs", {tab("daily-brief", "Daily Brief")}},
                {"space_config_patch", {{"todo", json::array()}, {"shortcuts", json::object()}}}});

  json without_todo =
      client.del(target + "/tabs/todo?at=2025-03-01T09:30:00.000Z&origin=o1").json();
  json expected_a = {
      {"type", "leaf"}, {"id", "a"}, {"tabs", {tab("notes", "Notes")}}, {"activeTab", "notes"}};
  EXPECT_EQ(without_todo["layout"]["children"], json::array({expected_a, leaf_b}));
  EXPECT_EQ(without_todo["ipad_layout"], expected_a);
  EXPECT_EQ(without_todo["space_configs"], json({{"shortcuts", json::object()}}));

  // Removing shortcuts empties leaf_b, and its config goes too.
  json without_shortcuts = client.del(target + "/tabs/shortcuts").json();
  EXPECT_EQ(without_shortcuts["layout"], expected_a) << "the split collapses to its one child";
  EXPECT_EQ(without_shortcuts["space_configs"], json::object());

  // A tab found only in closed_tabs is removed from there.
  json without_brief = client.del(target + "/tabs/daily-brief").json();
  EXPECT_EQ(without_brief["closed_tabs"], json::array());

  // Unknown tabs, and tab ids with an encoded "/", change nothing.
  json unchanged = client.del(target + "/tabs/note%3Aa%2Fb").json();
  // The whole record matches, so even updated_at did not move.
  EXPECT_EQ(unchanged, without_brief);
}

TEST_F(Spaces, OrderIgnoresUnknownIdsAndNumbersFromZero) {
  json a = client.new_space("A"), b = client.new_space("B"), c = client.new_space("C");
  // The list names c twice and includes a random UUID and a string that is not a UUID. Unknown ids
  // are skipped, the second c is ignored, and b, which is not named, is placed after the named
  // ones.
  json ids = {c["id"], new_uuid(), a["id"], c["id"], "not-even-a-uuid"};
  HttpResponse answer =
      client.put("/spaces/order", {{"ids", ids}, {"at", "2025-03-01T09:30:00.000Z"}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  json ordered = answer.json();
  ASSERT_EQ(ordered.size(), 3u);
  const json expected_ids = {c["id"], a["id"], b["id"]};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ordered[i]["id"], expected_ids[i]);
    // Positions are 0, 1 and 2, in answer order.
    EXPECT_EQ(ordered[i]["position"], i);
  }
  // GET /spaces lists the spaces in the same order.
  EXPECT_EQ(client.get("/spaces").json(), ordered);
  // ids must be strings, so numbers are refused.
  EXPECT_EQ(client.put("/spaces/order", {{"ids", {1, 2}}}).status, 400);
}

TEST_F(Spaces, TabStatsCountWhatEachTabHolds) {
  json space = client.new_space();
  std::string id = space["id"];
  auto item = [](const char* url) {
    return json{{"id", new_uuid()}, {"url", url}, {"title", url}};
  };
  json shortcuts = {{"windows",
                     {{{"id", "w"},
                       {"name", "W"},
                       {"collapsed", false},
                       {"groups",
                        {{{"id", "general"},
                          {"name", "All Tabs"},
                          {"items", {item("https://a"), item("https://b")}}},
                         {{"id", "g"}, {"name", "G"}, {"items", {item("https://b")}}}}}}}}};
  client.patch("/spaces/" + id, {{"space_config_patch", {{"shortcuts", shortcuts}}}});
  client.post(
      "/spaces/" + id + "/tasks/edits",
      {{"edits",
        {{{"id", "t1"}, {"task", {{"name", "x"}}}}, {{"id", "t2"}, {"task", {{"name", "y"}}}}}}});
  client.new_note(id);
  // One note was created, so a notes count of 2 means the seeded document is counted with it.
  seed_document(service, client.session().user_id, id, "paper.pdf");
  EXPECT_EQ(client.get("/spaces/" + id + "/tab-stats").json(),
            json({{"todo", 2}, {"notes", 2}, {"shortcuts", 2}}));
}

TEST_F(Spaces, DeleteTakesTheSpacesNotesAlong) {
  std::string id = client.new_space()["id"];
  std::string note = client.new_note(id)["id"];
  // Deleting the Space must also remove its note, which is checked through the note's own 404.
  EXPECT_EQ(client.del("/spaces/" + id).status, 204);
  EXPECT_EQ(client.get("/spaces/" + id).status, 404);
  EXPECT_EQ(client.get("/notes/" + note).status, 404);
  EXPECT_EQ(client.get("/spaces").json(), json::array());
}

}  // namespace
}  // namespace trovek::service::testing
