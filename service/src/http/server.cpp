#include "http/server.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <limits>
#include <optional>

#include "log/log.hpp"
#include "util/text.hpp"

namespace trovek::service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

std::shared_ptr<spdlog::logger> logger() {
  static auto log = trovek::log::get("service");
  return log;
}

// A condition that may recur many times a second is logged at most once per interval, with
// how many times it recurred since.
class RareLog {
 public:
  void warn(const std::string& text) {
    auto now = std::chrono::steady_clock::now();
    if (now < next_) {
      ++held_back_;
      return;
    }
    if (held_back_ > 0) {
      TROVEK_WARN(logger(), "{} ({} more times since the last report)", text, held_back_);
    } else {
      TROVEK_WARN(logger(), "{}", text);
    }
    held_back_ = 0;
    next_ = now + std::chrono::seconds(10);
  }

 private:
  std::chrono::steady_clock::time_point next_{};
  std::uint64_t held_back_ = 0;
};

// What every connection shares; held by the connections so that it outlives them.
struct Settings {
  HttpLimits limits;
  HttpHandler& handler;
};

// Beast reads at most this much at a time.
constexpr std::size_t upload_read_size = 64 * 1024;

// Ends of a connection that need no answer: the peer left or went quiet.
bool quiet_end(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message ||
         ec == beast::error::timeout || ec == net::error::operation_aborted ||
         ec == net::error::connection_reset || ec == net::error::eof;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const Settings> settings, ConnectionSlot slot)
      : stream_(std::move(socket)),
        settings_(std::move(settings)),
        limits_(settings_->limits),
        slot_(std::move(slot)) {
    beast::error_code ec;
    auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      auto address = peer.address();
      loopback_ = address.is_loopback() ||
                  (address.is_v6() && address.to_v6().is_v4_mapped() &&
                   net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback());
    }
  }

  void start() { read_head(); }

 private:
  HttpHandler& handler() { return settings_->handler; }

  void read_head() {
    head_.emplace();
    head_->header_limit(limits_.header_bytes);
    // The body's limit depends on where it goes, known once the head is read. (Boost 1.74
    // compares a length with an absent limit as exceeding it: the largest limit stands in.)
    head_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(std::chrono::seconds(limits_.idle_seconds));
    http::async_read_header(
        stream_, buffer_, *head_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (quiet_end(ec)) return close();
    if (ec == http::error::header_limit) return refuse(431, "The request headers are too large");
    if (ec) return refuse(400, "Malformed HTTP request");

    auto& message = head_->get();
    request_ = request_of(message, loopback_);
    keep_alive_ = message.keep_alive();

    if (beast::websocket::is_upgrade(message) && handler().takes_upgrade(request_)) {
      stream_.expires_never();
      handler().upgrade(std::move(request_), head_->release(), std::move(stream_),
                        std::move(slot_));
      return;
    }
    BodyRoute route = handler().route_body(request_);
    if (route.refusal) return answer_unread(std::move(*route.refusal));
    if (!route.file.empty()) return read_to_file(std::move(route));
    read_to_memory();
  }

  void read_to_memory() {
    if (head_->is_done()) return dispatch();
    auto length = head_->content_length();
    if (length && *length > limits_.body_bytes) return refuse_too_large();
    memory_.emplace(std::move(*head_));
    memory_->body_limit(limits_.body_bytes);
    continue_then([self = shared_from_this()] {
      self->stream_.expires_after(std::chrono::seconds(self->limits_.idle_seconds));
      http::async_read(self->stream_, self->buffer_, *self->memory_,
                       [self](beast::error_code ec, std::size_t) {
                         if (quiet_end(ec)) return self->close();
                         if (ec == http::error::body_limit) return self->refuse_too_large();
                         if (ec) return self->refuse(400, "Malformed HTTP request");
                         self->request_.body = std::move(self->memory_->get().body());
                         self->dispatch();
                       });
    });
  }

  // Streams the body to a file chunk by chunk: the time limit applies to each chunk, so a
  // large upload on a slow link is not cut off while it keeps moving.
  void read_to_file(BodyRoute route) {
    auto length = head_->content_length();
    if (!length) return refuse(411, "An upload needs its length (Content-Length)");
    if (*length != route.size) {
      return refuse(400, "This upload address takes exactly " + std::to_string(route.size) +
                             " bytes; the request has " + std::to_string(*length));
    }
    file_.emplace(std::move(*head_));
    file_->body_limit(route.size);
    beast::error_code ec;
    file_->get().body().open(route.file.c_str(), beast::file_mode::write, ec);
    if (ec) {
      TROVEK_ERROR(logger(), "cannot write an upload to {}: {}", route.file.string(), ec.message());
      return refuse(500, "The service could not store the upload");
    }
    upload_path_ = route.file;
    if (file_->is_done()) return finish_upload();
    // Reads take what fits in the buffer's spare room: room for large reads, not 4 KB ones.
    buffer_.reserve(upload_read_size);
    continue_then([self = shared_from_this()] { self->read_file_chunk(); });
  }

  void read_file_chunk() {
    stream_.expires_after(std::chrono::seconds(limits_.idle_seconds));
    http::async_read_some(stream_, buffer_, *file_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) {
                              self->discard_upload();
                              if (quiet_end(ec)) return self->close();
                              return self->refuse(400, "The upload is malformed");
                            }
                            if (!self->file_->is_done()) return self->read_file_chunk();
                            self->finish_upload();
                          });
  }

  void finish_upload() {
    file_->get().body().close();
    request_.body_file = upload_path_;
    upload_path_.clear();
    dispatch();
  }

  void discard_upload() {
    if (upload_path_.empty()) return;
    file_->get().body().close();
    std::error_code ignored;
    std::filesystem::remove(upload_path_, ignored);
    upload_path_.clear();
  }

  // Clients that announce a body with "Expect: 100-continue" wait for this before sending it.
  void continue_then(std::function<void()> next) {
    const std::string* expect = request_.header("expect");
    if (expect == nullptr || to_lower(*expect) != "100-continue") return next();
    static constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
    net::async_write(
        stream_, net::buffer(interim.data(), interim.size()),
        [self = shared_from_this(), next = std::move(next)](beast::error_code ec, std::size_t) {
          if (ec) return self->close();
          next();
        });
  }

  void dispatch() {
    handler().handle(request_, [self = shared_from_this()](Response response) {
      net::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->write(std::move(response));
      });
    });
  }

  // Answers a request whose body (if it has one) was not read; the connection then closes.
  void answer_unread(Response response) {
    if (!head_->is_done()) {
      keep_alive_ = false;
      lingering_ = true;
    }
    write(std::move(response));
  }

  void refuse_too_large() {
    refuse(413, "The request body is larger than this service accepts (" +
                    std::to_string(limits_.body_bytes) + " bytes)");
  }

  // Answers a request that cannot be read to its end; the connection closes afterwards.
  void refuse(unsigned status, const std::string& detail) {
    keep_alive_ = false;
    lingering_ = true;
    write(Response::json(ApiError(status, detail).body(), status));
  }

  template <class Message>
  void fill(Message& out, Response& response) {
    out.version(11);
    out.result(response.status);
    out.keep_alive(keep_alive_);
    if (!response.content_type.empty()) out.set(http::field::content_type, response.content_type);
    for (auto& [name, value] : response.headers) out.set(name, value);
  }

  void write(Response response) {
    if (!response.file.empty()) {
      auto out = std::make_shared<http::response<http::file_body>>();
      beast::error_code ec;
      out->body().open(response.file.c_str(), beast::file_mode::scan, ec);
      if (!ec) {
        fill(*out, response);
        out->prepare_payload();
        return send(std::move(out));
      }
      // Gone between the handler's check and now (deleted meanwhile).
      response = Response::json(ApiError(404, "Not found").body(), 404);
    }
    auto out = std::make_shared<http::response<http::string_body>>();
    fill(*out, response);
    out->body() = std::move(response.body);
    out->prepare_payload();
    send(std::move(out));
  }

  // Writes piece by piece, so that the time limit applies to each piece of a long download.
  template <class Body>
  void send(std::shared_ptr<http::response<Body>> out) {
    auto serializer = std::make_shared<http::response_serializer<Body>>(*out);
    write_some(std::move(out), std::move(serializer));
  }

  template <class Body>
  void write_some(std::shared_ptr<http::response<Body>> out,
                  std::shared_ptr<http::response_serializer<Body>> serializer) {
    stream_.expires_after(std::chrono::seconds(limits_.idle_seconds));
    auto& s = *serializer;
    http::async_write_some(
        stream_, s,
        [self = shared_from_this(), out = std::move(out), serializer = std::move(serializer)](
            beast::error_code ec, std::size_t) mutable {
          if (ec) return self->close();
          if (!serializer->is_done())
            return self->write_some(std::move(out), std::move(serializer));
          if (self->lingering_) return self->linger();
          if (!self->keep_alive_) return self->close();
          self->read_head();
        });
  }

  // After refusing a request whose body is still arriving, stop sending and read what the
  // peer is still writing for a short while: closing with unread data would reset the
  // connection and could destroy the answer before the peer reads it.
  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(5));
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(discard_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> head_;
  std::optional<http::request_parser<http::string_body>> memory_;
  std::optional<http::request_parser<http::file_body>> file_;
  std::filesystem::path upload_path_;  // the file being written, until handed over
  Request request_;
  std::shared_ptr<const Settings> settings_;
  const HttpLimits& limits_;
  ConnectionSlot slot_;
  std::array<char, 16 * 1024> discard_{};
  bool keep_alive_ = true;
  bool lingering_ = false;
  bool loopback_ = false;
};

}  // namespace

