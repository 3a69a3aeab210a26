/*
 * Drives the relay end to end through a shell::Router, whose answers are collected by pumping a
 * FakeMainLoop. The relay's log lines are captured by a sink on the shared "relay" logger, and
 * tests wait on them to know when the relay thread has acted. Extension plays the browser
 * extension with a Beast WebSocket client, while other tests write raw bytes to a socket to reach
 * cases a well-behaved client cannot. WakeBrowserTest runs fake browsers from a scratch folder,
 * and RelayPeerUserTest needs root and an outside client program.
 */
#include "relay/relay.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "app/catalogue.hpp"
#include "log/log.hpp"
#include "support/fake_main_loop.hpp"

// Declared so posix_spawn can hand the test's own environment to the spawned process.
extern char** environ;

namespace trovek::relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;
using shell::Call;
using shell::Failure;
using shell::Json;
using shell::Outcome;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// The two origins settings() configures; the relay compares origins byte for byte, so near
// variants of these are expected to be refused.
constexpr const char* kOrigin = "chrome-extension://hmejeolbpfmfnallfocimlagnddmolfo";
constexpr const char* kSecondOrigin = "chrome-extension://ompegofpjlfkhbmbgncnkaipihccljpk";

tcp::endpoint loopback(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

// Binding port 0 makes the kernel choose a free port. The acceptor closes on return, so the port
// is only likely to stay free until the relay binds it.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, loopback(0));
  return probe.local_endpoint().port();
}

// The relay's log lines, each with its level.
class Lines : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Copies under the sink's mutex, because lines are appended on the relay's thread while the test
  // reads them.
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  // base_sink calls this with its mutex held. Each record becomes "level payload\n", which is the
  // form the tests search for, such as "warning [relay] ...".
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const auto level = spdlog::level::to_string_view(msg.level);
    text_.append(level.data(), level.size()).append(" ");
    text_.append(msg.payload.data(), msg.payload.size()).append("\n");
  }
  // Nothing to flush: text_ lives in memory.
  void flush_() override {}

 private:
  std::string text_;
};

// Each search restarts one character past the last match, so overlapping matches are counted as
// well.
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Plays the extension: a WebSocket client of the relay, sending an Origin. Every wait is bounded,
// so a relay that stays silent fails the test rather than hanging it.
class Extension {
 public:
  // The decorator adds the Origin header to the upgrade request. The handshake is tried only if
  // the TCP connect succeeded, so handshake_ holds the first error, if any.
  explicit Extension(std::uint16_t port, std::string origin = kOrigin) {
    ws_.set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& r) { r.set(http::field::origin, origin); }));
    // Capturing by reference is fine here because run() returns only after the operation has
    // finished or timed out.
    handshake_ = run([&](auto done) { socket().async_connect(loopback(port), done); });
    if (!handshake_) {
      handshake_ = run(
          [&](auto done) { ws_.async_handshake("127.0.0.1:" + std::to_string(port), "/", done); });
    }
  }

  const error_code& handshake_error() const { return handshake_; }

  // The next text message, or nothing when the connection ended (see ended()).
  std::optional<Json> read() {
    beast::flat_buffer buffer;
    // Any error, including the 10-second time-out in run(), counts as the end of the connection.
    ended_ = run([&](auto done) { ws_.async_read(buffer, done); });
    if (ended_) return std::nullopt;
    return Json::parse(beast::buffers_to_string(buffer.data()));
  }
  const error_code& ended() const { return ended_; }
  // Meaningful only after a close frame was received, that is when ended() is
  // websocket::error::closed.
  std::uint16_t close_code() const { return ws_.reason().code; }

  void send(const std::string& text) {
    // Sets the frame type for this and later writes until it is changed again.
    ws_.text(true);
    EXPECT_FALSE(run([&](auto done) { ws_.async_write(asio::buffer(text), done); }));
  }
  void send_binary(const std::string& bytes) {
    ws_.binary(true);
    EXPECT_FALSE(run([&](auto done) { ws_.async_write(asio::buffer(bytes), done); }));
  }
  // One text message in several frames.
  void send_fragments(const std::vector<std::string>& pieces) {
    // Only the last piece goes out with the FIN bit set, so the relay must join all pieces into
    // one message.
    ws_.text(true);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const bool last = i + 1 == pieces.size();
      EXPECT_FALSE(
          run([&](auto done) { ws_.async_write_some(last, asio::buffer(pieces[i]), done); }));
    }
  }
  void reply(std::uint64_t id, bool ok) { send(Json{{"requestId", id}, {"ok", ok}}.dump()); }
  void close() {
    // The result is ignored, since the relay may already be closing the connection.
    run([&](auto done) { ws_.async_close(websocket::close_code::normal, done); });
  }

 private:
  tcp::socket& socket() { return beast::get_lowest_layer(ws_).socket(); }

  template <typename Start>
  error_code run(Start start) {
    beast::get_lowest_layer(ws_).expires_after(10s);
    std::optional<error_code> result;
    start([&result](error_code ec, auto&&...) { result = ec; });
    // run() leaves the context stopped once it runs out of work, so it must be restarted before
    // each new operation.
    io_.restart();
    io_.run();
    // If the handler never ran, the wait is reported as a time-out rather than success.
    return result.value_or(asio::error::timed_out);
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_{io_};
  error_code handshake_;
  error_code ended_;
};

