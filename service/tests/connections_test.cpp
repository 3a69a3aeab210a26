// Connections a client opens faster than the service can take them: past the cap, and past the
// process's descriptors. Neither may stop the service from serving what is already open, nor
// make it spin.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/service_process.hpp"
#include "util/text.hpp"

namespace trovek::service::testing {
namespace {

using namespace std::chrono_literals;

// One kept-alive connection asking for a path the service does not have: the 404 needs no
// sign-in and no descriptor beyond the connection's own.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The status of the answer, or 0 when the connection ends (or stays silent) without one.
  unsigned ask() {
    static constexpr std::string_view request = "GET /nothing-here HTTP/1.1\r\nHost: t\r\n\r\n";
    if (!connected_ ||
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
      return 0;
    }
    std::string answer;
    std::size_t head_end = std::string::npos;
    std::size_t length = 0;
    while (head_end == std::string::npos || answer.size() < head_end + 4 + length) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 5000) <= 0) return 0;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return 0;
      answer.append(chunk, static_cast<std::size_t>(n));
      if (head_end == std::string::npos &&
          (head_end = answer.find("\r\n\r\n")) != std::string::npos) {
        std::string head = to_lower(answer.substr(0, head_end));
        std::size_t field = head.find("content-length:");
        if (field != std::string::npos) length = std::stoul(head.substr(field + 15));
      }
    }
    return static_cast<unsigned>(std::stoul(answer.substr(9, 3)));
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Whether a new connection is served within a while (descriptors and slots come back as the
// service notices closed connections).
bool new_connections_served(std::uint16_t port) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    if (Connection(port).ask() == 404) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(Connections, BeyondTheCapANewOneIsClosedAndTheOpenOnesAreServed) {
  ServiceProcess service({"--max-connections", "3"});
  std::vector<std::unique_ptr<Connection>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<Connection>(service.port()));
    ASSERT_EQ(open.back()->ask(), 404u) << "connection " << i;
  }

  EXPECT_EQ(Connection(service.port()).ask(), 0u) << "the fourth is closed unanswered";
  for (auto& connection : open) EXPECT_EQ(connection->ask(), 404u);

  open.pop_back();
  EXPECT_TRUE(new_connections_served(service.port())) << "a closed one leaves room";
}

TEST(Connections, OutOfDescriptorsTheServiceWaitsLogsOnceAndServesWhatIsOpen) {
  // A cap the descriptors cannot reach, so that accepting runs out of them first.
  ServiceProcess service({"--max-connections", "1000"}, {64, true});
  Connection before(service.port());
  ASSERT_EQ(before.ask(), 404u);

  std::vector<std::unique_ptr<Connection>> flood;
  for (int i = 0; i < 100; ++i) flood.push_back(std::make_unique<Connection>(service.port()));
  // A while in which an accept loop that tries again at once would log thousands of lines.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(before.ask(), 404u) << "a connection opened before is still served";

  std::string log = service.log();
  std::size_t reports = count_of(log, "accepting connections failed");
  EXPECT_GE(reports, 1u) << "the service ran out of descriptors:\n" << log.substr(0, 2000);
  EXPECT_LE(reports, 2u) << log.substr(0, 2000);

  flood.clear();
  EXPECT_TRUE(new_connections_served(service.port()));
}

}  // namespace
}  // namespace trovek::service::testing
