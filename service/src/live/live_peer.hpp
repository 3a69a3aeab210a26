#pragma once
// What the live hub knows of a page's socket: whose it is, how to send to it, and which notes
// it follows.

#include <memory>
#include <set>
#include <string>
#include <utility>

namespace trovek::service {

class LivePeer {
 public:
  struct Identity {
    std::string account_id;
    std::string origin;  // the page's origin id; empty when it gave none
  };

  explicit LivePeer(Identity identity) : identity_(std::move(identity)) {}
  virtual ~LivePeer() = default;
  LivePeer(const LivePeer&) = delete;
  LivePeer& operator=(const LivePeer&) = delete;

  const Identity& identity() const { return identity_; }
  // Queues one text message; from any thread. The text is shared between the pages it goes to.
  virtual void send(std::shared_ptr<const std::string> text) = 0;

  // The notes this page follows; only the hub touches it, under its own lock.
  std::set<std::string> notes;

 private:
  Identity identity_;
};

}  // namespace trovek::service
