/*
 * A loopback WebSocket relay between the app and a browser extension. Relay owns an io_context
 * that runs on its own thread. serve binds the first usable port from the settings and starts
 * accepting. Each Connection reads an HTTP upgrade, checks its Origin and that its peer runs as
 * this user, completes the WebSocket handshake, and is admitted only once a secret is set, which
 * it sends as the first message. The latest admitted connection becomes current: the app's
 * requests are tagged with a requestId, sent to it, and answered by the matching reply or by a
 * per-request timer.
 */
#include "relay/relay.hpp"

#include <spdlog/fmt/fmt.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "log/log.hpp"
#include "relay/browser.hpp"
#include "relay/wire.hpp"

namespace trovek::relay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using boost::system::error_code;
using shell::Args;
using shell::Json;
using shell::Outcome;
using tcp = asio::ip::tcp;
using Answer = std::function<void(bool)>;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::get("relay");
  return l;
}

// A file that cannot be opened gives an empty string.
std::string read_file(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the process at the other end of a loopback connection runs as this user. The kernel's
// socket tables say who owns the peer's socket; a peer missing from them is not admitted.
bool peer_is_this_user(const tcp::endpoint& peer, const tcp::endpoint& local) {
  // The IPv4 table is checked first, then the IPv6 one. The first table that lists the pair
  // decides, and an owner other than this user refuses without looking further.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (const auto owner = socket_owner(read_file(table), peer, local)) {
      return *owner == ::geteuid();
    }
  }
  return false;
}

// A one-shot answer with its time limit: settled once, by whichever comes first.
struct Slot {
  Slot(asio::io_context& io, Answer a) : answer(std::move(a)), timer(io) {}
  Answer answer;
  asio::steady_timer timer;
};

class Relay;

// One accepted socket: the upgrade request, then (admitted) the read loop and the writer.
// Everything runs on the relay's thread.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Relay& relay, tcp::socket socket) : relay_(relay), ws_(std::move(socket)) {}
  ~Connection();

  void start();
  // Queues one text message; false when the connection has ended or was dropped for it.
  bool send(std::shared_ptr<const std::string> text);
  // Ends the connection at once, without a closing handshake.
  void cut() {
    error_code ignored;
    // Closing the socket makes every pending read and write finish with an error, which is how the
    // read loop reaches finished().
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void on_request(const error_code& ec);
  void refuse();
  void on_accept(const error_code& ec);
  void read();
  void write_next();
  void finished();

  Relay& relay_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  // Held only from start until on_accept. It is dropped once the upgrade is done.
  std::optional<http::request_parser<http::empty_body>> request_;
  // Kept as a member so the response outlives its async_write.
  http::response<http::string_body> refusal_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queued_bytes_ = 0;  // waiting plus the message being written
  // True while an async_write is outstanding. Beast allows only one at a time, so send queues
  // behind it.
  bool writing_ = false;
  // Set when the hello goes out. Only admitted connections tell the relay when they end.
  bool admitted_ = false;
  bool done_ = false;
};

class Relay {
 public:
  // thread_ is declared last, so it starts running io_ only after every other member exists. work_
  // keeps run() from returning while no work is queued.
  explicit Relay(Settings settings)
      : settings_(std::move(settings)),
        acceptor_(io_),
        retry_(io_),
        thread_([this] { io_.run(); }) {}

  // Binds before it returns; accepting goes on on the relay's thread. Once only.
  void serve() {
    // exchange makes every call after the first return at once, from any thread.
    if (served_.exchange(true)) return;
    // When no port binds, nothing is ever accepted. Requests then answer false because no
    // connection can become current.
    if (bind()) asio::post(io_, [this] { accept(); });
  }

  // shut_down runs on the relay's thread. Dropping the work guard lets run() return once shut_down
  // and the cancelled handlers are done, and join waits for that before the members go.
  ~Relay() {
    asio::post(io_, [this] { shut_down(); });
    work_.reset();
    thread_.join();
  }

  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  void set_secret(std::optional<std::string> secret) {
    std::lock_guard lock(secret_mutex_);
    secret_ = std::move(secret);
  }

