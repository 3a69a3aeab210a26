/*
 * Fetches a page's title on behalf of LinkTitles. fetch admits a request under the concurrency cap
 * and starts a TitleFetch, which resolves the host, keeps only permitted addresses and connects,
 * wrapping the socket in TLS for https. It then sends a GET and reads the head, following
 * redirects by starting over from visit, and reads the body in pieces until the title's end, the
 * cap or the end of the page. Every outcome, including the shared deadline firing, goes through
 * finish, which runs once, tears the connection down, gives back the running_ count and calls the
 * reply. Each fetch keeps itself alive through shared_from_this captured in every pending handler.
 */
#include "links/link_titles.hpp"

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "links/page_title.hpp"
#include "links/public_address.hpp"
#include "util/text.hpp"
#include "util/web_address.hpp"

namespace trovek::service {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// Wraps an ApiError body in a JSON response carrying the same status.
Response failure(unsigned status, const std::string& detail) {
  return Response::json(ApiError(status, detail).body(), status);
}

// A host name made of letters, digits, dots and hyphens, or a bracketed IPv6 literal.
bool fetchable_host(const std::string& host) {
  // A bracketed literal is accepted without looking inside. The checks below apply only to names,
  // which may contain only lower-case letters, so a name with capitals is refused.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return true;
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  }
  return true;
}

std::string origin_of(const WebAddress& address) {
  return address.scheme + "://" + address.host + (address.port.empty() ? "" : ":" + address.port);
}

// Where a Location header points, taken relative to the page that sent it.
std::string resolve_location(const WebAddress& base, std::string location) {
  location = std::string(trim(location));
  // Absolute addresses pass through unchanged, "//h/x" borrows the base scheme, and "/x" keeps the
  // base origin.
  if (location.find("://") != std::string::npos) return location;
  if (location.rfind("//", 0) == 0) return base.scheme + ":" + location;
  if (location.rfind('/', 0) == 0) return origin_of(base) + location;
  // Relative to the folder of the base path: base path "/a/b.html" and location "c.html" give the
  // origin plus "/a/c.html"; an empty base path counts as "/".
  std::string folder = base.path.substr(0, base.path.rfind('/') + 1);
  return origin_of(base) + (folder.empty() ? "/" : folder) + location;
}

}  // namespace

// One title lookup, from the first address through any redirects to the answer. Everything
// it does runs on its own strand.
class TitleFetch : public std::enable_shared_from_this<TitleFetch> {
 public:
  // The resolver, timer and later streams are all bound to one strand from the owner's io_context,
  // so the handlers of one fetch never run at once even when several I/O threads serve it.
  TitleFetch(LinkTitles& owner, Reply reply)
      : owner_(owner),
        reply_(std::move(reply)),
        strand_(net::make_strand(owner.io_)),
        resolver_(strand_),
        deadline_(strand_) {}

  void start(const std::string& url) {
    // The deadline is set only here, and every later stream gets the same ends_at_, so a redirect
    // does not restart the time limit.
    net::dispatch(strand_, [self = shared_from_this(), url] {
      self->ends_at_ = std::chrono::steady_clock::now() + self->owner_.options_.timeout;
      self->deadline_.expires_at(self->ends_at_);
      // Cancelling the timer in finish delivers an error code, so only a real expiry reports the
      // timeout.
      self->deadline_.async_wait([self](beast::error_code ec) {
        if (!ec) self->trouble(beast::error::timeout, "");
      });
      self->visit(url, false);
    });
  }

 private:
  void visit(std::string url, bool redirected) {
    // The fragment is never sent to a server, so it is cut off before parsing.
    url = url.substr(0, url.find('#'));
    auto address = parse_web_address(url);
    if (!address || (address->scheme != "http" && address->scheme != "https") ||
        !fetchable_host(address->host)) {
      // The same check guards redirect targets, where a refusal comes from the remote page and so
      // answers 502 rather than 400.
      return finish(failure(redirected ? 502 : 400,
                            redirected ? "The page moved to an address this service does not fetch."
                                       : "Give an http or https address."));
    }
    address_ = std::move(*address);
    std::string host = address_.host;
    // The resolver wants the bare IPv6 literal; the brackets stay in address_ for the Host header
    // and the origin.
    if (host.front() == '[') host = host.substr(1, host.size() - 2);
    std::string port =
        address_.port.empty() ? (address_.scheme == "https" ? "443" : "80") : address_.port;
    resolver_.async_resolve(
        host, port,
        [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type results) {
          self->resolved(ec, results);
        });
  }

