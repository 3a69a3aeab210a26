/*
 * Checks against a running service that each request family ignores a member it doesn't know yet
 * and still refuses bad known members. The fixture signs in and creates the space, note, folder,
 * document, annotation and calendar item that the requests refer to. The test runs a table of
 * cases: each body is sent without a required member, with one member set to a wrong value, and as
 * given, each time with the unknown color_scheme member added. It expects 400, 400 and a 2xx
 * answer that does not echo the unknown member back.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/accounts.hpp"
#include "util/crypto.hpp"

namespace trovek::service::testing {
namespace {

// A newer client may send members this service does not know yet: they are ignored, since the
// outbox takes a refusal as final and would drop the queued change. Members it does know are
// still checked.
class TolerantReader : public ::testing::Test {
 protected:
  ServiceProcess service;
  // Members are initialized in declaration order, so service comes first and each later member may
  // use those above it.
  Session session = sign_in(service, "reader@example.com");
  Client client{service, session};
  std::string space = client.new_space("Home")["id"];
  std::string note = client.new_note(space)["id"];
  std::string folder = client.new_folder(space, "Papers")["id"];
  std::string document = seed_document(service, session.user_id, space, "a.pdf")["id"];
  std::string annotation =
      client.post("/annotations", {{"document_id", document}, {"text", "a"}}).json()["id"];
  std::string event = client
                          .post("/calendar/items", {{"title", "Standup"},
                                                    {"date", "2025-03-10"},
                                                    {"all_day", true},
                                                    {"rrule", "none"},
                                                    {"tz", "Europe/Berlin"}})
                          .json()["id"];

  // Puts `bytes` at a signed upload address the service handed out.
  void store_at(const json& target, const std::string& bytes) {
    std::string url = target["url"];
    HttpResponse stored = service.request("PUT", url.substr(service.base_url().size()), bytes,
                                          {{"Content-Type", "application/octet-stream"}});
    ASSERT_EQ(stored.status, 200) << stored.body;
  }
};

// The unknown member holds an object with a mixed array, so ignoring it means skipping a nested
// value, not only a scalar.
const json newer = {{"color_scheme", {{"nested", json::array({1, "two"})}}}};

json with_newer(json body) {
  // update adds or replaces top-level keys only; nested items get the member by wrapping them in
  // with_newer themselves.
  body.update(newer);
  return body;
}

TEST_F(TolerantReader, EveryFamilyIgnoresUnknownMembersAndChecksKnownOnes) {
  // This stored upload is what the "upload complete" case completes, and the ink target supplies
  // the id that "ink commit" refers to.
  std::string upload_id = new_uuid();
  json upload_target =
      client
          .post("/spaces/" + space + "/documents/uploads",
                {{"files", {{{"doc_id", upload_id}, {"name", "b.pdf"}, {"size", 3}}}}})
          .json()[0];
  store_at(upload_target, "pdf");
  json ink_target = client.post("/ink-backup/uploads", {{"sizes", {3}}}).json()[0];
  store_at(ink_target, "ink");

  using Send = std::function<HttpResponse(const json&)>;
  // method and target are captured by value because the returned function is called after this
  // lambda returns; this gives it client.
  auto call = [&](const char* method, std::string target) -> Send {
    return [this, method, target](const json& body) {
      return client.call(method, target, body.dump());
    };
  };
  struct Case {
    const char* name;
    Send send;
    json body;             // a valid request
    // nullptr skips the missing-member step, as for the patch cases.
    const char* required;  // a member whose absence is refused, or none
    const char* mistyped;  // a member refused with `wrong`
    json wrong;
  };
  // Wrong values have the wrong shape for their member, e.g. ids as the string "all" instead of an
  // array, or all_day as "yes" instead of a boolean.
  const std::vector<Case> cases = {
      {"note create",
       call("POST", "/notes"),
       {{"id", new_uuid()}, {"space_id", space}, {"title", "t"}, {"origin", "o1"}},
       "space_id",
       "title",
       5},
      {"note patch",
       call("PATCH", "/notes/" + note),
       {{"content", "new"}, {"base_revision", 1}, {"origin", "o1"}},
       nullptr,
       "content",
       5},
      {"Space create",
       call("POST", "/spaces"),
       {{"id", new_uuid()}, {"name", "Work"}},
       "name",
       "name",
       5},
      {"Space patch",
       call("PATCH", "/spaces/" + space),
       {{"name", "Home 2"}},
       nullptr,
       "layout",
       "tree"},
      {"Space order", call("PUT", "/spaces/order"), {{"ids", {space}}}, "ids", "ids", "all"},
      {"task edits",
       call("POST", "/spaces/" + space + "/tasks/edits"),
       {{"edits", {with_newer({{"id", "t1"}, {"task", with_newer({{"title", "Call"}})}})}}},
       "edits",
       "edits",
       json::object()},
      {"folder create",
       call("POST", "/spaces/" + space + "/folders"),
       {{"id", new_uuid()}, {"name", "Bills"}},
       "name",
       "parent_id",
       5},
      {"folder patch",
       call("PATCH", "/folders/" + folder),
       {{"name", "Old papers"}},
       nullptr,
       "name",
       5},
      {"document patch",
       call("PATCH", "/documents/" + document),
       {{"folder_id", folder}},
       "folder_id",
       "folder_id",
       5},
      {"annotation create",
       call("POST", "/annotations"),
       {{"id", new_uuid()}, {"document_id", document}, {"text", "b"}},
       "document_id",
       "text",
       5},
      {"annotation put",
       call("PUT", "/annotations/" + annotation),
       {{"text", "c"}},
       "text",
       "highlight",
       "here"},
      {"setting", call("PUT", "/settings/theme"), {{"value", "dark"}}, "value", "value", 5},
      {"calendar create",
       call("POST", "/calendar/items"),
       {{"title", "Lunch"},
        {"date", "2025-03-11"},
        {"all_day", true},
        {"rrule", "none"},
        {"tz", "Europe/Berlin"}},
       "date",
       "all_day",
       "yes"},
      {"calendar put",
       call("PUT", "/calendar/items/" + event),
       {{"title", "Standup"},
        {"date", "2025-03-12"},
        {"all_day", true},
        {"rrule", "weekly"},
        {"tz", "Europe/Berlin"}},
       "rrule",
       "title",
       5},
      {"upload targets",
       call("POST", "/spaces/" + space + "/documents/uploads"),
       {{"files", {with_newer({{"doc_id", new_uuid()}, {"name", "c.pdf"}, {"size", 4}})}}},
       "files",
       "files",
       "c.pdf"},
      {"upload complete",
       call("POST", "/spaces/" + space + "/documents/uploads/complete"),
       {{"files", {with_newer({{"doc_id", upload_id}, {"name", "b.pdf"}, {"size", 3}})}}},
       "files",
       "folder_id",
       5},
      {"ink upload targets",
       call("POST", "/ink-backup/uploads"),
       {{"sizes", {3}}},
       "sizes",
       "sizes",
       3},
      {"ink commit",
       call("POST", "/ink-backup/commit"),
       {{"pieces",
         {with_newer({{"id", ink_target["id"]},
                      {"origin", "run-a"},
                      {"from", 0},
                      {"through", 10},
                      {"size", 3}})}}},
       "pieces",
       "pieces",
       "all"},
      {"token refresh",
       [this](const json& body) { return token_request(service, "refresh_token", body); },
       {{"refresh_token", session.refresh_token}},
       "refresh_token",
       "refresh_token",
       5},
  };
  // Refused sends come first, so a change made by an accepted send cannot affect what a later send
  // relies on, such as the note patch's base_revision 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.required != nullptr) {
      json missing = with_newer(c.body);
      // Only the required member goes; the unknown member stays, so the 400 comes from the missing
      // member alone.
      missing.erase(c.required);
      HttpResponse refused = c.send(missing);
      EXPECT_EQ(refused.status, 400) << refused.body;
    }
    json mistyped = with_newer(c.body);
    mistyped[c.mistyped] = c.wrong;
    HttpResponse refused = c.send(mistyped);
    EXPECT_EQ(refused.status, 400) << refused.body;

    HttpResponse taken = c.send(with_newer(c.body));
    // Any status from 200 to 299 passes, so the check does not depend on which success code a
    // family returns.
    EXPECT_GE(taken.status, 200u) << taken.body;
    EXPECT_LT(taken.status, 300u) << taken.body;
    // Only an object answer is searched; an array answer, such as the list of upload targets, is
    // not checked.
    if (!taken.body.empty() && taken.json().is_object()) {
      EXPECT_FALSE(taken.json().contains("color_scheme")) << "an unknown member was kept";
    }
  }
}

}  // namespace
}  // namespace trovek::service::testing