  std::optional<std::string> secret() const {
    std::lock_guard lock(secret_mutex_);
    return secret_;
  }

  // From any thread; the answer comes on the relay's thread.
  void request(Json message, Answer answer) {
    asio::post(io_, [this, message = std::move(message), answer = std::move(answer)]() mutable {
      send_request(std::move(message), std::move(answer));
    });
  }

  void wait_connected(std::chrono::milliseconds timeout, Answer answer) {
    asio::post(io_, [this, timeout, answer = std::move(answer)]() mutable {
      // Answers at once when a connection is current or the timeout is zero or less. Otherwise the
      // waiter is kept under a fresh id until an admission or its timer settles it.
      if (current_ || timeout <= std::chrono::milliseconds(0)) return answer(current_ != nullptr);
      start_slot(waiters_, next_waiter_++, timeout, std::move(answer));
    });
  }

  // For connections, on the relay's thread.
  const Settings& settings() const { return settings_; }

  void admitted(const std::shared_ptr<Connection>& connection) {
    current_ = connection;
    // Every waiter is settled with true. An older current connection is only replaced and keeps
    // running until it ends.
    settle_all(waiters_, true);
  }

  void ended(Connection* connection) {
    // A newer connection stays current; an older one ending changes nothing.
    if (current_.get() == connection) current_.reset();
  }

  // Called from the Connection destructor, so open_ holds only connections still alive.
  void forget(Connection* connection) { open_.erase(connection); }

  void delivered(std::string_view text) {
    // Text that reply_of does not read as a reply is ignored.
    const auto reply = reply_of(text);
    if (!reply) return;
    // A reply to a request that timed out (or was never made) is dropped here.
    settle(pending_, reply->request_id, reply->ok);
  }

 private:
  using Slots = std::map<std::uint64_t, std::unique_ptr<Slot>>;

  // Tries each configured port in order. A failed step closes the acceptor, so the next port
  // starts from a fresh open.
  bool bind() {
    for (const std::uint16_t port : settings_.ports) {
      error_code ec;
      const tcp::endpoint at(asio::ip::address_v4::loopback(), port);
      acceptor_.open(at.protocol(), ec);
      if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
      if (!ec) acceptor_.bind(at, ec);
      if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
      if (!ec) {
        TROVEK_INFO(logger(), "[relay] listening on 127.0.0.1:{}", port);
        return true;
      }
      error_code ignored;
      acceptor_.close(ignored);
      TROVEK_DEBUG(logger(), "[relay] :{} unavailable ({}), trying the next", port, ec.message());
    }
    TROVEK_WARN(logger(), "[relay] none of [{}] could be bound — tab grouping will fall back",
                fmt::join(settings_.ports, ", "));
    return false;
  }