  void resolved(beast::error_code ec, const tcp::resolver::results_type& results) {
    // finish may already have run, for instance on a timeout, and its resolver cancel still
    // delivers this handler, so the handler must do nothing.
    if (done_) return;
    if (ec) return finish(failure(502, "Couldn't find that address."));
    std::vector<tcp::endpoint> allowed;
    for (const auto& entry : results) {
      // Every resolved address is checked, and only checked ones are handed to the connect, so the
      // name is not looked up again between the check and the use.
      if (owner_.options_.allow_private || is_public_address(entry.endpoint().address())) {
        allowed.push_back(entry.endpoint());
      }
    }
    if (allowed.empty()) {
      return finish(
          failure(403, "That address is on a private network, which this service does not reach."));
    }
    // On a redirect the previous streams are dropped before new ones are built; both were already
    // closed.
    tls_.reset();
    tcp_ = std::make_unique<beast::tcp_stream>(strand_);
    // The stream's own expiry uses the fetch's deadline, so a stalled connect or read fails with
    // the timeout error, which trouble turns into 504.
    tcp_->expires_at(ends_at_);
    // The allowed endpoints are tried in order until one connects.
    tcp_->async_connect(
        allowed, [self = shared_from_this()](beast::error_code connect_ec, const tcp::endpoint&) {
          self->connected(connect_ec);
        });
  }

  void connected(beast::error_code ec) {
    if (done_) return;
    if (ec) return trouble(ec, "Couldn't reach that page.");
    if (address_.scheme == "http") return send(*tcp_);
    // The connected TCP stream is moved into the TLS stream and tcp_ is cleared, so finish closes
    // whichever of the two holds the socket.
    tls_ = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(std::move(*tcp_), owner_.tls_);
    tcp_.reset();
    std::string host = address_.host;
    // Names are sent for the server to pick its certificate (SNI); IP literals are not.
    if (host.front() == '[') {
      host = host.substr(1, host.size() - 2);
    } else {
      SSL_set_tlsext_host_name(tls_->native_handle(), host.c_str());
    }
    // The certificate must match the host, or the bare IP literal, as well as chain to the
    // context's trusted roots.
    tls_->set_verify_callback(ssl::host_name_verification(host));
    tls_->async_handshake(
        ssl::stream_base::client, [self = shared_from_this()](beast::error_code handshake_ec) {
          if (self->done_) return;
          if (handshake_ec)
            return self->trouble(handshake_ec, "Couldn't reach that page securely.");
          self->send(*self->tls_);
        });
  }

  template <class Stream>
  void send(Stream& stream) {
    // An empty path is sent as "/", and the query is appended as it was parsed.
    std::string target = address_.path.empty() ? "/" : address_.path;
    if (!address_.query.empty()) target += "?" + address_.query;
    request_ = {http::verb::get, target, 11};
    // The Host header repeats an explicit port and keeps the brackets of an IPv6 literal.
    request_.set(http::field::host,
                 address_.host + (address_.port.empty() ? "" : ":" + address_.port));
    request_.set(http::field::user_agent,
                 "Mozilla/5.0 (compatible; TrovekLinkTitle/" TROVEK_VERSION ")");
    request_.set(http::field::accept, "text/html,application/xhtml+xml");
    // Asking for no compression lets the body be searched as it arrives; answered refuses any
    // other encoding.
    request_.set(http::field::accept_encoding, "identity");
    request_.set(http::field::connection, "close");
    http::async_write(stream, request_,
                      [self = shared_from_this(), &stream](beast::error_code ec, std::size_t) {
                        if (self->done_) return;
                        if (ec) return self->trouble(ec, "Couldn't get that page.");
                        self->read_head(stream);
                      });
  }

  template <class Stream>
  void read_head(Stream& stream) {
    // Each response gets a fresh parser, since a redirect reads a new message on a new connection;
    // searched_ restarts with it.
    parser_.emplace();
    searched_ = 0;
    parser_->header_limit(32 * 1024);
    // Read piece by piece up to the cap below (the largest limit: 1.74 mishandles none).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // Bytes left over from the previous connection must not be parsed as part of this one.
    buffer_.clear();
    http::async_read_header(
        stream, buffer_, *parser_,
        [self = shared_from_this(), &stream](beast::error_code ec, std::size_t) {
          if (self->done_) return;
          if (ec) return self->trouble(ec, "Couldn't get that page.");
          self->answered(stream);
        });
  }

