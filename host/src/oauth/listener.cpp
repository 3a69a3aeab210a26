#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "log/log.hpp"
#include "oauth/oauth.hpp"

namespace trovek::oauth {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using shell::Failure;
using shell::Json;
using shell::Outcome;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kBindRetry = 50ms;
// How often a waiting listener notices that it was cancelled or that its time is up.
constexpr auto kPoll = 100ms;
// A browser may open a connection ahead of time and send nothing on it; it must not hold up the
// redirect that comes on another connection, and is dropped after this long.
constexpr auto kIdleConnection = 10s;
// The request line and headers; a browser's fit easily, a larger head is not a browser's.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

constexpr const char* kCancelled = "sign-in-cancelled";

constexpr std::string_view kSignedInBody =
    "<h1>Signed in to Trovek</h1><p>You can close this tab and go back to the app.</p>";
constexpr std::string_view kFailedBody =
    "<h1>Sign-in didn't finish</h1><p>Go back to Trovek and try again.</p>"
    "<p class=foot>You can close this tab.</p>";
constexpr std::string_view kWaitingBody =
    "<h1>Waiting for sign-in…</h1>"
    "<p>Finish signing in with Google, and Trovek will pick it up from there.</p>";

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::get("oauth");
  return l;
}

// Every answer is a 200 with the whole page in one write, and the connection closes after it.
void respond(tcp::socket& socket, std::string_view body) {
  std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  answer += body;
  error_code ignored;
  asio::write(socket, asio::buffer(answer), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

// Which listener is current. Every oauth_listen takes the next generation and every oauth_cancel
// moves past it; a listener whose generation is no longer current ends with "sign-in-cancelled".
class Generation {
 public:
  std::uint64_t next() { return ++value_; }
  bool current(std::uint64_t generation) const { return value_.load() == generation; }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// One oauth_listen: binds (retrying while the port is taken), then answers every connection
// until a request carries the code or an error, the generation moves on or the wait is over.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& io, const Generation& generation, std::uint64_t mine, Timing timing,
           std::uint16_t port, std::string theme, shell::Reply reply)
      : generation_(generation),
        mine_(mine),
        timing_(timing),
        port_(port),
        theme_(std::move(theme)),
        reply_(std::move(reply)),
        acceptor_(io),
        timer_(io) {}

  void start() {
    bind_until_ = Clock::now() + timing_.bind_window;
    try_bind();
  }

 private:
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)), idle(socket.get_executor()) {}
    tcp::socket socket;
    asio::steady_timer idle;
    std::string head;
  };

  bool bind(error_code& ec) {
    const tcp::endpoint at(asio::ip::address_v4::loopback(), port_);
    acceptor_.open(at.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error_code ignored;
      acceptor_.close(ignored);
    }
    return !ec;
  }

  void try_bind() {
    error_code ec;
    if (bind(ec)) {
      TROVEK_INFO(logger(), "waiting for the sign-in redirect on 127.0.0.1:{}",
                  acceptor_.local_endpoint(ec).port());
      serve();
      return;
    }
    if (!generation_.current(mine_)) return finish(Failure{kCancelled});
    if (Clock::now() >= bind_until_) {
      return finish(Failure{"Couldn't listen on port " + std::to_string(port_) +
                            " for sign-in: " + ec.message()});
    }
    timer_.expires_after(kBindRetry);
    timer_.async_wait([self = shared_from_this()](error_code e) {
      if (!e) self->try_bind();
    });
  }

  void serve() {
    deadline_ = Clock::now() + timing_.wait;
    accept();
    watch();
  }

  void watch() {
    if (done_) return;
    if (!generation_.current(mine_)) return finish(Failure{kCancelled});
    if (Clock::now() >= deadline_) return finish(Failure{"Sign-in timed out."});
    timer_.expires_after(kPoll);
    timer_.async_wait([self = shared_from_this()](error_code e) {
      if (!e) self->watch();
    });
  }

  void accept() {
    acceptor_.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
      if (self->done_) return;
      if (ec) return self->finish(Failure{"Sign-in listener failed: " + ec.message()});
      self->read_request(std::move(socket));
      self->accept();
    });
  }

  void read_request(tcp::socket socket) {
    auto connection = std::make_shared<Connection>(std::move(socket));
    std::erase_if(connections_, [](const auto& c) { return c.expired(); });
    connections_.push_back(connection);

    connection->idle.expires_after(kIdleConnection);
    connection->idle.async_wait([connection](error_code ec) {
      if (!ec) connection->socket.close(ec);
    });
    asio::async_read_until(connection->socket,
                           asio::dynamic_buffer(connection->head, kMaxRequestHead), "\r\n\r\n",
                           [self = shared_from_this(), connection](error_code ec, std::size_t) {
                             connection->idle.cancel();
                             if (ec || self->done_) {
                               connection->socket.close(ec);
                               return;
                             }
                             self->answer(*connection);
                           });
  }

  void answer(Connection& connection) {
    Redirect redirect = redirect_of(connection.head);
    if (redirect.code) {
      respond(connection.socket, page(theme_, "Signed in", kSignedInBody));
      return finish(Json(std::move(*redirect.code)));
    }
    if (redirect.error) {
      respond(connection.socket, page(theme_, "Sign-in failed", kFailedBody));
      return finish(Failure{std::move(*redirect.error)});
    }
    respond(connection.socket, page(theme_, "Signing in", kWaitingBody));
  }

  // Frees the port and every connection before answering, so a listener that supersedes this
  // one can take the port.
  void finish(Outcome outcome) {
    if (done_) return;
    done_ = true;
    error_code ignored;
    acceptor_.close(ignored);
    timer_.cancel();
    for (const auto& weak : connections_) {
      if (auto connection = weak.lock()) {
        connection->idle.cancel();
        connection->socket.close(ignored);
      }
    }
    if (const auto* failure = std::get_if<Failure>(&outcome)) {
      TROVEK_INFO(logger(), "sign-in listener ended: {}", failure->message);
    } else {
      TROVEK_INFO(logger(), "sign-in listener received the code");
    }
    reply_(std::move(outcome));
  }

  const Generation& generation_;
  const std::uint64_t mine_;
  const Timing timing_;
  const std::uint16_t port_;
  const std::string theme_;
  shell::Reply reply_;
  tcp::acceptor acceptor_;
  asio::steady_timer timer_;
  Clock::time_point bind_until_;
  Clock::time_point deadline_;
  std::vector<std::weak_ptr<Connection>> connections_;
  bool done_ = false;
};

