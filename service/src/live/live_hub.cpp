/*
 * Keeps each account's live sockets and per-note channels behind one mutex, forwards committed
 * events to them, and runs the edit lease for each note. Page text arrives through received_text,
 * which hands JSON objects to received; that dispatches sub to subscribe (which reads the note
 * outside the lock) and unsub, claim and release under the lock. A claim becomes a holder or a
 * queued waiter; request_release and start_grace ask the holder to let go and time it out;
 * pass_lease hands the lease to the oldest waiter still subscribed. With a directory, granted,
 * wait_elsewhere and let_go consult or update it, and holder_changed_elsewhere and
 * release_asked_elsewhere carry the other instances' news back into the same channels.
 */
#include "live/live_hub.hpp"

#include <algorithm>

#include "log/log.hpp"
#include "util/text.hpp"

namespace trovek::service {

using nlohmann::json;

namespace {

// The function-local static makes the first call fetch the logger once; later calls return the
// same pointer.
std::shared_ptr<spdlog::logger> logger() {
  static auto log = trovek::log::get("service");
  return log;
}

// A null holder means nobody is known to hold the note, here or elsewhere, e.g.
// {"type":"token","note":n,"holder":null}.
json token_message(const std::string& note, const std::optional<std::string>& holder) {
  return {{"type", "token"}, {"note", note}, {"holder", holder ? json(*holder) : json(nullptr)}};
}

// A local holder is named by its page's origin id; a null pointer gives the null holder.
json token_message(const std::string& note, const LivePeer* holder) {
  return token_message(note,
                       holder != nullptr ? std::optional(holder->identity().origin) : std::nullopt);
}

json gone_message(const std::string& note) { return {{"type", "gone"}, {"note", note}}; }

// A missing or non-string member yields an empty string, so e.g. {"type":5} matches no message
// type and an absent note fails the uuid check.
std::string text_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Serialized once with no indentation and shared, so one event costs one dump however many sockets
// receive it.
std::shared_ptr<const std::string> live_text(const json& message) {
  return std::make_shared<const std::string>(
      message.dump(-1, ' ', false, json::error_handler_t::replace));
}

LiveHub::LiveHub(boost::asio::io_context& io, NoteReader read_note, std::string latest_version)
    : io_(io), read_note_(std::move(read_note)), latest_version_(std::move(latest_version)) {}

// The map keeps the socket alive through its shared_ptr until leave; `latest` is sent while the
// lock is held.
void LiveHub::join(const std::shared_ptr<LivePeer>& socket) {
  std::lock_guard lock(mutex_);
  accounts_[socket->identity().account_id].sockets.emplace(socket.get(), socket);
  socket->send(live_text({{"type", "latest"}, {"version", latest_version_}}));
}

void LiveHub::leave(const std::shared_ptr<LivePeer>& socket) {
  std::lock_guard lock(mutex_);
  auto it = accounts_.find(socket->identity().account_id);
  if (it == accounts_.end()) return;
  Account& account = it->second;
  // Iterates a copy because drop_subscriber erases from socket->notes while it runs.
  for (const std::string& note : std::set<std::string>(socket->notes)) {
    drop_subscriber(account, note, socket.get());
  }
  account.sockets.erase(socket.get());
  // An account with no sockets left is removed; by then each of its channels has been dropped
  // along with its subscribers.
  if (account.sockets.empty()) accounts_.erase(it);
}

std::size_t LiveHub::socket_count() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [id, account] : accounts_) count += account.sockets.size();
  return count;
}

void LiveHub::received(const std::shared_ptr<LivePeer>& socket, const json& message) {
  std::string type = text_member(message, "type");
  std::string note = text_member(message, "note");
  // Every message type needs a uuid note, `sub` included.
  if (!is_uuid(note)) return;
  // `sub` is handled before the lock is taken, because subscribe locks on its own and reads the
  // note between its two locked sections.
  if (type == "sub") return subscribe(socket, note, message);

  std::lock_guard lock(mutex_);
  auto it = accounts_.find(socket->identity().account_id);
  if (it == accounts_.end()) return;
  Account& account = it->second;
  if (type == "unsub") {
    drop_subscriber(account, note, socket.get());
  } else if (type == "claim") {
    claim(account, it->first, note, socket.get());
  } else if (type == "release") {
    auto channel = account.channels.find(note);
    if (channel == account.channels.end()) return;
    Channel& ch = channel->second;
    // A release from the holder passes the lease on; from anyone else it only withdraws that
    // socket's queued claim.
    if (ch.holder == socket.get()) {
      pass_lease(it->first, note, ch);
    } else {
      ch.waiting.erase(std::remove(ch.waiting.begin(), ch.waiting.end(), socket.get()),
                       ch.waiting.end());
    }
  }
}

