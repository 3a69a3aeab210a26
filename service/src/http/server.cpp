#include "http/server.hpp"

#include <array>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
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

// What every connection shares; held by the connections so that it outlives them.
struct Settings {
  HttpLimits limits;
  HttpServer::RequestFunction on_request;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<const Settings> settings)
      : stream_(std::move(socket)), settings_(std::move(settings)), limits_(settings_->limits) {
    beast::error_code ec;
    auto peer = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      auto address = peer.address();
      loopback_ = address.is_loopback() ||
                  (address.is_v6() && address.to_v6().is_v4_mapped() &&
                   net::ip::make_address_v4(net::ip::v4_mapped, address.to_v6()).is_loopback());
    }
  }

  void start() { read(); }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(limits_.body_bytes);
    parser_->header_limit(limits_.header_bytes);
    stream_.expires_after(std::chrono::seconds(limits_.idle_seconds));
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset ||
        ec == net::error::eof) {
      return close();
    }
    if (ec == http::error::body_limit) {
      return refuse(413, "The request body is larger than this service accepts (" +
                             std::to_string(limits_.body_bytes) + " bytes)");
    }
    if (ec == http::error::header_limit) {
      return refuse(431, "The request headers are too large");
    }
    if (ec) return refuse(400, "Malformed HTTP request");

    auto message = parser_->release();
    Request request;
    request.method = std::string(message.method_string());
    std::string_view target = message.target();
    std::size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) {
      request.query = parse_form(target.substr(question + 1));
    }
    for (const auto& field : message) {
      request.headers.emplace(to_lower(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());
    request.peer_is_loopback = loopback_;
    keep_alive_ = message.keep_alive();
    write(settings_->on_request(request));
  }

  // Answers a request that cannot be read to its end; the connection closes afterwards.
  void refuse(unsigned status, const std::string& detail) {
    keep_alive_ = false;
    lingering_ = true;
    write(Response::json(ApiError(status, detail).body(), status));
  }

  void write(Response response) {
    auto out = std::make_shared<http::response<http::string_body>>();
    out->version(11);
    out->result(response.status);
    out->keep_alive(keep_alive_);
    if (!response.content_type.empty()) out->set(http::field::content_type, response.content_type);
    for (auto& [name, value] : response.headers) out->set(name, value);
    out->body() = std::move(response.body);
    out->prepare_payload();
    stream_.expires_after(std::chrono::seconds(limits_.idle_seconds));
    http::async_write(stream_, *out,
                      [self = shared_from_this(), out](beast::error_code ec, std::size_t) {
                        if (!ec && self->lingering_) return self->linger();
                        if (ec || !self->keep_alive_) return self->close();
                        self->read();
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
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<const Settings> settings_;
  const HttpLimits& limits_;
  std::array<char, 16 * 1024> discard_{};
  bool keep_alive_ = true;
  bool lingering_ = false;
  bool loopback_ = false;
};

}  // namespace

struct HttpServer::Listener : std::enable_shared_from_this<HttpServer::Listener> {
  Listener(net::io_context& io_in, const tcp::endpoint& endpoint, HttpLimits limits,
           RequestFunction on_request)
      : io(io_in),
        acceptor(net::make_strand(io_in)),
        settings(std::make_shared<const Settings>(Settings{limits, std::move(on_request)})) {
    acceptor.open(endpoint.protocol());
    acceptor.set_option(net::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
  }

  void accept() {
    acceptor.async_accept(net::make_strand(io),
                          [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                            if (ec == net::error::operation_aborted) return;
                            if (ec) {
                              TROVEK_WARN(logger(), "accept failed: {}", ec.message());
                            } else {
                              socket.set_option(tcp::no_delay(true), ec);
                              std::make_shared<Session>(std::move(socket), self->settings)->start();
                            }
                            if (self->acceptor.is_open()) self->accept();
                          });
  }

  net::io_context& io;
  tcp::acceptor acceptor;
  std::shared_ptr<const Settings> settings;
};

HttpServer::HttpServer(net::io_context& io, const tcp::endpoint& endpoint, HttpLimits limits,
                       RequestFunction on_request)
    : listener_(std::make_shared<Listener>(io, endpoint, limits, std::move(on_request))) {}

HttpServer::~HttpServer() { stop(); }

tcp::endpoint HttpServer::local_endpoint() const { return listener_->acceptor.local_endpoint(); }

void HttpServer::start() { listener_->accept(); }

void HttpServer::stop() {
  net::post(listener_->acceptor.get_executor(), [listener = listener_] {
    beast::error_code ignored;
    listener->acceptor.close(ignored);
  });
}

}  // namespace trovek::service
