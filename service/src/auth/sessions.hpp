#pragma once
// Whether a sign-in's session is still open. Every request with an access token asks, so that
// a token of an ended session is refused at once rather than when it expires. Open sessions
// are remembered in memory; ending sessions forgets them.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "store/store.hpp"

namespace trovek::service {

class Sessions {
 public:
  explicit Sessions(Store& store) : store_(store) {}

  // Whether `session_id` is an open session of `account_id`.
  bool open(const std::string& account_id, const std::string& session_id);
  // Call after committing the end of any of the account's sessions.
  void ended(const std::string& account_id);

 private:
  static constexpr std::size_t remembered_limit = 100'000;

  Store& store_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::string> open_;  // session id → account id
  // Moves with every end, so that an answer read before an end is not remembered after it.
  std::uint64_t generation_ = 0;
};

}  // namespace trovek::service