void LiveHub::received_text(const std::shared_ptr<LivePeer>& socket, std::string_view text) {
  // Parsing with exceptions off turns malformed text into a discarded value, which is not an
  // object and so is dropped, as are arrays and scalars.
  auto message = json::parse(text, nullptr, false);
  if (message.is_object()) received(socket, message);
}

void LiveHub::subscribe(const std::shared_ptr<LivePeer>& socket, const std::string& note,
                        const json& message) {
  const std::string& account_id = socket->identity().account_id;
  {
    std::lock_guard lock(mutex_);
    auto it = accounts_.find(account_id);
    // A socket that has already left (or never joined) cannot subscribe.
    if (it == accounts_.end() || it->second.sockets.count(socket.get()) == 0) return;
    // At 256 followed notes a new note is refused, but a socket may still re-subscribe to a note
    // it follows, which reads it again.
    if (socket->notes.size() >= most_followed_notes && socket->notes.count(note) == 0) return;
    // Subscribed before reading, so that a change committed meanwhile is not missed; held back
    // until the text read is sent, so that it does not arrive before older text.
    Channel& ch = it->second.channels[note];
    ch.subscribers.insert(socket.get());
    // Creates or empties the held-back list, so a repeated `sub` discards messages held for the
    // earlier read.
    ch.reading[socket.get()].clear();
    socket->notes.insert(note);
  }
  std::optional<json> record;
  std::optional<std::string> held_elsewhere;
  bool read = true;
  // The read runs without the lock so a slow database does not stall other sockets; a failure
  // sends no text but still sends the token.
  try {
    record = read_note_(account_id, note);
    if (directory_ != nullptr) held_elsewhere = directory_->held_by(account_id, note);
  } catch (const std::exception& e) {
    TROVEK_WARN(logger(), "live: cannot read a subscribed note: {}", e.what());
    read = false;
  }

  std::lock_guard lock(mutex_);
  auto it = accounts_.find(account_id);
  if (it == accounts_.end()) return;
  auto channel = it->second.channels.find(note);
  // Unsubscribed, or the note deleted (and `gone` sent), while it was being read.
  if (channel == it->second.channels.end() ||
      channel->second.subscribers.count(socket.get()) == 0) {
    return;
  }
  Channel& ch = channel->second;
  // Extracting ends the held-back phase: later messages go straight out, and `held` owns what was
  // queued meanwhile.
  auto held = ch.reading.extract(socket.get());
  // A note the service does not hold (yet: its creation may still be on its way) gets no text;
  // the channel is ready for when it arrives.
  if (read && record) {
    ch.space_id = (*record)["space_id"].get<std::string>();
    // `rev` is the revision the page already has; text is sent only when the stored one is newer
    // or no integer was given, e.g. rev 7 with stored 8 sends, stored 7 does not.
    const json& rev = message.contains("rev") ? message["rev"] : json();
    if (!rev.is_number_integer() ||
        (*record)["revision"].get<std::int64_t>() > rev.get<std::int64_t>()) {
      socket->send(live_text({{"type", "content"},
                              {"note", note},
                              {"title", (*record)["title"]},
                              {"content", (*record)["content"]},
                              {"updated_at", (*record)["updated_at"]},
                              {"revision", (*record)["revision"]}}));
    }
  }
  if (held) {
    for (auto& text : held.mapped()) socket->send(std::move(text));
  }
  // The directory's answer is used only when nothing is known locally, so it does not overwrite
  // fresher news from holder_changed_elsewhere.
  if (ch.holder == nullptr && !ch.elsewhere) ch.elsewhere = held_elsewhere;
  socket->send(live_text(ch.holder != nullptr ? token_message(note, ch.holder)
                                              : token_message(note, ch.elsewhere)));
}