Request request_of(const http::request_header<>& head, bool peer_is_loopback) {
  Request request;
  request.method = std::string(head.method_string());
  std::string_view target = head.target();
  std::size_t question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) {
    request.query = parse_form(target.substr(question + 1));
  }
  for (const auto& field : head) {
    request.headers.emplace(to_lower(field.name_string()), std::string(field.value()));
  }
  request.peer_is_loopback = peer_is_loopback;
  return request;
}

struct HttpServer::Listener : std::enable_shared_from_this<HttpServer::Listener> {
  Listener(net::io_context& io_in, const tcp::endpoint& endpoint, HttpLimits limits,
           HttpHandler& handler)
      : io(io_in),
        acceptor(net::make_strand(io_in)),
        retry(acceptor.get_executor()),
        settings(std::make_shared<const Settings>(Settings{limits, handler})) {
    acceptor.open(endpoint.protocol());
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
  }

  void accept() {
    acceptor.async_accept(net::make_strand(io),
                          [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                            if (ec == net::error::operation_aborted) return;
                            if (ec) return self->accept_failed(ec);
                            self->backoff = std::chrono::milliseconds(0);
                            self->take(std::move(socket));
                            if (self->acceptor.is_open()) self->accept();
                          });
  }

  void take(tcp::socket socket) {
    beast::error_code ec;
    if (open->load() >= settings->limits.max_connections) {
      refusals.warn("refused a connection: " + std::to_string(settings->limits.max_connections) +
                    " are open, the most this service takes");
      socket.close(ec);
      return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    ++*open;
    ConnectionSlot slot(nullptr, [open = open](const void*) { --*open; });
    std::make_shared<Session>(std::move(socket), settings, std::move(slot))->start();
  }

  // Out of descriptors (or memory), the waiting connection stays in the backlog and the next
  // accept fails the same way at once: wait, longer each time, until connections close.
  void accept_failed(const beast::error_code& ec) {
    failures.warn("accepting connections failed: " + ec.message() + "; trying again shortly");
    backoff =
        std::clamp(backoff * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    retry.expires_after(backoff);
    retry.async_wait([self = shared_from_this()](beast::error_code waited) {
      if (!waited && self->acceptor.is_open()) self->accept();
    });
  }

  net::io_context& io;
  tcp::acceptor acceptor;
  net::steady_timer retry;
  std::shared_ptr<const Settings> settings;
  std::shared_ptr<std::atomic<unsigned>> open = std::make_shared<std::atomic<unsigned>>(0);
  // Used on the acceptor's strand only.
  std::chrono::milliseconds backoff{0};
  RareLog failures;
  RareLog refusals;
};

HttpServer::HttpServer(net::io_context& io, const tcp::endpoint& endpoint, HttpLimits limits,
                       HttpHandler& handler)
    : listener_(std::make_shared<Listener>(io, endpoint, limits, handler)) {}

HttpServer::~HttpServer() { stop(); }

tcp::endpoint HttpServer::local_endpoint() const { return listener_->acceptor.local_endpoint(); }

void HttpServer::start() { listener_->accept(); }

void HttpServer::stop() {
  net::post(listener_->acceptor.get_executor(), [listener = listener_] {
    beast::error_code ignored;
    listener->acceptor.close(ignored);
    listener->retry.cancel();
  });
}

}  // namespace trovek::service
