#pragma once
// Stands in for the GTK main loop in tests of commands: answers posted to the main thread are
// queued and only delivered while the test pumps the loop.

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/router.hpp"

namespace trovek::shell::test_support {

class FakeMainLoop {
 public:
  MainPoster poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
    };
  }

  // Runs queued closures until `done` holds or about two seconds pass (async work finishes on
  // the pool meanwhile).
  void pump_until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
          fn = std::move(queue_.front());
          queue_.pop_front();
        }
      }
      if (fn) {
        fn();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  // Dispatches a call and pumps until it is answered.
  std::optional<Outcome> call(Router& router, const Call& call) {
    std::optional<Outcome> out;
    router.dispatch(call, [&](Outcome o) { out = std::move(o); });
    pump_until([&] { return out.has_value(); });
    return out;
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace trovek::shell::test_support