void LiveHub::claim(Account& account, const std::string& account_id, const std::string& note,
                    LivePeer* socket) {
  auto it = account.channels.find(note);
  // Only a subscriber of the note may claim it.
  if (it == account.channels.end() || it->second.subscribers.count(socket) == 0) return;
  // The lease names a page by its origin id: a page that gave none cannot hold it.
  if (socket->identity().origin.empty()) return;
  Channel& ch = it->second;
  if (ch.holder == socket) {
    // A repeated claim by the holder just repeats the token to it.
    socket->send(live_text(token_message(note, socket)));
    return;
  }
  // Nobody holds it, or the same page does on an older socket.
  if (ch.holder == nullptr || ch.holder->identity().origin == socket->identity().origin) {
    // The directory refused or failed: the claimer queues once, and the holder elsewhere is asked
    // unless a grace timer already runs.
    if (ch.holder == nullptr && !granted(account_id, note, ch, *socket)) {
      if (std::find(ch.waiting.begin(), ch.waiting.end(), socket) == ch.waiting.end()) {
        ch.waiting.push_back(socket);
      }
      if (!ch.grace) wait_elsewhere(account_id, note, ch);
      return;
    }
    if (ch.holder == nullptr) {
      // Its wait for a holder elsewhere is over (that holder's instance stopped).
      ch.waiting.erase(std::remove(ch.waiting.begin(), ch.waiting.end(), socket), ch.waiting.end());
      ch.grace.reset();
      // Bumping the count makes any pending grace handler stale.
      ++ch.request;
      ch.elsewhere.reset();
    }
    ch.holder = socket;
    tell_subscribers(ch, token_message(note, socket));
    // Claimers already waiting make the new holder receive a release request at once.
    if (!ch.waiting.empty() && !ch.grace) request_release(account_id, note, ch);
    return;
  }
  if (std::find(ch.waiting.begin(), ch.waiting.end(), socket) == ch.waiting.end()) {
    ch.waiting.push_back(socket);
  }
  // A different page holds it: a release request goes out unless one is already pending, shown by
  // a running grace timer.
  if (!ch.grace) request_release(account_id, note, ch);
}

void LiveHub::request_release(const std::string& account_id, const std::string& note,
                              Channel& channel) {
  // Requires a local holder; every caller checks or has just set one.
  channel.holder->send(live_text({{"type", "release_request"}, {"note", note}}));
  start_grace(account_id, note, channel);
}

void LiveHub::start_grace(const std::string& account_id, const std::string& note,
                          Channel& channel) {
  // Assigning the new timer destroys any earlier one, which cancels it; the captured count lets
  // the handler tell whether it is still current.
  std::uint64_t request = ++channel.request;
  channel.grace = std::make_unique<boost::asio::steady_timer>(io_, release_grace);
  channel.grace->async_wait([this, account_id, note, request](boost::system::error_code ec) {
    // A cancelled or destroyed timer reports an error and does nothing.
    if (ec) return;
    std::lock_guard lock(mutex_);
    auto account = accounts_.find(account_id);
    if (account == accounts_.end()) return;
    auto it = account->second.channels.find(note);
    if (it == account->second.channels.end() || it->second.request != request) return;
    // With no local holder the grace covered a wait for another instance; pass_lease then tries
    // the directory again.
    if (it->second.holder != nullptr) {
      TROVEK_INFO(logger(),
                  "live: a page kept a note's lease past a release request; passing it on");
    }
    pass_lease(account_id, note, it->second);
  });
}

void LiveHub::pass_lease(const std::string& account_id, const std::string& note, Channel& channel) {
  // Destroying the timer (even from its own handler) cancels it; the count marks it stale.
  channel.grace.reset();
  ++channel.request;
  bool held_here = channel.holder != nullptr;
  channel.holder = nullptr;
  // Waiters are tried oldest first, skipping those that unsubscribed, e.g. waiting [A, B] with A
  // gone makes B the holder.
  while (!channel.waiting.empty() && channel.holder == nullptr) {
    LivePeer* next = channel.waiting.front();
    channel.waiting.pop_front();
    if (channel.subscribers.count(next) == 0) continue;
    if (!granted(account_id, note, channel, *next)) {
      // Another instance's page holds it (took it over, or claimed first): wait for it.
      channel.waiting.push_front(next);
      wait_elsewhere(account_id, note, channel);
      return;
    }
    channel.holder = next;
  }
  if (channel.holder != nullptr) {
    channel.elsewhere.reset();
  } else if (held_here) {
    // Nobody here took over a lease held here, so the directory's entry is dropped and subscribers
    // hear of no holder.
    let_go(account_id, note);
  } else {
    return;  // nothing changed here
  }
  tell_subscribers(channel, token_message(note, channel.holder));
  // Others still queued mean the new holder is asked to release straight away.
  if (channel.holder != nullptr && !channel.waiting.empty()) {
    request_release(account_id, note, channel);
  }
}

