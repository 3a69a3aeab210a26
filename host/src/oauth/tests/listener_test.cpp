/*
 * Tests the oauth_listen and oauth_cancel commands end to end over real loopback sockets. Each
 * test picks a free port and dispatches a listen through a Router whose replies run inline on the
 * listener's thread. It then plays the browser with Beast HTTP requests and waits on a shared
 * future for the command's Outcome, capped at 15 seconds. The helpers retry connecting because the
 * listener binds on its worker thread. port_free checks afterwards that the port was released.
 * ShortWaitTest overrides timing() to shrink the wait for the redirect.
 */
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <thread>

#include "app/catalogue.hpp"
#include "oauth/oauth.hpp"

namespace trovek::oauth {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using shell::Call;
using shell::Failure;
using shell::Json;
using shell::Outcome;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

const tcp::endpoint loopback(std::uint16_t port) {
  return {asio::ip::address_v4::loopback(), port};
}

// Binding port 0 lets the system choose an unused port. The acceptor closes when it goes out of
// scope, leaving the number for the listener.
std::uint16_t free_port() {
  asio::io_context io;
  tcp::acceptor probe(io, loopback(0));
  return probe.local_endpoint().port();
}

// Later steps still run after a failure and fail in turn on an acceptor that is not open, so the
// bind's result decides the answer. reuse_address lets the bind succeed past connections lingering
// in TIME_WAIT, so true means that no listener holds the port.
bool port_free(std::uint16_t port) {
  asio::io_context io;
  tcp::acceptor probe(io);
  boost::system::error_code ec;
  probe.open(tcp::v4(), ec);
  probe.set_option(tcp::acceptor::reuse_address(true), ec);
  probe.bind(loopback(port), ec);
  return !ec;
}

// Connects to the listener, waiting while it is still binding.
tcp::socket connect(asio::io_context& io, std::uint16_t port) {
  // The listener gets five seconds to start accepting, with a retry every 20 ms. After that the
  // last connect error is thrown.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (true) {
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(loopback(port), ec);
    if (!ec) return socket;
    if (std::chrono::steady_clock::now() > until) throw boost::system::system_error(ec);
    std::this_thread::sleep_for(20ms);
  }
}

struct Response {
  unsigned status = 0;
  std::string content_type;
  std::string connection;
  std::string body;
};

// Plays the browser: one GET, the whole answer.
Response get(std::uint16_t port, const std::string& target) {
  asio::io_context io;
  tcp::socket socket = connect(io, port);
  // 11 is HTTP/1.1 in Beast's version numbering.
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, "localhost:" + std::to_string(port));
  request.set(http::field::user_agent, "Mozilla/5.0 (X11; Linux x86_64)");
  request.set(http::field::accept, "text/html");
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  // Reads one full response, status, headers and body, which the tests then inspect field by
  // field.
  http::read(socket, buffer, response);
  return {response.result_int(), std::string(response[http::field::content_type]),
          std::string(response[http::field::connection]), response.body()};
}

// Returns empty when either tag is missing. 7 is the length of "<title>".
std::string title(const Response& r) {
  const auto start = r.body.find("<title>");
  const auto end = r.body.find("</title>");
  if (start == std::string::npos || end == std::string::npos) return "";
  return r.body.substr(start + 7, end - start - 7);
}

using Pending = std::shared_future<Outcome>;

class ListenerTest : public ::testing::Test {
 protected:
  // Answers are delivered on the listener's thread; the test waits for them.
  ListenerTest() : router(catalogue(), pool, [](std::function<void()> fn) { fn(); }) {}

  // Registration runs here rather than in the constructor so that a subclass's timing() override
  // is the one called.
  void SetUp() override { register_commands(router, timing()); }
  virtual Timing timing() const { return {}; }

  Pending dispatch(Call call) {
    call.window = "main";
    // The promise is held by a shared pointer because the router keeps the reply callback, which
    // can run after dispatch returns. The future is shared so that both await and answered_within
    // can read it.
    auto promise = std::make_shared<std::promise<Outcome>>();
    router.dispatch(call, [promise](Outcome o) { promise->set_value(std::move(o)); });
    return promise->get_future().share();
  }
  Pending listen(std::uint16_t port, const std::string& theme = "midnight") {
    return dispatch(Call{.command = "oauth_listen", .args = {{"port", port}, {"theme", theme}}});
  }
  // The cancel's own reply is dropped; tests observe cancellation through the listen's outcome.
  void cancel() { dispatch(Call{.command = "oauth_cancel"}); }

