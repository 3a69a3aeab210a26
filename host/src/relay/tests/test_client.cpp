// Asks the relay for an upgrade with an Origin and prints the HTTP status of its answer:
//   host_relay_test_client PORT ORIGIN
// The relay tests run it as another user, whose program the relay must refuse.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  if (argc != 3) {
    std::cerr << "usage: host_relay_test_client PORT ORIGIN\n";
    return 2;
  }
  try {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect(
        {asio::ip::address_v4::loopback(), static_cast<unsigned short>(std::atoi(argv[1]))});
    http::request<http::empty_body> request{http::verb::get, "/", 11};
    request.set(http::field::host, std::string("127.0.0.1:") + argv[1]);
    request.set(http::field::upgrade, "websocket");
    request.set(http::field::connection, "upgrade");
    request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    request.set(http::field::sec_websocket_version, "13");
    request.set(http::field::origin, argv[2]);
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response_parser<http::empty_body> response;
    http::read_header(socket, buffer, response);
    std::cout << response.get().result_int() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
