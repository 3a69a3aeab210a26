#pragma once
// A small web server on a free loopback port that serves fixed pages, for the link title
// tests: each path answers with a status, headers and a body, optionally after a delay.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace trovek::service::testing {

struct Page {
  unsigned status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::string location;  // for redirects
  std::chrono::milliseconds delay{0};
};

class PageServer {
 public:
  explicit PageServer(std::map<std::string, Page> pages);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve(boost::asio::ip::tcp::socket socket);

  std::map<std::string, Page> pages_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread accepting_;
  std::vector<std::thread> serving_;
};

}  // namespace trovek::service::testing
