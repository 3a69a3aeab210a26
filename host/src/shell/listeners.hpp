#pragma once
// Several modules may follow one happening of the shell (a window's focus, the application's
// activation, the run events): each adds its listener, and may remove it again by its id.
// Used on the main thread only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace trovek::shell {

template <typename... Args>
class Listeners {
 public:
  using Id = std::uint64_t;
  using Listener = std::function<void(Args...)>;

  Id add(Listener listener) {
    listeners_.emplace_back(++last_id_, std::make_shared<Listener>(std::move(listener)));
    return last_id_;
  }

  void remove(Id id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  }

  // Calls the listeners in the order they were added. A listener may add or remove listeners:
  // one added meanwhile hears the next happening, one removed meanwhile is not called any more.
  void notify(Args... args) const {
    const auto snapshot = listeners_;
    for (const auto& [id, listener] : snapshot) {
      if (present(id)) (*listener)(args...);
    }
  }

 private:
  bool present(Id id) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [id](const auto& entry) { return entry.first == id; });
  }

  Id last_id_ = 0;
  std::vector<std::pair<Id, std::shared_ptr<Listener>>> listeners_;
};

}  // namespace trovek::shell