  void accept() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
      // Once shut_down closes the acceptor, the handler still runs once with an error; stopping_
      // keeps it from retrying.
      if (stopping_) return;
      if (ec) return accept_failed(ec);
      // A success resets the backoff, so the next failure starts again from 10 ms.
      backoff_ = std::chrono::milliseconds(0);
      take(std::move(socket));
      accept();
    });
  }

  // Out of descriptors, the next accept fails the same way at once: wait, longer each time.
  void accept_failed(const error_code& ec) {
    TROVEK_DEBUG(logger(), "[relay] accept failed: {}", ec.message());
    // Doubling from 0 gives 0, which the clamp raises to 10 ms. Failures in a row then wait 20,
    // 40, 80, 160, 320 and 640 ms, and 1000 ms from the eighth on.
    backoff_ =
        std::clamp(backoff_ * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    retry_.expires_after(backoff_);
    retry_.async_wait([this](error_code waited) {
      // A wait cancelled by shut_down reports an error and does not accept again.
      if (!waited && !stopping_) accept();
    });
  }

  void take(tcp::socket socket) {
    // Over the limit, the socket is closed before anything is read from it.
    if (open_.size() >= settings_.max_connections) {
      TROVEK_DEBUG(logger(), "[relay] refused a connection: {} are open already", open_.size());
      error_code ignored;
      socket.close(ignored);
      return;
    }
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    // open_ keys weak pointers by address, so shut_down can cut live connections without keeping
    // any alive.
    open_.emplace(connection.get(), connection);
    connection->start();
  }

  void send_request(Json message, Answer answer) {
    if (!current_) return answer(false);
    // This copy keeps the connection alive for the call even if send drops it and ended() clears
    // current_.
    const std::shared_ptr<Connection> connection = current_;
    const std::uint64_t id = next_id_++;
    message["requestId"] = id;
    // The page's strings are valid UTF-8 already; replace keeps a bad one from throwing here.
    auto text = std::make_shared<const std::string>(
        message.dump(-1, ' ', false, Json::error_handler_t::replace));
    // The slot exists before sending, so a failed send can settle it with false at once.
    start_slot(pending_, id, settings_.reply_timeout, std::move(answer));
    if (!connection->send(std::move(text))) settle(pending_, id, false);
  }

  void start_slot(Slots& slots, std::uint64_t id, std::chrono::milliseconds timeout,
                  Answer answer) {
    // A leftover answer under the same id is settled first, so an id never holds two answers.
    settle(slots, id, false);
    auto& slot = *slots.emplace(id, std::make_unique<Slot>(io_, std::move(answer))).first->second;
    slot.timer.expires_after(timeout);
    // Erasing a slot destroys its timer, which ends the wait with an error. Only a real expiry
    // settles with false. slots refers to a member map, which lives as long as the relay's thread.
    slot.timer.async_wait([&slots, id](error_code ec) {
      if (!ec) settle(slots, id, false);
    });
  }

  // The answer is moved out and the entry erased before the call. Each answer therefore runs once,
  // and an answer that starts or settles other slots sees a consistent map.
  static void settle(Slots& slots, std::uint64_t id, bool value) {
    const auto it = slots.find(id);
    if (it == slots.end()) return;
    const Answer answer = std::move(it->second->answer);
    slots.erase(it);  // cancels its timer
    answer(value);
  }

  static void settle_all(Slots& slots, bool value) {
    while (!slots.empty()) settle(slots, slots.begin()->first, value);
  }

  // Cuts every live connection and answers every pending request and waiter with false. stopping_
  // keeps the accept and retry handlers from starting anything new.
  void shut_down() {
    stopping_ = true;
    error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    current_.reset();
    for (auto& [raw, weak] : open_) {
      if (auto connection = weak.lock()) connection->cut();
    }
    settle_all(pending_, false);
    settle_all(waiters_, false);
  }

  const Settings settings_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;

  mutable std::mutex secret_mutex_;
  std::optional<std::string> secret_;

  // Used on the relay's thread only.
  std::shared_ptr<Connection> current_;
  std::map<Connection*, std::weak_ptr<Connection>> open_;
  // Request ids count up from 0 for the relay's lifetime.
  std::uint64_t next_id_ = 0;
  Slots pending_;
  Slots waiters_;
  std::uint64_t next_waiter_ = 0;
  std::chrono::milliseconds backoff_{0};
  bool stopping_ = false;
  // Atomic because serve may be called from any thread.
  std::atomic<bool> served_{false};

  std::thread thread_;
};

Connection::~Connection() { relay_.forget(this); }

void Connection::start() {
  // The HTTP upgrade request must arrive within handshake_timeout, enforced by the stream's own
  // deadline.
  beast::get_lowest_layer(ws_).expires_after(relay_.settings().handshake_timeout);
  request_.emplace();
  // Parsing fails once the head exceeds kMaxRequestHead.
  request_->header_limit(kMaxRequestHead);
  http::async_read(
      beast::get_lowest_layer(ws_), buffer_, *request_,
      [self = shared_from_this()](error_code ec, std::size_t) { self->on_request(ec); });
}

