#include "live/live_hub.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <functional>

namespace trovek::service {
namespace {

using nlohmann::json;

// A page that keeps what it is sent.
class RecordingPeer : public LivePeer {
 public:
  using LivePeer::LivePeer;
  void send(std::shared_ptr<const std::string> text) override {
    received.push_back(json::parse(*text));
  }
  std::vector<json> received;
};

const std::string account = "account-1";
const std::string note = "6f1c1a52-3b9e-4f8a-9c2d-0a1b2c3d4e5f";

json stored_note(std::int64_t revision, const std::string& content) {
  return {{"id", note},
          {"space_id", "space-1"},
          {"title", "Plan"},
          {"content", content},
          {"updated_at", "2025-03-01T09:00:00.000Z"},
          {"revision", revision}};
}

// The hub reads a subscribed note through `reader`; the test acts while that read is in
// progress, as another request committing at that moment would.
class LiveHubSubscribe : public ::testing::Test {
 protected:
  boost::asio::io_context io;
  std::function<void()> while_reading = [] {};
  LiveHub hub{io,
              [this](const std::string&, const std::string&) {
                while_reading();
                return std::optional<json>(stored_note(5, "old"));
              },
              "0.3.7"};
  std::shared_ptr<RecordingPeer> page =
      std::make_shared<RecordingPeer>(LivePeer::Identity{account, "page-a"});

  void SetUp() override { hub.join(page); }

  // The types of what the page was sent after `latest` (account events such as `note` go out
  // at once), with the revision of each `content`.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (std::size_t i = 1; i < page->received.size(); ++i) {
      const json& m = page->received[i];
      std::string type = m["type"];
      if (type == "content") type += " " + std::to_string(m["revision"].get<std::int64_t>());
      out.push_back(type);
    }
    return out;
  }
};

TEST_F(LiveHubSubscribe, WhatHappensDuringTheReadArrivesAfterTheTextRead) {
  struct Case {
    const char* name;
    std::vector<json> meanwhile;  // events committed while the note is being read
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {"content 5", "token"}},
      {"a newer text from another page",
       {{{"type", "note"},
         {"event", "updated"},
         {"id", note},
         {"space_id", "space-1"},
         {"origin", "page-b"},
         {"fields", {{"content", "new"}, {"revision", 6}}}}},
       {"note", "content 5", "content 6", "token"}},
      {"the note deleted",
       {{{"type", "note"}, {"event", "deleted"}, {"id", note}, {"origin", "page-b"}}},
       {"note", "gone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page->received.resize(1);
    while_reading = [&] { hub.publish(account, c.meanwhile); };
    hub.received(page, {{"type", "sub"}, {"note", note}, {"rev", 4}});
    EXPECT_EQ(sent(), c.expected);
    hub.received(page, {{"type", "unsub"}, {"note", note}});
  }
}

TEST_F(LiveHubSubscribe, OnlyTextThatIsAJsonObjectIsAMessage) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {R"({"type":"sub","note":"6f1c1a52-3b9e-4f8a-9c2d-0a1b2c3d4e5f","rev":4})",
       {"content 5", "token"}},
      {R"({"type":"sub","note":"6f1c1a52-3b9e-4f8a-9c2d-0a1b2c3d4e5f")", {}},
      {R"([{"type":"sub","note":"6f1c1a52-3b9e-4f8a-9c2d-0a1b2c3d4e5f"}])", {}},
      {R"("sub")", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    page->received.resize(1);
    hub.received_text(page, c.text);
    EXPECT_EQ(sent(), c.expected);
    hub.received(page, {{"type", "unsub"}, {"note", note}});
  }
}

}  // namespace
}  // namespace trovek::service