// Removes the socket from every list of the channel; a lease it held is dropped with the channel
// when it was the last subscriber, and passed on otherwise.
void LiveHub::drop_subscriber(Account& account, const std::string& note, LivePeer* socket) {
  socket->notes.erase(note);
  auto it = account.channels.find(note);
  if (it == account.channels.end()) return;
  Channel& ch = it->second;
  ch.subscribers.erase(socket);
  ch.reading.erase(socket);
  ch.waiting.erase(std::remove(ch.waiting.begin(), ch.waiting.end(), socket), ch.waiting.end());
  if (ch.subscribers.empty()) {
    if (ch.holder == socket) let_go(socket->identity().account_id, note);
    account.channels.erase(it);
  } else if (ch.holder == socket) {
    pass_lease(socket->identity().account_id, note, ch);
  }
}

// `gone` goes straight out, even to subscribers still reading, and their reading entries vanish
// with the channel, so subscribe's later check finds no channel and sends no text.
void LiveHub::close_channel(Account& account, const std::string& note) {
  auto it = account.channels.find(note);
  if (it == account.channels.end()) return;
  // Ends every subscription, those still reading the note included: they send no text.
  auto text = live_text(gone_message(note));
  for (LivePeer* socket : it->second.subscribers) {
    socket->send(text);
    socket->notes.erase(note);
  }
  if (it->second.holder != nullptr) let_go(it->second.holder->identity().account_id, note);
  account.channels.erase(it);
}

void LiveHub::tell_subscribers(Channel& channel, const json& message,
                               const std::string& except_origin) {
  // A non-empty except_origin skips every socket of that page, which already has the text it
  // wrote; subscribers still reading get the message queued instead.
  auto text = live_text(message);
  for (LivePeer* socket : channel.subscribers) {
    if (!except_origin.empty() && socket->identity().origin == except_origin) continue;
    auto reading = channel.reading.find(socket);
    if (reading != channel.reading.end()) {
      reading->second.push_back(text);
    } else {
      socket->send(text);
    }
  }
}

void LiveHub::publish(const std::string& account_id, const std::vector<json>& events) {
  std::lock_guard lock(mutex_);
  auto it = accounts_.find(account_id);
  if (it == accounts_.end()) return;
  Account& account = it->second;
  for (const json& event : events) {
    auto text = live_text(event);
    // Every event reaches every socket of the account before its effect on the channels is
    // applied.
    for (auto& [key, socket] : account.sockets) socket->send(text);

    std::string type = text_member(event, "type");
    if (type == "gone") {
      // A deleted Space takes its notes along.
      std::string space = text_member(event, "space");
      std::vector<std::string> notes;
      for (const auto& [note, channel] : account.channels) {
        if (!space.empty() && channel.space_id == space) notes.push_back(note);
      }
      for (const auto& note : notes) close_channel(account, note);
      continue;
    }
    if (type != "note") continue;
    std::string what = text_member(event, "event");
    // A creation carries the note under `note`.`id`; other note events carry its `id` directly.
    std::string note = what == "created" ? text_member(event.value("note", json::object()), "id")
                                         : text_member(event, "id");
    auto channel = account.channels.find(note);
    if (channel == account.channels.end()) continue;
    if (what == "created") {
      // A channel can exist before its note does, and the creation supplies the Space it belongs
      // to.
      channel->second.space_id = text_member(event, "space_id");
    } else if (what == "deleted") {
      close_channel(account, note);
    } else if (what == "updated") {
      const json fields = event.value("fields", json::object());
      // Only title or content changes produce text; the message carries just the fields present,
      // e.g. fields {title, revision} send title and revision.
      if (!fields.contains("title") && !fields.contains("content")) continue;
      json content = {{"type", "content"}, {"note", note}};
      for (const char* key : {"title", "content", "updated_at", "revision"}) {
        if (fields.contains(key)) content[key] = fields[key];
      }
      tell_subscribers(channel->second, content, text_member(event, "origin"));
    }
  }
}

