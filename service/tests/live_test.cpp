/*
 * Exercises the service's live socket against a running service process. A `LiveClient`
 * authenticates with a session's access token and a page origin and is greeted with `latest`
 * before anything else. After that it receives account events, note subscriptions, text pushes and
 * lease tokens. Changes are made over HTTP through `Client`, and each test reads the socket with
 * `next`, `next_of` or `quiet` to check what arrived and in what order. The fixture starts one
 * service, signs in one account and creates a Space that the cases share.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "auth/jwt.hpp"
#include "live/live_hub.hpp"
#include "support/accounts.hpp"
#include "support/live_client.hpp"
#include "util/crypto.hpp"
#include "util/time.hpp"

namespace trovek::service::testing {
namespace {

class Live : public ::testing::Test {
 protected:
  // Sets the version the greeting reports, which the first test compares against.
  ServiceProcess service{{"--latest-version", "0.3.9"}};
  Client alice{service, sign_in(service, "alice@example.com")};
  // Members initialise in declaration order, so `alice` is signed in before this Space is made
  // through it.
  std::string space_id = alice.new_space()["id"];

  // A page of Alice's, past its `latest` greeting.
  std::unique_ptr<LiveClient> page(const std::string& origin, const Client& who) {
    // The origin given here is what `origin` fields and lease holders are later compared against.
    auto client = std::make_unique<LiveClient>(
        service.port(), LiveClient::Options{who.session().access_token, origin});
    // Consuming the greeting here lets tests start at the first real event; a missing greeting is
    // recorded as a failure but the client is still returned.
    auto latest = client->next();
    EXPECT_TRUE(latest.has_value() && (*latest)["type"] == "latest");
    return client;
  }
  std::unique_ptr<LiveClient> page(const std::string& origin) { return page(origin, alice); }

  std::string new_note(const json& fields = json::object()) {
    return alice.new_note(space_id, fields)["id"];
  }
};

TEST_F(Live, GreetsWithTheLatestVersionAndTheBearerSubprotocol) {
  LiveClient client(service.port(), {alice.session().access_token, "page-a"});
  // The service must select the `trovek.bearer` subprotocol in the handshake.
  EXPECT_EQ(client.subprotocol(), "trovek.bearer");
  auto latest = client.next();
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(*latest, (json{{"type", "latest"}, {"version", "0.3.9"}}));
}

TEST_F(Live, ChangesReachEverySocketOfTheAccountWithTheirOrigin) {
  Client bob(service, sign_in(service, "bob@example.com"));
  auto writer = page("page-a");
  auto reader = page("page-b");
  // A socket of a second account, used to show that events stay within their account.
  auto stranger = page("page-c", bob);
  std::string note_id = new_note();
  // Gives the annotation and document-delete cases a document in this Space.
  json document = seed_document(service, alice.session().user_id, space_id, "a.pdf");
  std::string document_id = document["id"];
  // Both sockets first get the `note` event from `new_note`; draining it keeps it from being taken
  // for the first case's event.
  ASSERT_TRUE(reader->next_of("note")) << "the note made while setting up";
  ASSERT_TRUE(writer->next_of("note"));

  struct Case {
    const char* name;
    std::function<void()> change;
    const char* type;
  };
  // Each case makes one change tagged `page-a` and names the event type that both pages of the
  // account must receive. Deleting the Space comes last because it removes what the earlier cases
  // use, and it is reported as `gone`.
  const std::vector<Case> cases = {
      {"a Space changed",
       [&] {
         alice.patch("/spaces/" + space_id, {{"name", "Renamed"}, {"origin", "page-a"}});
       },
       "space"},
      {"a note made",
       [&] {
         alice.post("/notes", {{"id", new_uuid()}, {"space_id", space_id}, {"origin", "page-a"}});
       },
       "note"},
      {"a note's text changed",
       [&] {
         alice.patch("/notes/" + note_id, {{"content", "<p>new</p>"}, {"origin", "page-a"}});
       },
       "note"},
      {"a folder made",
       [&] {
         alice.post("/spaces/" + space_id + "/folders",
                    {{"id", new_uuid()}, {"name", "F"}, {"origin", "page-a"}});
       },
       "folder"},
      {"an annotation made",
       [&] {
         alice.post("/annotations",
                    {{"id", new_uuid()}, {"document_id", document_id}, {"origin", "page-a"}});
       },
       "annotation"},
      {"a document deleted", [&] { alice.del("/documents/" + document_id + "?origin=page-a"); },
       "document"},
      {"a calendar event made",
       [&] {
         alice.post("/calendar/items", {{"title", "Standup"},
                                        {"date", "2025-03-10"},
                                        {"start", "09:00"},
                                        {"end", "09:15"},
                                        {"all_day", false},
                                        {"rrule", "none"},
                                        {"alerts", json::array()},
                                        {"tz", "Europe/Berlin"},
                                        {"origin", "page-a"}});
       },
       "calendar"},
      {"a Space deleted", [&] { alice.del("/spaces/" + space_id + "?origin=page-a"); }, "gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    // The writer hears its own change too, tagged with its own origin, which is how a page can
    // tell its echoes apart.
    for (LiveClient* socket : {writer.get(), reader.get()}) {
      auto event = socket->next_of(c.type);
      ASSERT_TRUE(event.has_value()) << socket->origin();
      EXPECT_EQ((*event)["origin"], "page-a");
    }
  }
  EXPECT_TRUE(stranger->quiet()) << "another account hears nothing";
}

TEST_F(Live, ARefusedTokenClosesWith4401) {
  std::string user = alice.session().user_id;
  // One token expired ten seconds ago, one is signed with a foreign 32-byte key, one is the
  // service's anon key instead of a user's token, and one is empty.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"expired", token_ending_at(service, alice.session(), now_ms() / 1000 - 10)},
      {"signed with another key",
       sign_jwt({{"sub", user}, {"role", "authenticated"}}, std::string(32, 'k'))},
      {"the anon key", service.anon_key()},
      {"no token at all", ""},
  };
  for (const auto& [name, token] : cases) {
    SCOPED_TRACE(name);
    LiveClient client(service.port(), {token, "page-a"});
    EXPECT_EQ(client.close_code(), 4401);
  }

  // Signed with the service's own key, but with claims of the wrong types: refused like any
  // bad token, over HTTP and on the live socket, and the service goes on.
  auto with = [&](const char* member, json value) {
    // Starts from the session's real claims, re-signed with the service's own key, so only the one
    // replaced member makes the token wrong.
    json claims = access_claims(service, alice.session());
    claims[member] = std::move(value);
    return sign_jwt(claims, data_secret(service, "signing-key"));
  };
  const std::vector<std::pair<const char*, std::string>> mistyped = {
      {"a number as role", with("role", 5)},
      {"an object as email", with("email", json{{"a", 1}})},
      {"a number as subject", with("sub", 9)},
      {"text as expiry", with("exp", "later")},
  };
  for (const auto& [name, token] : mistyped) {
    SCOPED_TRACE(name);
    // The same token must fail over HTTP with 401 as well as on the socket.
    Client client(service, Session{token, "", alice.session().user_id});
    EXPECT_EQ(client.get("/spaces").status, 401);
    LiveClient live(service.port(), {token, "page-a"});
    EXPECT_EQ(live.close_code(), 4401);
  }
  // After all the bad tokens, a good one is still served.
  EXPECT_EQ(alice.get("/spaces").status, 200);

  // A token that ends while the socket is open closes it then.
  LiveClient ending(service.port(),
                    {token_ending_at(service, alice.session(), now_ms() / 1000 + 2), "p"});
  // The token is valid for two more seconds, so it is accepted and greeted.
  EXPECT_EQ(ending.next()->at("type"), "latest");
  // Six seconds covers the remaining two-second lifetime; the socket must then close with 4401
  // without the client sending anything.
  EXPECT_EQ(ending.close_code(6s), 4401);
}

TEST_F(Live, SubscribingSendsTheTextOnlyWhenTheServiceHasANewerRevision) {
  // The note starts at revision 1, and the PATCH below brings it to revision 2 with the text
  // `<p>two</p>`.
  std::string note_id = new_note({{"title", "T"}, {"content", "<p>one</p>"}});
  ASSERT_EQ(alice.patch("/notes/" + note_id, {{"content", "<p>two</p>"}}).status, 200);
  struct Case {
    const char* name;
    json extra;
    bool content;
  };
  // `rev` is the revision the page already holds. Below 2 or absent, a `content` message comes
  // first; equal to 2, only the token comes.
  const std::vector<Case> cases = {
      {"older revision", {{"rev", 1}}, true},
      {"current revision", {{"rev", 2}}, false},
      {"no revision known", json::object(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh socket per case, so no subscription carries over.
    auto socket = page("page-a");
    socket->send_note("sub", note_id, c.extra);
    auto first = socket->next();
    ASSERT_TRUE(first.has_value());
    if (c.content) {
      EXPECT_EQ((*first)["type"], "content");
      EXPECT_EQ((*first)["note"], note_id);
      EXPECT_EQ((*first)["title"], "T");
      EXPECT_EQ((*first)["content"], "<p>two</p>");
      EXPECT_EQ((*first)["revision"], 2);
      EXPECT_TRUE((*first)["updated_at"].is_string());
      first = socket->next();
      ASSERT_TRUE(first.has_value());
    }
    // No one has claimed the lease yet, so `holder` is null.
    EXPECT_EQ(*first, (json{{"type", "token"}, {"note", note_id}, {"holder", nullptr}}));
  }
}

TEST_F(Live, ASocketFollowsABoundedNumberOfNotes) {
  auto socket = page("page-a");
  std::vector<std::string> notes;
  // One id more than the bound. The notes need not exist, because a subscription to an unknown id
  // is still answered with a token.
  for (std::size_t i = 0; i <= LiveHub::most_followed_notes; ++i) notes.push_back(new_uuid());
  for (const auto& note : notes) socket->send_note("sub", note);
  std::set<std::string> followed;
  while (auto token = socket->next_of("token", 2s)) followed.insert((*token)["note"]);
  // Tokens are read until none arrives for two seconds; exactly the bound must have been answered.
  EXPECT_EQ(followed.size(), LiveHub::most_followed_notes);
  EXPECT_EQ(followed.count(notes.back()), 0u) << "the one past the bound is ignored";

  // Subscribing again to a note already followed is answered even at the bound.
  socket->send_note("sub", notes.front());
  EXPECT_EQ(socket->next_of("token")->at("note"), notes.front()) << "a followed one again";
  socket->send_note("unsub", notes.front());
  // One unsubscribe frees a slot, so the note refused earlier is now taken.
  socket->send_note("sub", notes.back());
  EXPECT_EQ(socket->next_of("token")->at("note"), notes.back()) << "room once one is left";
}

TEST_F(Live, TheLeaseChangesHandsAndOnlyItsHolderChangesTheText) {
  std::string note_id = new_note();
  std::string target = "/notes/" + note_id;
  auto a = page("page-a");
  auto b = page("page-b");
  for (auto* socket : {a.get(), b.get()}) {
    // Revision 1 matches the new note, so only a token arrives.
    socket->send_note("sub", note_id, {{"rev", 1}});
    EXPECT_EQ(socket->next_of("token")->at("holder"), nullptr);
  }
  auto holder_seen_by_both = [&](const json& holder) {
    for (auto* socket : {a.get(), b.get()}) {
      auto token = socket->next_of("token");
      ASSERT_TRUE(token.has_value()) << socket->origin();
      EXPECT_EQ((*token)["note"], note_id);
      EXPECT_EQ((*token)["holder"], holder) << socket->origin();
    }
  };

  // A claim on a free lease is granted at once and announced to every subscriber.
  a->send_note("claim", note_id);
  holder_seen_by_both("page-a");

  // B wants it: A is asked to let go, and B's text waits meanwhile.
  b->send_note("claim", note_id);
  // A's very next message must be the release request.
  auto request = a->next();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(*request, (json{{"type", "release_request"}, {"note", note_id}}));
  HttpResponse refused = alice.patch(target, {{"content", "<p>from B</p>"}, {"origin", "page-b"}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.json()["detail"], "Note is being edited elsewhere");
  // A text change with no origin is refused too.
  EXPECT_EQ(alice.patch(target, {{"content", "<p>no origin</p>"}}).status, 409);
  EXPECT_EQ(alice.patch(target, {{"page_count", 3}, {"origin", "page-b"}}).status, 200)
      << "the lease guards the text only";

  // A saves its last words and lets go: the lease passes to B.
  ASSERT_EQ(alice.patch(target, {{"content", "<p>from A</p>"}, {"origin", "page-a"}}).status, 200);
  // A's write is pushed to B. It is at revision 2 because the earlier `page_count` change did not
  // raise the revision.
  auto pushed = b->next_of("content");
  ASSERT_TRUE(pushed.has_value());
  EXPECT_EQ((*pushed)["content"], "<p>from A</p>");
  EXPECT_EQ((*pushed)["revision"], 2);
  // Releasing hands the lease to the waiting claimant.
  a->send_note("release", note_id);
  holder_seen_by_both("page-b");

  ASSERT_EQ(alice.patch(target, {{"content", "<p>from B</p>"}, {"origin", "page-b"}}).status, 200);
  EXPECT_EQ(a->next_of("content")->at("content"), "<p>from B</p>");
  // A no longer holds the lease, so its text is refused.
  EXPECT_EQ(alice.patch(target, {{"content", "<p>A again</p>"}, {"origin", "page-a"}}).status, 409);
  EXPECT_TRUE(b->next_of("note")) << "the change itself, as to every page";
  EXPECT_TRUE(b->quiet()) << "the writer is not sent its own text";

  // The holder's socket closes: nobody holds the lease, and anyone may write.
  b.reset();
  // Dropping B's client closes its socket, which frees the lease; A is told the holder is now
  // null.
  auto token = a->next_of("token");
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ((*token)["holder"], nullptr);
  EXPECT_EQ(alice.patch(target, {{"content", "<p>A again</p>"}, {"origin", "page-a"}}).status, 200);
}

TEST_F(Live, SubscribersLearnWhenTheirNoteIsGone) {
  std::string deleted = new_note();
  std::string in_space = new_note();
  auto socket = page("page-a");
  for (const auto& id : {deleted, in_space}) {
    socket->send_note("sub", id, {{"rev", 1}});
    ASSERT_TRUE(socket->next_of("token"));
  }
  // Deletion reaches subscribers with `gone` and the note id, whatever page made it.
  ASSERT_EQ(alice.del("/notes/" + deleted + "?origin=page-b").status, 204);
  EXPECT_EQ(socket->next_of("gone")->at("note"), deleted);
  ASSERT_EQ(alice.del("/spaces/" + space_id).status, 204);
  auto gone = socket->next_of("gone");
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ((*gone)["space"], space_id) << "first the Space";
  gone = socket->next_of("gone");
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ((*gone)["note"], in_space) << "then its subscribed note";
}

// Shows that one page falling behind is closed with 1008 while a page that keeps up stays open.
TEST(LiveQueue, ASocketThatDoesNotKeepUpIsClosedOthersGoOn) {
  // Shrinks the per-socket outgoing queue to 256K, so a reader that never drains fills it quickly.
  ServiceProcess service({"--live-queue", "256K"});
  Client client(service, sign_in(service, "slow@example.com"));
  std::string space_id = client.new_space()["id"];
  std::string note_id = client.new_note(space_id)["id"];
  LiveClient slow(service.port(), {client.session().access_token, "slow", 4096});
  LiveClient fast(service.port(), {client.session().access_token, "fast"});
  // The slow socket's greeting is left unread, queued with everything after it.
  ASSERT_TRUE(fast.next_of("latest"));

  // Far more than socket buffers and the queue hold, while the slow page reads nothing.
  const int changes = 200;
  // Two hundred changes of about 40 KiB each come to roughly 8 MB of text.
  for (int i = 0; i < changes; ++i) {
    std::string text = "<p>" + std::to_string(i) + std::string(40 * 1024, 'x') + "</p>";
    ASSERT_EQ(client.patch("/notes/" + note_id, {{"content", text}}).status, 200);
    // The fast page reads each change before the next one is made, so it never falls behind.
    ASSERT_TRUE(fast.next_of("note")) << "change " << i;
  }
  int reached = 0;
  while (auto message = slow.next(2s)) reached += (*message)["type"] == "note" ? 1 : 0;
  EXPECT_LT(reached, changes);
  // 1008 is the WebSocket close code for a policy violation.
  EXPECT_EQ(slow.close_code(1s), 1008);
  EXPECT_FALSE(fast.close_code(100ms).has_value()) << "the page that kept up stays";
}

}  // namespace
}  // namespace trovek::service::testing