// An upgrade request as raw bytes, so tests can send anything right behind it.
std::string upgrade_request(const std::optional<std::string>& origin) {
  // A minimal RFC 6455 client upgrade. With no origin the Origin header is left out entirely,
  // which is the "no origin" case.
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
         (origin ? "Origin: " + *origin + "\r\n" : "") + "\r\n";
}

// An upgrade request and the relay's answer to it: status and body.
std::pair<unsigned, std::string> upgrade(std::uint16_t port, std::optional<std::string> origin) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(loopback(port));
  asio::write(socket, asio::buffer(upgrade_request(origin)));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> response;
  error_code ec;
  // A relay that closes without answering yields status 0 and the error text in place of a body.
  http::read_header(socket, buffer, response, ec);
  if (ec) return {0, ec.message()};
  // The body is read only for a refusal: after a 101 the connection carries WebSocket frames,
  // which the HTTP parser must not consume.
  if (response.get().result() != http::status::switching_protocols)
    http::read(socket, buffer, response, ec);
  return {response.get().result_int(), response.get().body()};
}

// A client's text frame of under 126 bytes, masked with a zero key.
std::string client_frame(const std::string& payload) {
  // 0x81 is FIN plus the text opcode. The second byte is the mask bit plus a 7-bit length, so
  // payloads of 126 bytes or more would need extended length bytes this helper does not write. For
  // example, "hello" gives 0x85.
  std::string frame = {'\x81', static_cast<char>(0x80 | payload.size()), 0, 0, 0, 0};
  return frame + payload;
}

// The payload of the relay's next text frame of under 126 bytes; `bytes` holds what was read
// from `socket` and not yet taken.
std::string server_text(tcp::socket& socket, std::string& bytes) {
  // Bytes already buffered, such as those read past the HTTP response, are used first; only the
  // shortfall is read from the socket.
  const auto take = [&](std::size_t n) {
    if (bytes.size() < n) {
      asio::read(socket, asio::dynamic_buffer(bytes), asio::transfer_exactly(n - bytes.size()));
    }
    std::string out = bytes.substr(0, n);
    bytes.erase(0, n);
    return out;
  };
  const std::string head = take(2);
  // An unfragmented text frame. Server frames are unmasked, so a second byte under 126 is the
  // payload length itself.
  EXPECT_EQ(head[0], '\x81');
  EXPECT_LT(head[1], 126);
  // Cast through unsigned char so the length byte is not taken as a negative char.
  return take(static_cast<unsigned char>(head[1]));
}

class RelayTest : public ::testing::Test {
 protected:
  RelayTest() {
    // The sink is pushed onto the shared "relay" logger, and the trace level lets debug lines
    // reach it.
    logger_->sinks().push_back(lines_);
    logger_->set_level(spdlog::level::trace);
  }
  ~RelayTest() override {
    // The router goes first so that whatever is torn down with it still has the sink while it
    // logs. pop_back relies on lines_ still being the last sink added.
    router_.reset();
    logger_->sinks().pop_back();
  }

  // One fresh port, so tests do not collide on fixed ports, and both test origins admitted.
  static Settings settings() {
    Settings s;
    s.ports = {free_port()};
    s.origins = {kOrigin, kSecondOrigin};
    // Tests that need a request to time out say so; the others are answered or fail.
    s.reply_timeout = 1h;
    return s;
  }

  // register_commands returns the starter. Calling it binds the port before returning, so a test
  // may connect as soon as start() returns. settings_ is kept so port() knows which port was
  // chosen.
  void start(Settings s = settings()) {
    settings_ = s;
    router_.emplace(catalogue(), pool_, loop_.poster());
    register_commands(*router_, settings_)();
  }
  std::uint16_t port() const { return settings_.ports.front(); }

  using Answer = std::shared_ptr<std::optional<Outcome>>;
  Answer send(const std::string& command, Json args = Json::object()) {
    auto answer = std::make_shared<std::optional<Outcome>>();
    router_->dispatch(Call{.command = command, .args = std::move(args), .window = "main"},
                      [answer](Outcome o) { *answer = std::move(o); });
    return answer;
  }
  // Failures become "failed: ..." strings, so a single EXPECT_EQ can compare either kind of result
  // against Json. "no answer" means pump_until gave up first.
  Json await(const Answer& answer) {
    loop_.pump_until([&] { return answer->has_value(); });
    if (!answer->has_value()) return "no answer";
    if (const auto* failure = std::get_if<Failure>(&**answer)) return "failed: " + failure->message;
    return std::get<Json>(**answer);
  }
  Json call(const std::string& command, Json args = Json::object()) {
    return await(send(command, std::move(args)));
  }
  void set_secret(Json secret) {
    // Setting the secret answers null on success.
    EXPECT_EQ(call("relay_set_secret", {{"secret", secret}}), Json());
  }
  // A zero time-out answers at once whether an extension is current now.
  Json connected_now() { return call("relay_wait_connected", {{"timeoutMs", 0}}); }
  Answer open_all(std::vector<std::string> urls) {
    return send("relay_open_all", {{"urls", urls}});
  }

