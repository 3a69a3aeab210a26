// Several service instances on one PostgreSQL database, as behind a load balancer.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "live/live_hub.hpp"
#include "support/accounts.hpp"
#include "support/live_client.hpp"
#include "util/crypto.hpp"

namespace trovek::service::testing {
namespace {

class Instances : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_postgresql()) GTEST_SKIP() << "instances share a PostgreSQL database";
  }
};

// Writers on both instances create notes while a reader pages the feed from either: every
// note whose creation was acknowledged shows up exactly once, however the commits interleave.
TEST_F(Instances, TheFeedSkipsNoChangeCommittedOnEitherInstance) {
  ServiceProcess first;
  ServiceProcess second(first, {});
  Session session = sign_in(first, "many@example.com");
  const Client clients[] = {Client(first, session), Client(second, session)};
  std::string space_id = clients[0].new_space()["id"];

  constexpr int writers_per_instance = 3, notes_per_writer = 40;
  // Long notes: each write has more to do between taking its feed position and committing.
  const std::string content = "<p>" + std::string(10'000, 'w') + "</p>";
  std::mutex acknowledged_mutex;
  std::set<std::string> acknowledged;
  std::atomic<int> writing = 2 * writers_per_instance;
  std::vector<std::thread> writers;
  for (int w = 0; w < 2 * writers_per_instance; ++w) {
    writers.emplace_back([&, w] {
      const Client& client = clients[w % 2];
      for (int i = 0; i < notes_per_writer; ++i) {
        std::string id = new_uuid();
        HttpResponse answer =
            client.post("/notes", {{"id", id}, {"space_id", space_id}, {"content", content}});
        if (answer.status == 201) {
          std::lock_guard lock(acknowledged_mutex);
          acknowledged.insert(id);
        } else {
          ADD_FAILURE() << answer.status << " " << answer.body;
        }
      }
      --writing;
    });
  }

  std::map<std::string, int> seen;
  std::int64_t cursor = 0;
  auto read_page = [&](const Client& client) {
    HttpResponse answer = client.get("/sync/changes?since=" + std::to_string(cursor));
    EXPECT_EQ(answer.status, 200) << answer.body;
    json page = answer.json();
    for (const auto& note : page["notes"]) ++seen[note["id"].get<std::string>()];
    cursor = page["cursor"];
    return page["more"].get<bool>();
  };
  for (int reads = 0; writing > 0; ++reads) read_page(clients[reads % 2]);
  for (auto& writer : writers) writer.join();
  while (read_page(clients[1])) {
  }

  EXPECT_EQ(acknowledged.size(), std::size_t{2 * writers_per_instance * notes_per_writer});
  std::set<std::string> seen_ids;
  for (const auto& [id, times] : seen) {
    EXPECT_EQ(times, 1) << id;
    seen_ids.insert(id);
  }
  EXPECT_EQ(seen_ids, acknowledged);
}

TEST_F(Instances, AWriteThroughOneIsReadThroughTheOther) {
  ServiceProcess first;
  ServiceProcess second(first, {});
  Session session = sign_in(first, "both@example.com");
  Client through_first(first, session), through_second(second, session);
  std::string space_id = through_first.new_space("Shared")["id"];
  json note = through_second.new_note(space_id, {{"title", "From the second"}});

  EXPECT_EQ(through_first.get("/notes/" + note["id"].get<std::string>()).json()["title"],
            "From the second");
  // The signing key is the shared data folder's, so either instance takes the other's tokens.
  EXPECT_EQ(through_second.get("/spaces/" + space_id).json()["name"], "Shared");
}

TEST_F(Instances, KillingOneLosesNoAcknowledgedWrite) {
  ServiceProcess first;
  ServiceProcess second(first, {});
  Session session = sign_in(first, "kill@example.com");
  Client through_first(first, session), through_second(second, session);
  std::string space_id = through_first.new_space()["id"];
  std::set<std::string> written;
  for (int i = 0; i < 20; ++i) {
    written.insert(through_first.new_note(space_id)["id"].get<std::string>());
  }
  ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
  ::waitpid(first.pid(), nullptr, 0);

  std::set<std::string> listed;
  for (const auto& note : through_second.get("/notes?space_id=" + space_id).json()) {
    listed.insert(note["id"].get<std::string>());
  }
  EXPECT_EQ(listed, written);
}

// Changes made through one instance reach the sockets of the other, with their origin and in
// the order they were made; one too large for a notification (a long note) among them.
TEST_F(Instances, LiveEventsOfOneReachSocketsOfTheOtherInOrder) {
  ServiceProcess first;
  ServiceProcess second(first, {});
  Session session = sign_in(first, "live@example.com");
  Client writer(first, session);
  std::string space_id = writer.new_space()["id"];
  LiveClient page(second.port(), {session.access_token, "page-b"});
  ASSERT_TRUE(page.next_of("latest"));

  std::string long_text = "<p>" + std::string(20'000, 'x') + "</p>";
  std::string note_id =
      writer.post("/notes?origin=page-a", {{"space_id", space_id}, {"content", long_text}})
          .json()["id"];
  for (int i = 1; i <= 5; ++i) {
    ASSERT_EQ(
        writer.patch("/notes/" + note_id + "?origin=page-a", {{"title", std::to_string(i)}}).status,
        200);
  }

  auto created = page.next_of("note");
  ASSERT_TRUE(created);
  EXPECT_EQ((*created)["event"], "created");
  EXPECT_EQ((*created)["origin"], "page-a");
  EXPECT_EQ((*created)["note"]["content"], long_text);
  for (int i = 1; i <= 5; ++i) {
    auto updated = page.next_of("note");
    ASSERT_TRUE(updated) << i;
    EXPECT_EQ((*updated)["event"], "updated");
    EXPECT_EQ((*updated)["origin"], "page-a");
    EXPECT_EQ((*updated)["fields"]["title"], std::to_string(i));
  }
}

// Reads the note's `token` messages until one names `holder` (a page may hear of the same
// holder twice: from its instance's table and from the message the holder's instance sent).
::testing::AssertionResult holder_becomes(LiveClient& page, const nlohmann::json& holder,
                                          std::chrono::milliseconds wait = 5s) {
  std::vector<nlohmann::json> seen;
  while (auto token = page.next_of("token", wait)) {
    if ((*token)["holder"] == holder) return ::testing::AssertionSuccess();
    seen.push_back((*token)["holder"]);
  }
  return ::testing::AssertionFailure()
         << page.origin() << " never saw " << holder << ", only " << nlohmann::json(seen);
}

// One holder per note across instances: a page on one instance holds the lease, a claim
// through the other asks it to let go, and the lease passes over once it does.
TEST_F(Instances, ALeaseHeldThroughOneIsReleasedOnAClaimThroughTheOther) {
  ServiceProcess first;
  ServiceProcess second(first, {});
  Session session = sign_in(first, "lease@example.com");
  Client through_first(first, session), through_second(second, session);
  std::string space_id = through_first.new_space()["id"];
  std::string note_id = through_first.new_note(space_id)["id"];
  std::string target = "/notes/" + note_id;
  LiveClient a(first.port(), {session.access_token, "page-a"});
  LiveClient b(second.port(), {session.access_token, "page-b"});
  for (auto* page : {&a, &b}) {
    page->send_note("sub", note_id, {{"rev", 1}});
    ASSERT_TRUE(holder_becomes(*page, nullptr));
  }

  a.send_note("claim", note_id);
  ASSERT_TRUE(holder_becomes(a, "page-a"));
  ASSERT_TRUE(holder_becomes(b, "page-a"));
  EXPECT_EQ(through_second.patch(target, {{"content", "<p>B</p>"}, {"origin", "page-b"}}).status,
            409);

  b.send_note("claim", note_id);
  auto request = a.next_of("release_request");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((*request)["note"], note_id);
  a.send_note("release", note_id);
  EXPECT_TRUE(holder_becomes(b, "page-b"));
  EXPECT_TRUE(holder_becomes(a, "page-b"));
  EXPECT_EQ(through_first.patch(target, {{"content", "<p>A</p>"}, {"origin", "page-a"}}).status,
            409);
  EXPECT_EQ(through_first.patch(target, {{"content", "<p>B</p>"}, {"origin", "page-b"}}).status,
            200);

  // A claim through the first again while the second's page holds it: that page is asked.
  a.send_note("claim", note_id);
  EXPECT_TRUE(b.next_of("release_request").has_value());
}

// A holder's socket that closes, or whose instance is killed, takes the lease along: a page
// waiting on the other instance gets it, and anyone may write meanwhile.
TEST_F(Instances, ALeaseGoesWithItsHoldersSocketOrInstance) {
  for (bool kill_instance : {false, true}) {
    SCOPED_TRACE(kill_instance ? "instance killed" : "socket closed");
    ServiceProcess first;
    ServiceProcess second(first, {});
    Session session = sign_in(first, "gone@example.com");
    Client through_second(second, session);
    std::string space_id = through_second.new_space()["id"];
    std::string note_id = through_second.new_note(space_id)["id"];
    std::string target = "/notes/" + note_id;
    auto a = std::make_unique<LiveClient>(first.port(),
                                          LiveClient::Options{session.access_token, "page-a"});
    a->send_note("sub", note_id, {{"rev", 1}});
    a->send_note("claim", note_id);
    ASSERT_TRUE(holder_becomes(*a, "page-a"));

    LiveClient b(second.port(), {session.access_token, "page-b"});
    b.send_note("sub", note_id, {{"rev", 1}});
    ASSERT_TRUE(holder_becomes(b, "page-a")) << "a holder elsewhere, read on subscribing";
    b.send_note("claim", note_id);
    ASSERT_TRUE(a->next_of("release_request").has_value());
    ASSERT_EQ(through_second.patch(target, {{"content", "<p>C</p>"}, {"origin", "page-c"}}).status,
              409);

    // Page A never answers the request; its socket or its whole instance goes.
    if (kill_instance) {
      ASSERT_EQ(::kill(first.pid(), SIGKILL), 0);
      ::waitpid(first.pid(), nullptr, 0);
    } else {
      a.reset();
    }
    // B may wait for the release grace: a killed instance sends nothing.
    EXPECT_TRUE(holder_becomes(b, "page-b", LiveHub::release_grace + 10s));
    EXPECT_EQ(through_second.patch(target, {{"content", "<p>C</p>"}, {"origin", "page-c"}}).status,
              409);
    EXPECT_EQ(through_second.patch(target, {{"content", "<p>B</p>"}, {"origin", "page-b"}}).status,
              200);
  }
}

// The database's connections end under the service (a restarted or failed-over server): a
// request on a lost connection is answered 503, never 500, and the service connects again by
// itself.
TEST_F(Instances, ALostDatabaseAnswers503UntilItIsBack) {
  ServiceProcess service({"--threads", "2"});
  Client client(service, sign_in(service, "lost@example.com"));
  std::string space_id = client.new_space()["id"];
  for (int i = 0; i < 3; ++i) client.new_note(space_id);  // every pooled connection in use once

  service.test_database().end_connections();
  std::vector<unsigned> statuses;
  do {
    statuses.push_back(client.get("/notes?space_id=" + space_id).status);
    ASSERT_TRUE(statuses.back() == 200 || statuses.back() == 503) << statuses.back();
  } while (statuses.back() != 200 && statuses.size() < 10);
  EXPECT_EQ(statuses.back(), 200u);
  EXPECT_EQ(client.get("/notes?space_id=" + space_id).json().size(), 3u);
}

}  // namespace
}  // namespace trovek::service::testing