void Connection::on_request(const error_code& ec) {
  if (ec) {
    TROVEK_DEBUG(logger(), "[relay] handshake failed: {}", ec.message());
    // Nothing is pending after the cut, so the connection is destroyed when this handler's self
    // goes, and its destructor removes it from open_.
    return cut();
  }
  const std::string origin = origin_of(request_->get());
  if (!origin_allowed(origin, relay_.settings().origins)) {
    TROVEK_WARN(logger(), "[relay] refused a connection from origin {}", as_quoted(origin));
    return refuse();
  }
  error_code peer_ec, local_ec;
  const auto& socket = beast::get_lowest_layer(ws_).socket();
  const auto peer = socket.remote_endpoint(peer_ec);
  const auto local = socket.local_endpoint(local_ec);
  // Failing to read either endpoint is refused as well.
  if (peer_ec || local_ec || !peer_is_this_user(peer, local)) {
    TROVEK_WARN(logger(), "[relay] refused a connection from another user's program (port {})",
                peer.port());
    return refuse();
  }
  // The opening handshake now runs under the WebSocket layer's own time limit.
  beast::get_lowest_layer(ws_).expires_never();
  websocket::stream_base::timeout limits{};
  limits.handshake_timeout = relay_.settings().handshake_timeout;
  // No idle timeout and no pings, so a connected extension may stay silent for any length of time.
  limits.idle_timeout = websocket::stream_base::none();
  limits.keep_alive_pings = false;
  ws_.set_option(limits);
  // A message above max_message ends the read with an error, which ends the connection.
  ws_.read_message_max(relay_.settings().max_message);
  ws_.async_accept(request_->get(),
                   [self = shared_from_this()](error_code e) { self->on_accept(e); });
}

// The same answer for every refusal, so a refused program learns nothing more.
void Connection::refuse() {
  // Answers in the client's HTTP version. Every refusal uses this same 403 and body.
  refusal_ = http::response<http::string_body>(http::status::forbidden, request_->get().version());
  refusal_.set(http::field::content_type, "text/plain; charset=utf-8");
  refusal_.keep_alive(false);
  refusal_.body() = "origin not allowed";
  refusal_.prepare_payload();
  http::async_write(
      beast::get_lowest_layer(ws_), refusal_, [self = shared_from_this()](error_code, std::size_t) {
        error_code ignored;
        // The shutdown ends both directions of the stream before the socket is closed.
        beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        self->cut();
      });
}

void Connection::on_accept(const error_code& ec) {
  // The parsed request was needed only for async_accept.
  request_.reset();
  // Bytes read past the request's head came before the answer: no client may send those, and
  // left here they would open the first message.
  buffer_.clear();
  if (ec) {
    TROVEK_DEBUG(logger(), "[relay] handshake failed: {}", ec.message());
    return cut();
  }
  // Read under the secret's lock. A connection that completes its handshake before any secret is
  // set is cut.
  const auto secret = relay_.secret();
  if (!secret) {
    TROVEK_DEBUG(logger(), "[relay] refusing a connection: no secret yet, app isn't signed in");
    return cut();
  }
  TROVEK_INFO(logger(), "[relay] extension connected");
  admitted_ = true;
  // The hello is queued before admitted(), so it is the first message the extension receives,
  // ahead of any request.
  send(std::make_shared<const std::string>(Json{{"type", "trovek-hello"}, {"secret", *secret}}.dump(
      -1, ' ', false, Json::error_handler_t::replace)));
  relay_.admitted(shared_from_this());
  read();
}

void Connection::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](error_code ec, std::size_t) {
    // Every end of the connection, a cut included, shows up here as a read error.
    if (ec) return self->finished();
    // Binary frames are read and thrown away.
    if (self->ws_.got_text()) {
      self->relay_.delivered(beast::buffers_to_string(self->buffer_.data()));
    }
    self->buffer_.clear();
    self->read();
  });
}