// The listeners' worker thread and the generation counter they share.
class Listeners {
 public:
  explicit Listeners(Timing timing) : timing_(timing), thread_([this] { io_.run(); }) {}
  ~Listeners() {
    generation_.next();
    work_.reset();
    io_.stop();
    thread_.join();
  }
  Listeners(const Listeners&) = delete;
  Listeners& operator=(const Listeners&) = delete;

  void listen(std::uint16_t port, std::string theme, shell::Reply reply) {
    // Taken on the calling thread, so a cancel sent right after this call ends this listener.
    const std::uint64_t mine = generation_.next();
    asio::post(io_, [this, mine, port, theme = std::move(theme), reply = std::move(reply)] {
      std::make_shared<Listener>(io_, generation_, mine, timing_, port, theme, reply)->start();
    });
  }

  void cancel() { generation_.next(); }

 private:
  const Timing timing_;
  Generation generation_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_;
};

}  // namespace

void register_commands(shell::Router& router, Timing timing) {
  auto listeners = std::make_shared<Listeners>(timing);
  auto& app = router.app();
  app.add_deferred("oauth_listen", [listeners](const shell::Args& args, shell::Reply reply) {
    const auto port = static_cast<std::uint16_t>(args.integer("port", 0, 65535));
    listeners->listen(port, args.string("theme"), std::move(reply));
  });
  app.add_sync("oauth_cancel", [listeners](const shell::Args&) -> Outcome {
    listeners->cancel();
    return Json(nullptr);
  });
}

}  // namespace trovek::oauth