  // An extension that was handed the hello with `secret`.
  std::unique_ptr<Extension> admitted(const std::string& secret = "s3cret") {
    // The first message after the handshake must be the hello carrying the current secret;
    // anything else fails the test.
    auto extension = std::make_unique<Extension>(port());
    EXPECT_FALSE(extension->handshake_error()) << extension->handshake_error().message();
    EXPECT_EQ(extension->read(), (Json{{"type", "trovek-hello"}, {"secret", secret}}));
    return extension;
  }

  // Log lines are written on the relay's thread; waits until one holding `piece` has come.
  bool logged(const std::string& piece) {
    // Checked again after pumping, because pump_until may return when its own limit is reached
    // without the line having come.
    loop_.pump_until([&] { return lines_->text().find(piece) != std::string::npos; });
    return lines_->text().find(piece) != std::string::npos;
  }
  std::string log() { return lines_->text(); }

  asio::thread_pool pool_{2};
  shell::test_support::FakeMainLoop loop_;
  std::optional<shell::Router> router_;
  Settings settings_;
  std::shared_ptr<spdlog::logger> logger_ = log::get("relay");
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

TEST_F(RelayTest, WithEveryPortTakenTheRelayIsAbsentAndEveryRequestAnswersFalse) {
  asio::io_context io;
  std::vector<tcp::acceptor> taken;
  Settings s = settings();
  s.ports.clear();
  // Three acceptors hold three kernel-chosen ports, so every port the relay tries is taken.
  for (int i = 0; i < 3; ++i) {
    taken.emplace_back(io, loopback(0));
    s.ports.push_back(taken.back().local_endpoint().port());
  }
  start(s);
  // Matched exactly, em dash included, and expected once, not once per port.
  const std::string warning = "warning [relay] none of [" + std::to_string(s.ports[0]) + ", " +
                              std::to_string(s.ports[1]) + ", " + std::to_string(s.ports[2]) +
                              "] could be bound — tab grouping will fall back";
  EXPECT_EQ(count(log(), warning), 1u) << log();
  for (const auto p : s.ports) {
    EXPECT_EQ(count(log(), "debug [relay] :" + std::to_string(p) + " unavailable ("), 1u) << log();
  }
  // Even with a 20 ms wait, an absent relay answers false rather than failing.
  EXPECT_EQ(call("relay_wait_connected", {{"timeoutMs", 20}}), false);
  EXPECT_EQ(await(open_all({"https://a.example/"})), false);
}

TEST_F(RelayTest, TheFirstFreePortInOrderIsUsed) {
  asio::io_context io;
  tcp::acceptor taken(io, loopback(0));
  Settings s = settings();
  s.ports = {taken.local_endpoint().port(), free_port()};
  start(s);
  // The taken first port must be skipped: exactly one "listening on" line, for the second port.
  EXPECT_TRUE(logged("info [relay] listening on 127.0.0.1:" + std::to_string(s.ports[1])));
  EXPECT_EQ(count(log(), "listening on"), 1u);
  set_secret("s3cret");
  // port() reads ports.front(), so it is pointed at the port actually bound before admitted()
  // connects.
  settings_.ports = {s.ports[1]};
  admitted();
}

TEST_F(RelayTest, OnlyTheTwoExtensionOriginsAreAdmitted) {
  start();
  set_secret("s3cret");
  struct Case {
    std::string what;
    std::optional<std::string> origin;
    std::string logged;  // as the warning prints it
  };
  // Each refusal is a 403 with the body "origin not allowed". The logged origin is quoted; a
  // missing origin, or one with a byte past ASCII, prints as empty quotes.
  const std::vector<Case> refused = {
      {"upper-case identifier", "chrome-extension://HMEJEOLBPFMFNALLFOCIMLAGNDDMOLFO",
       "\"chrome-extension://HMEJEOLBPFMFNALLFOCIMLAGNDDMOLFO\""},
      {"trailing slash", std::string(kOrigin) + "/", "\"" + std::string(kOrigin) + "/\""},
      {"a web page", "https://example.com", "\"https://example.com\""},
      {"no origin", std::nullopt, "\"\""},
      {"a byte past ASCII", std::string(kOrigin) + "\xff", "\"\""},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(upgrade(port(), c.origin), std::pair(403u, std::string("origin not allowed")))
        << c.what;
    EXPECT_TRUE(logged("warning [relay] refused a connection from origin " + c.logged)) << c.what;
  }
  // Refused upgrades never make an extension current.
  EXPECT_EQ(connected_now(), false);
  // Both configured identifiers get in.
  EXPECT_EQ(upgrade(port(), kOrigin).first, 101u);
  EXPECT_EQ(upgrade(port(), kSecondOrigin).first, 101u);
}

TEST_F(RelayTest, BeforeSignInAConnectionIsClosedWithoutAWordAndTheNextOneGetsTheSecret) {
  start();
  // The handshake itself succeeds; the relay then closes without sending anything, because it has
  // no secret to hand over.
  Extension early(port());
  ASSERT_FALSE(early.handshake_error()) << early.handshake_error().message();
  EXPECT_EQ(early.read(), std::nullopt);
  EXPECT_TRUE(early.ended());
  EXPECT_TRUE(logged("debug [relay] refusing a connection: no secret yet, app isn't signed in"));
  EXPECT_EQ(connected_now(), false);

  // The secret applies to connections made after it is set; the earlier one is not reopened.
  set_secret("after-sign-in");
  auto extension = admitted("after-sign-in");
  EXPECT_TRUE(logged("info [relay] extension connected"));
  EXPECT_EQ(connected_now(), true);
}

TEST_F(RelayTest, ClearingTheSecretKeepsAnAdmittedExtensionButAdmitsNoNewOne) {
  start();
  set_secret("first");
  auto extension = admitted("first");
  // A null secret clears it. The already admitted extension keeps getting requests, and its
  // replies still settle them.
  set_secret(nullptr);

  auto answer = open_all({"https://a.example/"});
  const auto request = extension->read();
  ASSERT_TRUE(request);
  extension->reply((*request)["requestId"], true);
  EXPECT_EQ(await(answer), true);

  // A later connection gets no hello and is closed, while the first stays current.
  Extension later(port());
  EXPECT_EQ(later.read(), std::nullopt);
  EXPECT_EQ(connected_now(), true) << "the first one is still current";
}

// Ids count up from 0 across requests of both kinds. Tabs and link are forwarded as given,
// non-ASCII URL included. A missing link goes out as null, and a caller's own requestId is
// replaced by the relay's, which is 3 in the fourth case.
TEST_F(RelayTest, RequestsCarryIdsFromZeroAndTheirArgumentsUntouched) {
  start();
  set_secret("s3cret");
  auto extension = admitted();

  const Json tabs = {{{"url", "https://a.example/"}, {"groupName", nullptr}},
                     {{"url", "https://b.example/ü"}, {"groupName", "Reading"}}};
  const Json link = {{"spaceId", "space-1"}, {"windowId", "window-1"}};
  struct Case {
    std::string command;
    Json args;
    Json sent;
  };
  const std::vector<Case> cases = {
      {"relay_open_all",
       {{"urls", {"https://a.example/", "https://b.example/"}}},
       {{"type", "open-all"},
        {"urls", {"https://a.example/", "https://b.example/"}},
        {"requestId", 0}}},
      {"relay_open_general",
       {{"tabs", tabs}, {"link", link}},
       {{"type", "open-general"}, {"tabs", tabs}, {"link", link}, {"requestId", 1}}},
      {"relay_open_general",
       {{"tabs", Json::array()}},
       {{"type", "open-general"}, {"tabs", Json::array()}, {"link", nullptr}, {"requestId", 2}}},
      {"relay_open_general",
       {{"tabs", tabs}, {"link", nullptr}, {"requestId", "the page's"}},
       {{"type", "open-general"}, {"tabs", tabs}, {"link", nullptr}, {"requestId", 3}}},
  };
  for (const Case& c : cases) {
    auto answer = send(c.command, c.args);
    EXPECT_EQ(extension->read(), c.sent) << c.command;
    extension->reply(c.sent["requestId"], true);
    EXPECT_EQ(await(answer), true) << c.command;
  }
}

TEST_F(RelayTest, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  start();
  set_secret("s3cret");
  auto extension = admitted();
  // The message names the argument, the command and the expected type.
  EXPECT_EQ(call("relay_open_all", {{"urls", {"a", 1}}}),
            "failed: invalid argument `urls` for command relay_open_all: expected an array of "
            "strings, got an array");
  // rfind with position 0 only checks that the text starts with "failed:".
  EXPECT_EQ(call("relay_open_general", {{"tabs", "x"}}).get<std::string>().rfind("failed:", 0), 0u);
  EXPECT_EQ(
      call("relay_wait_connected", {{"timeoutMs", -1}}).get<std::string>().rfind("failed:", 0), 0u);
  EXPECT_EQ(call("relay_set_secret", {{"secret", 5}}).get<std::string>().rfind("failed:", 0), 0u);
  // Nothing went out: the next request is the first.
  auto answer = open_all({"https://a.example/"});
  EXPECT_EQ((*extension->read())["requestId"], 0);
  extension->reply(0, false);
  EXPECT_EQ(await(answer), false);
}

TEST_F(RelayTest, OnlyTheBooleanTrueOfAReplyWithTheRequestsIdSucceeds) {
  start();
  set_secret("s3cret");
  auto extension = admitted();
  struct Case {
    std::string reply;
    bool answer;
  };
  // Each reply settles the request with the id it names.
  const std::vector<Case> settling = {
      {R"({"requestId":ID,"ok":true})", true},
      {R"({"requestId":ID,"ok":"true"})", false},
      {R"({"requestId":ID,"ok":1})", false},
      {R"({"requestId":ID})", false},
      {R"({"ok":true,"requestId":ID,"opened":3})", true},
  };
  for (const Case& c : settling) {
    auto answer = open_all({"https://a.example/"});
    const auto id = (*extension->read())["requestId"].get<std::uint64_t>();
    std::string text = c.reply;
    // The placeholder ID is replaced by the id the relay actually sent.
    text.replace(text.find("ID"), 2, std::to_string(id));
    extension->send(text);
    EXPECT_EQ(await(answer), c.answer) << c.reply;
  }

  // Anything else is ignored; the request is still open for its real reply afterwards.
  auto answer = open_all({"https://a.example/"});
  const auto id = (*extension->read())["requestId"].get<std::uint64_t>();
  const std::string n = std::to_string(id);
  // Ignored in turn: a string id, a negative id, a fractional id, an id no request has, no id, a
  // JSON array, text that is not JSON, and a truncated object. A binary frame is ignored even with
  // a valid reply in it.
  for (const std::string& ignored : std::vector<std::string>{
           R"({"requestId":")" + n + R"(","ok":true})", R"({"requestId":-1,"ok":true})",
           R"({"requestId":)" + n + R"(.5,"ok":true})", R"({"requestId":99,"ok":true})",
           std::string(R"({"ok":true})"), "[" + n + "]", std::string("not json"),
           std::string("{\"requestId\":") + n}) {
    extension->send(ignored);
  }
  extension->send_binary(R"({"requestId":)" + n + R"(,"ok":true})");
  EXPECT_FALSE(answer->has_value());
  extension->reply(id, true);
  EXPECT_EQ(await(answer), true);
}

TEST_F(RelayTest, ARequestWithoutAReplyTimesOutAndItsLateReplyIsDropped) {
  Settings s = settings();
  // Long enough for the second request's prompt reply, short enough to wait out for the first.
  s.reply_timeout = 500ms;
  start(s);
  set_secret("s3cret");
  auto extension = admitted();

  auto first = open_all({"https://a.example/"});
  EXPECT_EQ((*extension->read())["requestId"], 0);
  extension->send(R"({"requestId":"0","ok":true})");
  EXPECT_EQ(await(first), false);
  // Id 0 is no longer pending, so this reply must be dropped rather than settle the next request.
  extension->reply(0, true);  // after the time-out

  // The late reply settled nothing: the next request waits for its own.
  auto second = open_all({"https://b.example/"});
  EXPECT_EQ((*extension->read())["requestId"], 1);
  extension->reply(1, true);
  EXPECT_EQ(await(second), true);
}

TEST_F(RelayTest, TheNewestConnectionGetsRequestsAndAnOlderOneStillDeliversReplies) {
  start();
  set_secret("s3cret");
  auto older = admitted();
  auto newer = admitted();

  // Requests go only to the newest connection, but a reply from any admitted connection settles
  // the request it names.
  auto answer = open_all({"https://a.example/"});
  const auto request = newer->read();
  ASSERT_TRUE(request);
  older->reply((*request)["requestId"], true);
  EXPECT_EQ(await(answer), true);

  // The older one closing leaves the newer current.
  older->close();
  EXPECT_TRUE(logged("info [relay] extension disconnected"));
  EXPECT_EQ(connected_now(), true);
  newer->close();
  // Waits for both disconnects to be logged, so the check below sees the state after the newer one
  // has gone.
  loop_.pump_until([&] { return count(log(), "extension disconnected") == 2; });
  EXPECT_EQ(connected_now(), false);
  EXPECT_EQ(await(open_all({"https://a.example/"})), false);
}

TEST_F(RelayTest, WhenTheNewestClosesNoneIsCurrentThoughAnOlderIsOpen) {
  start();
  set_secret("s3cret");
  auto older = admitted();
  auto newer = admitted();
  // When the newest closes, current goes to none; the older one is not promoted back.
  newer->close();
  loop_.pump_until([&] { return count(log(), "extension disconnected") == 1; });
  EXPECT_EQ(connected_now(), false);
  EXPECT_EQ(await(open_all({"https://a.example/"})), false);
}

TEST_F(RelayTest, WaitConnectedAnswersWhenAnExtensionArrivesOrTheTimeIsUp) {
  start();
  set_secret("s3cret");
  EXPECT_EQ(connected_now(), false);
  EXPECT_EQ(call("relay_wait_connected", {{"timeoutMs", 20}}), false);

  // Waiting for up to an hour ends as the extension connects.
  auto waiting = send("relay_wait_connected", {{"timeoutMs", 3600000}});
  auto extension = admitted();
  EXPECT_EQ(await(waiting), true);
  EXPECT_EQ(connected_now(), true);
  // The longest time-out a page can send is taken without overflow.
  EXPECT_EQ(call("relay_wait_connected", {{"timeoutMs", INT64_MAX}}), true);
}

TEST_F(RelayTest, OversizedAndInvalidMessagesCloseOnlyTheirOwnConnection) {
  Settings s = settings();
  // 1024 bytes, so the 2048-byte message below goes over it.
  s.max_message = 1024;
  start(s);
  set_secret("s3cret");
  auto extension = admitted();

  struct Case {
    std::string what;
    std::string text;
    std::uint16_t code;
  };
  const std::vector<Case> cases = {
      {"a message over the limit", std::string(2048, 'x'), websocket::close_code::too_big},
      {"text that is not UTF-8", "{\"requestId\":0,\"ok\":true,\"x\":\"\xc3\x28\"}",
       websocket::close_code::bad_payload},
  };
  for (const Case& c : cases) {
    // Each bad message comes from its own fresh connection, which becomes the newest, so the first
    // extension can be shown to survive.
    auto other = std::make_unique<Extension>(port());
    // Each one first reads its hello.
    ASSERT_TRUE(other->read()) << c.what;
    other->send(c.text);
    EXPECT_EQ(other->read(), std::nullopt) << c.what;
    // The relay closes without reading the rest of an oversized message, so the kernel may
    // reset the connection before its close frame is read.
    if (other->ended() == websocket::error::closed) {
      EXPECT_EQ(other->close_code(), c.code) << c.what;
    } else {
      EXPECT_EQ(c.code, websocket::close_code::too_big)
          << c.what << ": " << other->ended().message();
    }
  }

  // A reply within the limit in several frames is one message; the first extension still works
  // (requests go to it again once the newer ones have gone).
  loop_.pump_until([&] { return count(log(), "extension disconnected") == 2; });
  auto fragmented = admitted();
  auto answer = open_all({"https://a.example/"});
  const auto id = (*fragmented->read())["requestId"].get<std::uint64_t>();
  fragmented->send_fragments({R"({"reque)", R"(stId":)" + std::to_string(id), R"(,"ok":true})"});
  EXPECT_EQ(await(answer), true);
  fragmented->close();
  loop_.pump_until([&] { return count(log(), "extension disconnected") == 3; });

  auto again = open_all({"https://b.example/"});
  // Only the newest is current; with it closed, the request answers false although the first
  // extension is still open.
  EXPECT_EQ(await(again), false) << "the first is open but no longer current";
  extension->send(R"({"requestId":0,"ok":true})");
  extension->close();
}

TEST_F(RelayTest, BytesThatAreNotAnUpgradeEndTheConnectionAndNothingElse) {
  start();
  set_secret("s3cret");
  auto extension = admitted();
  struct Case {
    std::string what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"a WebSocket frame before any handshake", std::string("\x81\x85\x00\x00\x00\x00hello", 11)},
      {"a plain GET", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a head past the limit", "GET / HTTP/1.1\r\nX: " + std::string(16 * 1024, 'a') + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(loopback(port()));
    asio::write(socket, asio::buffer(c.bytes));
    std::string answer;
    error_code ec;
    // Reads until the relay ends the connection; the error is ignored, since that end may be an
    // EOF or a reset.
    asio::read(socket, asio::dynamic_buffer(answer), ec);  // until the relay closes
    // Whatever the relay sends back, it must not be a 101.
    EXPECT_EQ(answer.find("101"), std::string::npos) << c.what << ": " << answer;
  }
  auto answer = open_all({"https://a.example/"});
  extension->reply((*extension->read())["requestId"], true);
  EXPECT_EQ(await(answer), true);
}

TEST_F(RelayTest, FramesSentBeforeAdmissionSettleNothing) {
  start();
  set_secret("s3cret");
  auto extension = admitted();
  auto answer = open_all({"https://a.example/"});
  ASSERT_EQ((*extension->read())["requestId"], 0);

  // An upgrade with a reply frame right behind it, sent before any answer, from a refused origin
  // and then (signed out) from the extension's own.
  const std::string frame = client_frame(R"({"requestId":0,"ok":true})");
  for (const char* origin : {"https://example.com", kOrigin}) {
    // The secret is cleared before the extension's own origin is tried, so the relay closes that
    // connection too, even though its origin is allowed.
    if (std::string(origin) == kOrigin) set_secret(nullptr);
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(loopback(port()));
    asio::write(socket, asio::buffer(upgrade_request(origin) + frame));
    std::string rest;
    error_code ec;
    asio::read(socket, asio::dynamic_buffer(rest), ec);
  }
  // Neither connection's frame may have settled request 0.
  EXPECT_FALSE(answer->has_value());
  extension->reply(0, false);
  EXPECT_EQ(await(answer), false);
}

TEST_F(RelayTest, BytesSentBeforeTheUpgradeIsAnsweredAreNoPartOfTheFirstMessage) {
  start();
  set_secret("s3cret");
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(loopback(port()));
  // The frame is sent before the 101 has been read. The relay must not take it as the first
  // message, so the pending request is settled only by the later reply.
  asio::write(socket, asio::buffer(upgrade_request(kOrigin) + client_frame("too early")));
  beast::flat_buffer buffer;
  http::response<http::empty_body> response;
  http::read(socket, buffer, response);
  ASSERT_EQ(response.result(), http::status::switching_protocols);
  // Bytes read past the HTTP response may already hold the start of the hello, so they are handed
  // to server_text.
  std::string bytes = beast::buffers_to_string(buffer.data());
  EXPECT_EQ(Json::parse(server_text(socket, bytes)),
            (Json{{"type", "trovek-hello"}, {"secret", "s3cret"}}));

  auto answer = open_all({"https://a.example/"});
  const auto id = Json::parse(server_text(socket, bytes))["requestId"].get<std::uint64_t>();
  asio::write(socket, asio::buffer(client_frame(Json{{"requestId", id}, {"ok", true}}.dump())));
  EXPECT_EQ(await(answer), true);
}

TEST_F(RelayTest, AFloodOfConnectionsIsCappedAndIdleOnesAreDropped) {
  Settings s = settings();
  // Two connections at once, so the admitted extension and one idle socket fill the cap.
  s.max_connections = 2;
  s.handshake_timeout = 200ms;
  start(s);
  set_secret("s3cret");
  auto extension = admitted();

  asio::io_context io;
  // Sends nothing, so it never finishes the handshake and is dropped after 200 ms.
  tcp::socket idle(io);
  idle.connect(loopback(port()));
  // A third is closed as it arrives, while the first two are open.
  tcp::socket over(io);
  over.connect(loopback(port()));
  char byte = 0;
  error_code ec;
  asio::read(over, asio::buffer(&byte, 1), ec);
  // An orderly close with no data: the third connection is refused on arrival.
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_TRUE(logged("refused a connection: 2 are open already"));

  // The idle one is dropped when its handshake time is up, which frees its place.
  asio::read(idle, asio::buffer(&byte, 1), ec);
  // Any error will do here, since the close may surface as an EOF or a reset.
  EXPECT_TRUE(ec);
  auto newer = admitted();

  auto answer = open_all({"https://a.example/"});
  newer->reply((*newer->read())["requestId"], true);
  EXPECT_EQ(await(answer), true);
}

TEST_F(RelayTest, AnExtensionThatStopsReadingIsDropped) {
  Settings s = settings();
  // 256 KiB, so the relay drops the extension after far fewer messages than the 8 MiB default.
  s.max_queued = 256 * 1024;
  start(s);
  set_secret("s3cret");
  auto extension = admitted();  // and never reads again

  // 64 URLs of just over 8 KiB each, so each request is over 512 KiB of JSON, twice max_queued.
  const std::vector<std::string> urls(64, "https://a.example/" + std::string(8 * 1024, 'x'));
  std::vector<Answer> answers;
  // The socket's buffers fill first; then the relay's own queue reaches its limit.
  for (int i = 0; i < 400 && connected_now() == true; ++i) answers.push_back(open_all(urls));
  EXPECT_EQ(connected_now(), false);
  EXPECT_TRUE(logged("warning [relay] dropped an extension that stopped reading"));
  // The request that found the extension gone must answer false.
  EXPECT_EQ(await(answers.back()), false);

  // The relay goes on: the extension connects again and is served.
  auto back = admitted();
  auto answer = open_all({"https://a.example/"});
  back->reply((*back->read())["requestId"], true);
  EXPECT_EQ(await(answer), true);
}

// A scratch folder with fake browsers: each writes the arguments it was started with.
class WakeBrowserTest : public RelayTest {
 protected:
  WakeBrowserTest() {
    // The pid and the test name keep folders apart across runs and across tests.
    dir_ = std::filesystem::temp_directory_path() /
           ("trovek-relay-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  ~WakeBrowserTest() override {
    // Kills and reaps the process run_process started, so none outlives the test.
    if (running_ > 0) {
      ::kill(running_, SIGKILL);
      ::waitpid(running_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

  // Process names of this test only: an earlier test's fake browser may still be exiting.
  // At most 15 characters, as pgrep sees them.
  std::string unique(const std::string& what) const {
    // The pid is cut to at most five digits to stay within pgrep's 15 characters. For example,
    // "fake-12345-7" is 12 characters.
    return what + "-" + std::to_string(::getpid() % 100000) + "-" + std::to_string(serial_);
  }

  // Returns a browser whose command is a shell script that writes the arguments it was started
  // with to "<name>.started".
  Browser fake(const std::string& name) {
    const auto path = dir_ / name;
    const std::string marker = (dir_ / (name + ".started")).string();
    // Written whole, then moved into place, so the test never reads half of it.
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" > '" << marker << ".part' && mv '" << marker
                        << ".part' '" << marker << "'\n";
    // owner_all includes execute, which the relay needs to start the script.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return {.process = name, .command = {path.string()}};
  }
  std::optional<std::string> started(const std::string& name) {
    const auto marker = dir_ / (name + ".started");
    // Waits for the fake browser to start, then returns the first line of its marker, which holds
    // its arguments.
    loop_.pump_until([&] { return std::filesystem::exists(marker); });
    if (!std::filesystem::exists(marker)) return std::nullopt;
    std::string line;
    std::getline(std::ifstream(marker), line);
    return line;
  }
  // A process named `name` that runs until the test ends.
  void run_process(const std::string& name) {
    const auto path = dir_ / name;
    // A copy of sleep under the given name, so the process has the name pgrep -x is asked for.
    std::filesystem::copy_file("/bin/sleep", path);
    const std::string p = path.string();
    char* argv[] = {const_cast<char*>(p.c_str()), const_cast<char*>("600"), nullptr};
    // running_ is set here, so the destructor knows which process to kill.
    ASSERT_EQ(::posix_spawn(&running_, argv[0], nullptr, nullptr, argv, environ), 0);
  }

  std::filesystem::path dir_;
  pid_t running_ = 0;
  static inline int tests_ = 0;
  // Each fixture instance takes the next serial from the static counter, which keeps names
  // distinct between tests in one run.
  const int serial_ = tests_++;
};

TEST_F(WakeBrowserTest, StartsTheFirstBrowserThatStartsInTheBackground) {
  Settings s = settings();
  // The first command does not exist, so it cannot start, and the second browser must be tried and
  // started.
  s.browsers = {{.process = unique("none"), .command = {(dir_ / "missing").string()}},
                fake(unique("fake"))};
  start(s);
  EXPECT_EQ(call("wake_browser"), true);
  // The relay's only added argument reaches the started browser.
  EXPECT_EQ(started(unique("fake")), "--no-startup-window");
}

TEST_F(WakeBrowserTest, ABrowserAlreadyRunningIsLeftAlone) {
  run_process(unique("run"));
  Settings s = settings();
  // The fake comes first but must not start: any listed browser already running makes the answer
  // false.
  s.browsers = {fake(unique("fake")), {.process = unique("run"), .command = {"true"}}};
  start(s);
  // pgrep sees the process once it has started.
  const std::string look = "pgrep -x " + unique("run") + " >/dev/null";
  // Waits until pgrep can see the spawned process, so the relay's check is not racing the spawn.
  loop_.pump_until([&] { return std::system(look.c_str()) == 0; });
  EXPECT_EQ(call("wake_browser"), false);
  EXPECT_FALSE(std::filesystem::exists(dir_ / (unique("fake") + ".started")));
}

TEST_F(WakeBrowserTest, NoBrowserThatCanBeStartedAnswersFalse) {
  Settings s = settings();
  s.browsers = {{.process = unique("none"), .command = {(dir_ / "missing").string()}}};
  start(s);
  EXPECT_EQ(call("wake_browser"), false);
}

// Run inside a network namespace of its own (tools/private-network) as root, so that another
// user can connect to the relay.
class RelayPeerUserTest : public RelayTest {};

TEST_F(RelayPeerUserTest, AnotherUsersProgramIsRefusedLikeAWrongOrigin) {
  const char* client = std::getenv("TROVEK_RELAY_TEST_CLIENT");
  // Skipped unless run as root, with setpriv installed and the client program named in
  // TROVEK_RELAY_TEST_CLIENT.
  if (client == nullptr || ::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0) {
    GTEST_SKIP() << "needs root, setpriv and TROVEK_RELAY_TEST_CLIENT";
  }
  start();
  set_secret("s3cret");
  // Runs the client under the given command prefix, with its output sent to a temporary file, and
  // returns the first line it printed, which is the HTTP status of its upgrade.
  const auto status = [&](const std::string& as_user) {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("trovek-relay-peer-" + std::to_string(::getpid())))
                                .string();
    const std::string command =
        as_user + " " + client + " " + std::to_string(port()) + " " + kOrigin + " > " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string line;
    std::getline(std::ifstream(out), line);
    std::filesystem::remove(out);
    return line;
  };
  // A program under a different user and group id is refused with 403, even with the allowed
  // origin.
  EXPECT_EQ(status("setpriv --reuid=65534 --regid=65534 --clear-groups"), "403");
  EXPECT_TRUE(logged("warning [relay] refused a connection from another user's program"));
  EXPECT_EQ(connected_now(), false);
  // With no prefix, the client runs as the test's own user and is admitted.
  EXPECT_EQ(status(""), "101");
  EXPECT_TRUE(logged("info [relay] extension connected"));
}

}  // namespace
}  // namespace trovek::relay
