#include "live/live_socket.hpp"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include "live/live_hub.hpp"

namespace trovek::service {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;

namespace {

// A page that sends nothing for this long is pinged; one that does not answer within the same
// time again is dropped.
constexpr auto idle_limit = std::chrono::seconds(30);
// A closing handshake the peer does not complete ends with the connection cut.
constexpr auto close_limit = std::chrono::seconds(10);
}  // namespace

LiveSocket::LiveSocket(beast::tcp_stream stream, ConnectionSlot slot, Identity identity,
                       LiveHub& hub, std::uint64_t queue_limit)
    : LivePeer(std::move(identity)),
      ws_(std::move(stream)),
      slot_(std::move(slot)),
      hub_(hub),
      queue_limit_(queue_limit),
      expiry_(ws_.get_executor()),
      deadline_(ws_.get_executor()) {}

void LiveSocket::start(WebSocketRequest request, bool bearer_offered, Admission admission) {
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = close_limit;
  timeouts.idle_timeout = idle_limit;
  timeouts.keep_alive_pings = true;
  ws_.set_option(timeouts);
  ws_.read_message_max(live_message_limit);
  // The subprotocol is answered only when offered: a browser fails the handshake otherwise.
  ws_.set_option(websocket::stream_base::decorator([bearer_offered](websocket::response_type& r) {
    r.set(beast::http::field::server, "trovek-service");
    if (bearer_offered) r.set(beast::http::field::sec_websocket_protocol, "trovek.bearer");
  }));
  auto self = shared_from_this();
  ws_.async_accept(request, [self, admission = std::move(admission)](beast::error_code ec) {
    if (ec) return;
    if (admission.refusal_code != 0) {
      return self->begin_close(admission.refusal_code, admission.refusal_reason);
    }
    self->joined_ = true;
    self->hub_.join(self);
    if (admission.token_expires) {
      self->expiry_.expires_after(*admission.token_expires - std::chrono::system_clock::now());
      self->expiry_.async_wait([self](beast::error_code wait) {
        if (!wait) self->begin_close(close_token_refused, "The sign-in expired");
      });
    }
    self->read();
  });
}

void LiveSocket::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->finished();
    if (self->ws_.got_text()) {
      self->hub_.received_text(self, beast::buffers_to_string(self->buffer_.data()));
    }
    self->buffer_.clear();
    self->read();
  });
}

void LiveSocket::send(std::shared_ptr<const std::string> text) {
  std::lock_guard lock(mutex_);
  if (closing_) return;
  // One message always fits, however large: the limit is on what piles up behind it.
  if (queued_bytes_ > 0 && queued_bytes_ + text->size() > queue_limit_) {
    // Too far behind: what waits is dropped at once, and the page catches up from the change
    // feed when it reconnects.
    closing_ = true;
    queue_.clear();
    queued_bytes_ = in_flight_bytes_;
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->begin_close(websocket::close_code::policy_error, "Too far behind; connect again");
    });
    return;
  }
  queued_bytes_ += text->size();
  queue_.push_back(std::move(text));
  if (!writing_) {
    writing_ = true;
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->write_next(); });
  }
}

void LiveSocket::write_next() {
  std::shared_ptr<const std::string> text;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty() || closing_) {
      writing_ = false;
      return;
    }
    text = std::move(queue_.front());
    queue_.pop_front();
    in_flight_bytes_ = text->size();
  }
  ws_.text(true);
  ws_.async_write(net::buffer(*text),
                  [self = shared_from_this(), text](beast::error_code ec, std::size_t) {
                    {
                      std::lock_guard lock(self->mutex_);
                      self->queued_bytes_ -= self->in_flight_bytes_;
                      self->in_flight_bytes_ = 0;
                      if (ec) self->writing_ = false;
                    }
                    if (ec) return self->cut();
                    self->write_next();
                  });
}

void LiveSocket::close(std::uint16_t code, std::string reason) {
  net::post(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)] {
    self->begin_close(code, reason);
  });
}

void LiveSocket::begin_close(std::uint16_t code, std::string reason) {
  if (close_started_ || done_) return;
  close_started_ = true;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
    queued_bytes_ = in_flight_bytes_;
  }
  deadline_.expires_after(close_limit);
  deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->cut();
  });
  websocket::close_reason why(code);
  why.reason = reason;
  ws_.async_close(why, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return self->cut();
    self->deadline_.cancel();
  });
}

// Ends the connection without a closing handshake: the peer stopped reading or writing.
void LiveSocket::cut() { beast::get_lowest_layer(ws_).close(); }

void LiveSocket::finished() {
  if (done_) return;
  done_ = true;
  expiry_.cancel();
  deadline_.cancel();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queue_.clear();
  }
  if (joined_) hub_.leave(shared_from_this());
}

}  // namespace trovek::service