bool LiveHub::granted(const std::string& account_id, const std::string& note, Channel& channel,
                      const LivePeer& socket) {
  // Without a directory every claim is granted.
  if (directory_ == nullptr) return true;
  try {
    auto other = directory_->take(account_id, note, socket.identity().origin);
    if (!other) return true;
    // The directory named another holder, which the channel records; a throw leaves `elsewhere` as
    // it was and also refuses.
    channel.elsewhere = std::move(other);
  } catch (const std::exception& e) {
    // Not known to be free: the claim waits and is tried again after the grace.
    TROVEK_WARN(logger(), "live: cannot take a note's lease: {}", e.what());
  }
  return false;
}

void LiveHub::wait_elsewhere(const std::string& account_id, const std::string& note,
                             Channel& channel) {
  try {
    // Reached from claim and pass_lease only after granted refused, which needs a directory; the
    // grace starts even when asking fails, so the claim is retried.
    directory_->ask_release(account_id, note);
  } catch (const std::exception& e) {
    TROVEK_WARN(logger(), "live: cannot ask for a note's lease: {}", e.what());
  }
  start_grace(account_id, note, channel);
}

void LiveHub::let_go(const std::string& account_id, const std::string& note) {
  // Without a directory there is no entry to drop.
  if (directory_ == nullptr) return;
  try {
    directory_->drop(account_id, note);
  } catch (const std::exception& e) {
    // The row stays until this instance stops, or one of its pages claims the note again.
    TROVEK_WARN(logger(), "live: cannot let go of a note's lease: {}", e.what());
  }
}

void LiveHub::holder_changed_elsewhere(const std::string& account_id, const std::string& note,
                                       const std::optional<std::string>& holder) {
  std::lock_guard lock(mutex_);
  auto account = accounts_.find(account_id);
  if (account == accounts_.end()) return;
  auto it = account->second.channels.find(note);
  if (it == account->second.channels.end()) return;
  Channel& ch = it->second;
  if (!holder) {
    // A local holder means this news predates it.
    if (ch.holder != nullptr) return;  // older news: this instance's page holds it now
    ch.elsewhere.reset();
    tell_subscribers(ch, token_message(note, ch.elsewhere));
    // The holder elsewhere let go, so local claimers try the directory again.
    if (!ch.waiting.empty()) pass_lease(account_id, note, ch);
    return;
  }
  ch.elsewhere = holder;
  // The directory's view wins: a local holder loses the lease, and bumping the count makes its
  // grace timer stale.
  if (ch.holder != nullptr) {
    // Taken over: the same page on a newer socket there, or this instance counted as stopped.
    ch.holder = nullptr;
    ch.grace.reset();
    ++ch.request;
  }
  tell_subscribers(ch, token_message(note, ch.elsewhere));
  if (!ch.waiting.empty()) wait_elsewhere(account_id, note, ch);
}

void LiveHub::release_asked_elsewhere(const std::string& account_id, const std::string& note) {
  std::lock_guard lock(mutex_);
  auto account = accounts_.find(account_id);
  if (account == accounts_.end()) return;
  auto it = account->second.channels.find(note);
  if (it == account->second.channels.end()) return;
  // A grace already running means a request is pending, so repeated asks neither resend it nor
  // restart the timer.
  if (it->second.holder != nullptr && !it->second.grace) {
    request_release(account_id, note, it->second);
  }
}

// Answers from this instance's channels: the origin of a local holder, and nothing when the note
// is held only elsewhere.
std::optional<std::string> LiveHub::holder(Connection&, const std::string& account_id,
                                           const std::string& note_id) const {
  std::lock_guard lock(mutex_);
  auto account = accounts_.find(account_id);
  if (account == accounts_.end()) return std::nullopt;
  auto channel = account->second.channels.find(note_id);
  if (channel == account->second.channels.end() || channel->second.holder == nullptr) {
    return std::nullopt;
  }
  return channel->second.holder->identity().origin;
}

}  // namespace trovek::service