bool Connection::send(std::shared_ptr<const std::string> text) {
  if (done_) return false;
  // One message always fits, however large: the limit is on what piles up behind it.
  if (queued_bytes_ > 0 && queued_bytes_ + text->size() > relay_.settings().max_queued) {
    TROVEK_WARN(logger(), "[relay] dropped an extension that stopped reading");
    cut();
    // finished runs directly because the read error from cut comes later, and done_ must be set
    // before the caller goes on.
    finished();
    return false;
  }
  queued_bytes_ += text->size();
  queue_.push_back(std::move(text));
  if (!writing_) write_next();
  return true;
}

void Connection::write_next() {
  if (queue_.empty() || done_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  std::shared_ptr<const std::string> text = std::move(queue_.front());
  queue_.pop_front();
  // Each message goes out as a text frame.
  ws_.text(true);
  // text is captured so the string outlives the write. Its bytes leave queued_bytes_ only when the
  // write ends.
  ws_.async_write(asio::buffer(*text),
                  [self = shared_from_this(), text](error_code ec, std::size_t) {
                    self->queued_bytes_ -= text->size();
                    if (ec) {
                      self->writing_ = false;
                      // The same cut also reaches the read loop, which then calls finished.
                      return self->cut();
                    }
                    self->write_next();
                  });
}

void Connection::finished() {
  if (done_) return;
  done_ = true;
  // A write already in flight keeps its own string through the capture.
  queue_.clear();
  // A connection that was never admitted never became current, so the relay is not told.
  if (!admitted_) return;
  relay_.ended(this);
  TROVEK_INFO(logger(), "[relay] extension disconnected");
}

}  // namespace

// Creates one Relay shared by every command handler and returns the function that starts it, so
// binding waits for the caller. The relay lives while any handler or that function holds it.
std::function<void()> register_commands(shell::Router& router, Settings settings) {
  auto relay = std::make_shared<Relay>(std::move(settings));
  // Turns a deferred reply into the bool callback the relay settles with.
  const auto answer_with = [](shell::Reply reply) {
    return [reply = std::move(reply)](bool value) { reply(Json(value)); };
  };
  auto& app = router.app();
  app.add_sync("relay_set_secret", [relay](const Args& args) -> Outcome {
    relay->set_secret(args.string_or_null("secret"));
    return Json(nullptr);
  });
  app.add_deferred("relay_wait_connected", [relay, answer_with](const Args& args, shell::Reply r) {
    // A year is as good as forever, and keeps the deadline's arithmetic in range.
    constexpr std::int64_t kLongest = 365LL * 24 * 3600 * 1000;
    const auto timeout = args.integer("timeoutMs", 0, std::numeric_limits<std::int64_t>::max());
    // A timeout of 0 answers at once with whether an extension is connected now.
    relay->wait_connected(std::chrono::milliseconds(std::min(timeout, kLongest)),
                          answer_with(std::move(r)));
  });
  app.add_deferred("relay_open_all", [relay, answer_with](const Args& args, shell::Reply r) {
    // The relay adds a requestId to this message, and the answer is true only when the extension's
    // reply says so.
    relay->request({{"type", "open-all"}, {"urls", args.strings("urls")}},
                   answer_with(std::move(r)));
  });
  app.add_deferred("relay_open_general", [relay, answer_with](const Args& args, shell::Reply r) {
    relay->request({{"type", "open-general"},
                    {"tabs", args.array("tabs")},
                    {"link", args.any_or_null("link")}},
                   answer_with(std::move(r)));
  });
  // wake_browser blocks while pgrep runs, so the work is returned as a function for add_async
  // instead of running here.
  app.add_async("wake_browser", [relay](const Args&) {
    return [relay]() -> Outcome { return Json(wake_browser(relay->settings().browsers)); };
  });
  return [relay] { relay->serve(); };
}

}  // namespace trovek::relay
