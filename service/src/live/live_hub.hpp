#pragma once
// The live sockets of every account: committed changes go to every socket of their account,
// and each note has a channel whose subscribers receive its current text and agree, through
// an edit lease, on the one page that may type into it.
//
// Lease rules: one holder per note. A `claim` while nobody holds makes the claimer the
// holder; a claim while another page holds queues the claimer and sends the holder
// `release_request`. When the holder releases (or unsubscribes, or its socket closes) the
// lease passes to the first claimer still waiting, else to nobody. A holder that does not
// answer a release request within `release_grace` loses the lease all the same. Every change
// of holder is sent as `token` to all the note's subscribers.
//
// With instances sharing a database, a lease directory has the last word on who holds a note:
// a page here takes the lease only when the directory grants it; otherwise it waits here, the
// holder's instance is asked to request a release, and the claim is tried again when that
// holder lets go or after `release_grace` (its instance may have stopped).

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "live/announcer.hpp"
#include "live/edit_leases.hpp"
#include "live/lease_directory.hpp"
#include "live/live_peer.hpp"

namespace trovek::service {

class LiveHub : public Announcer, public EditLeases, public LeaseEvents {
 public:
  static constexpr auto release_grace = std::chrono::seconds(20);
  // Notes one socket follows at once (a page follows the notes it has open); a `sub` beyond
  // them is ignored.
  static constexpr std::size_t most_followed_notes = 256;
  // The stored note of an account, when there is one; may throw.
  using NoteReader = std::function<std::optional<nlohmann::json>(const std::string& account_id,
                                                                 const std::string& note_id)>;

  LiveHub(boost::asio::io_context& io, NoteReader read_note, std::string latest_version);

  // Shares the leases with other instances through `directory` (set before serving).
  void share_leases(LeaseDirectory* directory) { directory_ = directory; }

  // A socket that completed its handshake for an account; it is sent `latest`.
  void join(const std::shared_ptr<LivePeer>& socket);
  // A socket that closed: it leaves every channel, and any lease it held passes on.
  void leave(const std::shared_ptr<LivePeer>& socket);
  // A message from a page: `sub`, `unsub`, `claim` or `release` for a note; others are ignored.
  void received(const std::shared_ptr<LivePeer>& socket, const nlohmann::json& message);
  // A text message as it came off the socket: JSON objects go to `received`, anything else is
  // ignored.
  void received_text(const std::shared_ptr<LivePeer>& socket, std::string_view text);

  void publish(const std::string& account_id, const std::vector<nlohmann::json>& events) override;
  std::optional<std::string> holder(Connection& c, const std::string& account_id,
                                    const std::string& note_id) const override;
  void holder_changed_elsewhere(const std::string& account_id, const std::string& note_id,
                                const std::optional<std::string>& holder) override;
  void release_asked_elsewhere(const std::string& account_id, const std::string& note_id) override;

  // How many sockets are connected (for the logs).
  std::size_t socket_count() const;

 private:
  struct Channel {
    std::string space_id;  // known once a subscription has read the note
    std::set<LivePeer*> subscribers;
    // Subscribers whose note is still being read, with the messages held back for them: what
    // happens meanwhile reaches them after the text they were read, never before it.
    std::map<LivePeer*, std::vector<std::shared_ptr<const std::string>>> reading;
    LivePeer* holder = nullptr;
    std::optional<std::string> elsewhere;  // the holder on another instance, as last heard
    std::deque<LivePeer*> waiting;         // claimers, oldest first
    std::uint64_t request = 0;  // counts release requests; a stale grace timer sees it moved
    std::unique_ptr<boost::asio::steady_timer> grace;
  };
  struct Account {
    std::map<LivePeer*, std::shared_ptr<LivePeer>> sockets;
    std::map<std::string, Channel> channels;
  };

  void subscribe(const std::shared_ptr<LivePeer>& socket, const std::string& note,
                 const nlohmann::json& message);
  void claim(Account& account, const std::string& account_id, const std::string& note,
             LivePeer* socket);
  // The following run under the lock.
  void drop_subscriber(Account& account, const std::string& note, LivePeer* socket);
  void pass_lease(const std::string& account_id, const std::string& note, Channel& channel);
  void request_release(const std::string& account_id, const std::string& note, Channel& channel);
  // Passes the lease on when the release grace runs out.
  void start_grace(const std::string& account_id, const std::string& note, Channel& channel);
  // Whether the directory lets `socket` hold the note (always, without one); when it does
  // not, the channel learns who holds it elsewhere.
  bool granted(const std::string& account_id, const std::string& note, Channel& channel,
               const LivePeer& socket);
  // Claimers here wait for a holder on another instance: it is asked to let go.
  void wait_elsewhere(const std::string& account_id, const std::string& note, Channel& channel);
  // This instance's holder let go and nobody here takes over.
  void let_go(const std::string& account_id, const std::string& note);
  void close_channel(Account& account, const std::string& note);
  void tell_subscribers(Channel& channel, const nlohmann::json& message,
                        const std::string& except_origin = {});

  boost::asio::io_context& io_;
  const NoteReader read_note_;
  const std::string latest_version_;
  LeaseDirectory* directory_ = nullptr;
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;
};

// One message as the text sent on the sockets (invalid UTF-8 replaced, never thrown).
std::shared_ptr<const std::string> live_text(const nlohmann::json& message);

}  // namespace trovek::service