  template <class Stream>
  void answered(Stream& stream) {
    const auto& head = parser_->get();
    unsigned status = head.result_int();
    auto location = head.find(http::field::location);
    // A 3xx without a Location header falls through to the status check below and answers 502.
    if (status >= 300 && status < 400 && location != head.end()) {
      // With most_redirects at 4, four redirects are followed and the fifth is refused.
      if (++redirects_ > LinkTitles::most_redirects) {
        return finish(failure(502, "The page redirects too many times."));
      }
      std::string next = resolve_location(address_, std::string(location->value()));
      // Closing the lowest layer ends the old connection, whether plain or TLS, before visit
      // starts the next one.
      beast::get_lowest_layer(stream).close();
      return visit(next, true);
    }
    if (status < 200 || status >= 300) {
      return finish(failure(502, "The page answered " + std::to_string(status) + "."));
    }
    std::string type = to_lower(head[http::field::content_type]);
    // A missing Content-Type is let through; a present one must start with one of the HTML types,
    // so parameters such as a charset are allowed.
    if (!type.empty() && type.rfind("text/html", 0) != 0 &&
        type.rfind("application/xhtml+xml", 0) != 0) {
      return finish(failure(422, "That address is not a web page."));
    }
    std::string encoding = to_lower(head[http::field::content_encoding]);
    if (!encoding.empty() && encoding != "identity") {
      return finish(failure(502, "The page came compressed in a way this service does not read."));
    }
    read_body(stream);
  }

  template <class Stream>
  void read_body(Stream& stream) {
    const std::string& body = parser_->get().body();
    // Only what arrived since the last look (and a tag's length before it) is searched.
    std::size_t from = searched_ > 7 ? searched_ - 7 : 0;
    bool title_ended = has_title_end(std::string_view(body).substr(from));
    searched_ = body.size();
    // The body can pass body_cap by up to one read, because the size is checked only after each
    // read.
    if (parser_->is_done() || body.size() >= LinkTitles::body_cap || title_ended) {
      return conclude();
    }
    http::async_read_some(stream, buffer_, *parser_,
                          [self = shared_from_this(), &stream](beast::error_code ec, std::size_t) {
                            if (self->done_) return;
                            // A page that ends early may still have shown its title.
                            if (ec) return self->conclude();
                            self->read_body(stream);
                          });
  }

  void conclude() {
    // Searches the whole body read so far, not only the newest piece.
    auto title = page_title(parser_->get().body());
    if (!title) return finish(failure(404, "That page has no title."));
    // Produces compact output without escaping non-ASCII characters; invalid UTF-8 in the title is
    // replaced rather than making dump throw.
    finish(Response::json_text(nlohmann::json{{"title", *title}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace)));
  }

  // A failed step: the time ran out (the streams share the whole fetch's deadline), or the
  // page could not be had.
  void trouble(beast::error_code ec, const std::string& detail) {
    // Timeouts come from the deadline timer or from the streams' own expiry; both carry
    // beast::error::timeout.
    finish(ec == beast::error::timeout ? failure(504, "That page took too long to answer.")
                                       : failure(502, detail));
  }

  void finish(Response response) {
    // Only the first outcome counts. Later handlers, including those delivered by the cancels
    // below, find done_ set and return.
    if (done_) return;
    done_ = true;
    deadline_.cancel();
    resolver_.cancel();
    if (tcp_) tcp_->close();
    if (tls_) beast::get_lowest_layer(*tls_).close();
    // The place taken in LinkTitles::fetch is given back before the reply, once per fetch.
    --owner_.running_;
    reply_(std::move(response));
  }

  LinkTitles& owner_;
  Reply reply_;
  net::strand<net::io_context::executor_type> strand_;
  tcp::resolver resolver_;
  net::steady_timer deadline_;
  // Fixed in start and shared by the timer and every stream of this fetch.
  std::chrono::steady_clock::time_point ends_at_;
  WebAddress address_;
  std::unique_ptr<beast::tcp_stream> tcp_;
  std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> tls_;
  http::request<http::empty_body> request_;
  beast::flat_buffer buffer_{64 * 1024};
  std::optional<http::response_parser<http::string_body>> parser_;
  std::size_t searched_ = 0;  // of the body, for the end of the title
  // Redirects followed so far, checked against LinkTitles::most_redirects.
  int redirects_ = 0;
  bool done_ = false;
};

LinkTitles::LinkTitles(net::io_context& io, Options options)
    : io_(io), options_(options), tls_(ssl::context::tls_client) {
  // Peers are verified against the system's default trust store, and SSL and TLS versions below
  // 1.2 are refused.
  tls_.set_default_verify_paths();
  tls_.set_verify_mode(ssl::verify_peer);
  tls_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                   ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
}

void LinkTitles::fetch(const std::string& url, Reply reply) {
  // fetch_add returns the count from before this fetch. With most_at_once at 16 and 16 fetches
  // running it returns 16, so the fetch is refused and the count is put back to 16.
  if (running_.fetch_add(1) >= options_.most_at_once) {
    --running_;
    return reply(failure(503, "Too many link titles are being fetched; try again shortly."));
  }
  // The new TitleFetch is kept alive by its own pending handlers; nothing here holds the pointer.
  std::make_shared<TitleFetch>(*this, std::move(reply))->start(url);
}

}  // namespace trovek::service
