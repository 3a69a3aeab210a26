/*
 * Runs a blocking HTTP server on loopback that answers from a fixed map of pages. The constructor
 * binds port 0, reads back the port the system chose, and starts a thread that accepts connections
 * and gives each its own serving thread. Each serving thread reads one request, writes the
 * matching page or a 404, then shuts the socket. The destructor wakes the accept loop, joins it,
 * then joins every serving thread, so all responses finish before the object goes away.
 */
#include "support/page_server.hpp"

#include <sys/socket.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace trovek::service::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

PageServer::PageServer(std::map<std::string, Page> pages)
    : pages_(std::move(pages)), acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
  port_ = acceptor_.local_endpoint().port();
  accepting_ = std::thread([this] {
    while (true) {
      beast::error_code ec;
      tcp::socket socket = acceptor_.accept(ec);
      // Any accept error ends the loop, including the one the destructor causes by shutting the
      // listening socket.
      if (ec) return;
      serving_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  });
}

PageServer::~PageServer() {
  // Shutting the listening socket down wakes the blocked accept.
  ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
  accepting_.join();
  beast::error_code ignored;
  acceptor_.close(ignored);
  for (auto& thread : serving_) thread.join();
}

void PageServer::serve(tcp::socket socket) {
  beast::error_code ec;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::read(socket, buffer, request, ec);
  if (ec) return;
  http::response<http::string_body> response;
  // Only an exact target matches, so a path with a query string gets a 404.
  auto it = pages_.find(std::string(request.target()));
  if (it == pages_.end()) {
    response.result(404);
  } else {
    const Page& page = it->second;
    // The delay passes before any byte is written, so the client sees nothing at all until it
    // ends.
    std::this_thread::sleep_for(page.delay);
    response.result(page.status);
    response.set(http::field::content_type, page.content_type);
    if (!page.location.empty()) response.set(http::field::location, page.location);
    response.body() = page.body;
  }
  response.prepare_payload();
  http::write(socket, response, ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
}

}  // namespace trovek::service::testing