  // A listener that never answers fails the test instead of hanging it.
  static Outcome await(const Pending& out) {
    if (out.wait_for(15s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return Failure{"no answer"};
    }
    return out.get();
  }
  static bool answered_within(const Pending& out, std::chrono::milliseconds time) {
    return out.wait_for(time) == std::future_status::ready;
  }
  static std::string error(const Outcome& o) {
    return std::holds_alternative<Failure>(o) ? std::get<Failure>(o).message : "";
  }
  static Json value(const Outcome& o) {
    // Any failure turns into the string "not a value", so it compares unequal to every code the
    // tests expect.
    return std::holds_alternative<Json>(o) ? std::get<Json>(o) : Json("not a value");
  }

  // Waits until the listener accepts connections (a connection that sends nothing is harmless).
  static void wait_until_listening(std::uint16_t port) {
    asio::io_context io;
    connect(io, port);
  }

  // The router is declared after the pool, so it is destroyed first, while the pool's threads
  // still exist.
  asio::thread_pool pool{2};
  shell::Router router;
};

TEST_F(ListenerTest, AnswersOtherRequestsWithTheWaitingPageUntilTheCodeComes) {
  const std::uint16_t port = free_port();
  const Pending out = listen(port);

  // A favicon request carries neither code nor error. The listener answers it with the waiting
  // page and keeps listening.
  const Response favicon = get(port, "/favicon.ico");
  EXPECT_EQ(favicon.status, 200u);
  EXPECT_EQ(favicon.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(favicon.connection, "close");
  EXPECT_EQ(title(favicon), "Signing in");
  EXPECT_NE(favicon.body.find("<h1>Waiting for sign-in…</h1>"), std::string::npos);

  // A piece without "=" before the code hides the code.
  EXPECT_EQ(title(get(port, "/?flag&code=hidden")), "Signing in");
  // 150 ms without an outcome is taken to show that neither stray request ended the listener.
  EXPECT_FALSE(answered_within(out, 150ms)) << "the listener ended early";

  // "%2B" decodes to "+" and "+" to a space, so the code arrives as "a+b c"; state is ignored.
  const Response redirect = get(port, "/?code=a%2Bb+c&state=xyz");
  EXPECT_EQ(redirect.status, 200u);
  EXPECT_EQ(title(redirect), "Signed in");
  EXPECT_NE(redirect.body.find("<h1>Signed in to Trovek</h1>"), std::string::npos);
  EXPECT_EQ(value(await(out)), Json("a+b c"));
  // The port is already released by the time the outcome is delivered.
  EXPECT_TRUE(port_free(port));
}

TEST_F(ListenerTest, ProviderErrorEndsTheSignInWithItsValue) {
  const std::uint16_t port = free_port();
  const Pending out = listen(port, "royal");

  const Response r = get(port, "/?state=x&error=access_denied");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(title(r), "Sign-in failed");
  EXPECT_NE(r.body.find("<p class=foot>You can close this tab.</p>"), std::string::npos);
  // Royal's ground colour shows that the theme argument reached the page.
  EXPECT_NE(r.body.find("--ground:#F8F4EA"), std::string::npos);
  EXPECT_EQ(error(await(out)), "access_denied");
  EXPECT_TRUE(port_free(port));
}

TEST_F(ListenerTest, ConnectionThatSendsNothingDoesNotHoldUpTheRedirect) {
  // Browsers open spare connections ahead of time.
  const std::uint16_t port = free_port();
  const Pending out = listen(port);
  asio::io_context io;
  // The idle socket stays open and sends nothing. The redirect on a second connection must still
  // be served.
  tcp::socket idle = connect(io, port);

  EXPECT_EQ(title(get(port, "/?code=abc")), "Signed in");
  EXPECT_EQ(value(await(out)), Json("abc"));

  // The spare connection is closed with the listener.
  char byte = 0;
  boost::system::error_code ec;
  // Reading one byte ends in eof only once the listener has closed its side.
  asio::read(idle, asio::buffer(&byte, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
}

TEST_F(ListenerTest, SecondListenSupersedesTheFirst) {
  const std::uint16_t port = free_port();
  const Pending first = listen(port);
  // Waiting until the first listener accepts means the second listen finds the port held and must
  // take it within its bind window.
  wait_until_listening(port);

  const Pending second = listen(port);
  EXPECT_EQ(error(await(first)), "sign-in-cancelled");
  // The second took the port inside its bind window.
  EXPECT_EQ(title(get(port, "/?code=second")), "Signed in");
  EXPECT_EQ(value(await(second)), Json("second"));
}

TEST_F(ListenerTest, CancelEndsTheListenerAndFreesThePort) {
  const std::uint16_t port = free_port();
  const Pending out = listen(port);
  wait_until_listening(port);
  cancel();
  EXPECT_EQ(error(await(out)), "sign-in-cancelled");
  EXPECT_TRUE(port_free(port));
}

TEST_F(ListenerTest, CancelWhileThePortIsTakenEndsBeforeTheBindWindow) {
  const std::uint16_t port = free_port();
  asio::io_context io;
  // holder keeps the port bound so the listener stays in its bind retries. 200 ms is well inside
  // the default 3 s window.
  tcp::acceptor holder(io, loopback(port));
  const Pending out = listen(port);
  EXPECT_FALSE(answered_within(out, 200ms));
  cancel();
  EXPECT_EQ(error(await(out)), "sign-in-cancelled");
}

TEST_F(ListenerTest, PortTakenForTheWholeBindWindowNamesThePort) {
  const std::uint16_t port = free_port();
  asio::io_context io;
  tcp::acceptor holder(io, loopback(port));

  const auto start = std::chrono::steady_clock::now();
  const Outcome out = await(listen(port));
  EXPECT_EQ(error(out), "Couldn't listen on port " + std::to_string(port) +
                            " for sign-in: Address already in use");
  // The failure may come only after the whole default bind window of three seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
}

class ShortWaitTest : public ListenerTest {
 protected:
  // The 3 s bind window is kept; only the wait for the redirect drops to 300 ms.
  Timing timing() const override { return {.bind_window = 3s, .wait = 300ms}; }
};

TEST_F(ShortWaitTest, NoRedirectInTimeEndsWithTimedOut) {
  const std::uint16_t port = free_port();
  const Pending out = listen(port);
  EXPECT_EQ(error(await(out)), "Sign-in timed out.");
  // A listener that timed out releases its port as well.
  EXPECT_TRUE(port_free(port));
}

}  // namespace
}  // namespace trovek::oauth
