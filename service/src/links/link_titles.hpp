#pragma once
// Fetches the title of a web page for a saved link. Only http and https, only public
// addresses (every address a name resolves to is checked, and the connection goes to a
// checked one, so a name cannot be re-pointed between check and use), redirects followed a
// few times with the same checks, one time limit for the whole fetch, and at most
// `body_cap` bytes of the page read. Runs on the service's I/O threads without blocking them.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstddef>
#include <string>

#include "http/message.hpp"

namespace trovek::service {

class LinkTitles {
 public:
  struct Options {
    std::chrono::milliseconds timeout{5000};
    bool allow_private = false;     // tests on one machine only
    std::size_t most_at_once = 16;  // fetches in progress across all callers
  };
  static constexpr std::size_t body_cap = 512 * 1024;
  static constexpr int most_redirects = 4;

  LinkTitles(boost::asio::io_context& io, Options options);

  // Answers `{"title": …}`, or an error with `detail`: 400 for an address it will not fetch,
  // 403 for a private one, 404 for a page without a title, 502 when the page cannot be had,
  // 503 when too many fetches run, 504 when the time is up.
  void fetch(const std::string& url, Reply reply);

 private:
  friend class TitleFetch;
  boost::asio::io_context& io_;
  Options options_;
  boost::asio::ssl::context tls_;
  std::atomic<std::size_t> running_{0};
};

}  // namespace trovek::service
