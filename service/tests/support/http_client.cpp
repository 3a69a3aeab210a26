/*
 * Two blocking loopback clients. http_request sends one Beast-built HTTP/1.1 request on a fresh
 * connection and turns the reply into an HttpResponse with lower-cased header names. raw_exchange
 * writes arbitrary bytes and collects whatever comes back. Each call makes its own io_context and
 * socket, so calls share no state.
 */
#include "support/http_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace trovek::service::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
tcp::endpoint loopback(std::uint16_t port) { return {net::ip::make_address("127.0.0.1"), port}; }
}  // namespace

HttpResponse http_request(std::uint16_t port, const std::string& method, const std::string& target,
                          const std::string& body, const Headers& headers) {
  net::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(loopback(port));
  // The version argument 11 is Beast's encoding of HTTP/1.1.
  http::request<http::string_body> request(http::string_to_verb(method), target, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [name, value] : headers) request.set(name, value);
  // A JSON content type is added only when there is a body and the caller set no content type.
  if (!body.empty() && request.find(http::field::content_type) == request.end()) {
    request.set(http::field::content_type, "application/json");
  }
  request.body() = body;
  // Sets Content-Length from the body.
  request.prepare_payload();
  http::write(stream, request);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raises Beast's default body limit to 64 MiB so large downloads parse.
  parser.body_limit(64 * 1024 * 1024);
  http::read(stream, buffer, parser);
  auto message = parser.release();
  HttpResponse response;
  response.status = message.result_int();
  for (const auto& field : message) {
    std::string name(field.name_string());
    // Lower-casing lets header("content-type") find any spelling; a repeated header name keeps its
    // last value.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    response.headers[name] = std::string(field.value());
  }
  response.body = std::move(message.body());
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return response;
}

std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
  net::io_context io;
  tcp::socket socket(io);
  socket.connect(loopback(port));
  net::write(socket, net::buffer(bytes));
  std::string received;
  std::array<char, 4096> chunk{};
  beast::error_code ec;
  // Stops on any error, including end of stream when the server closes, or after 1 MiB; bytes
  // returned together with the error are still kept.
  while (!ec && received.size() < 1024 * 1024) {
    std::size_t n = socket.read_some(net::buffer(chunk), ec);
    received.append(chunk.data(), n);
  }
  return received;
}

}  // namespace trovek::service::testing
