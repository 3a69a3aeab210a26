/*
 * Checks Listeners, the ordered callback list behind the shell's events. add returns an Id, remove
 * drops a listener by that Id, and notify calls each current listener with the same arguments.
 */
#include "shell/listeners.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trovek::shell {
namespace {

TEST(ListenersTest, EveryListenerHearsInTheOrderAddedUntilRemoved) {
  Listeners<const std::string&, int> listeners;
  std::vector<std::string> heard;
  listeners.add(
      [&](const std::string& what, int n) { heard.push_back("a " + what + std::to_string(n)); });
  const auto b = listeners.add(
      [&](const std::string& what, int n) { heard.push_back("b " + what + std::to_string(n)); });
  listeners.notify("x", 1);
  listeners.remove(b);
  listeners.notify("y", 2);
  EXPECT_EQ(heard, (std::vector<std::string>{"a x1", "b x1", "a y2"}));
}

TEST(ListenersTest, ChangesDuringANotificationTakeEffectAtOnceForRemovalsAndNextTimeForAdditions) {
  Listeners<> listeners;
  std::vector<std::string> heard;
  Listeners<>::Id second = 0;
  // During one notify, this first listener removes the second, which is then skipped in that same
  // round. It also adds another listener, which is heard only from the next notify on.
  listeners.add([&] {
    heard.push_back("first");
    listeners.remove(second);
    listeners.add([&] { heard.push_back("added"); });
  });
  second = listeners.add([&] { heard.push_back("second"); });
  listeners.notify();
  EXPECT_EQ(heard, (std::vector<std::string>{"first"}));
  heard.clear();
  listeners.notify();
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "added"}));
}

// Arguments are passed by reference, so one listener's change to the request is seen by the
// caller. This is how on_close_requested's prevent flag reaches the shell.
TEST(ListenersTest, ListenersShareWhatTheyAreHandedByReference) {
  struct Request {
    bool prevent = false;
  };
  Listeners<Request&> listeners;
  listeners.add([](Request&) {});
  listeners.add([](Request& r) { r.prevent = true; });
  Request request;
  listeners.notify(request);
  EXPECT_TRUE(request.prevent);
}

// An old Id doesn't match a later listener. After removing id and adding anew, removing id again
// leaves the new listener in place, so calls ends at 1.
TEST(ListenersTest, ALeftOverIdRemovesNothing) {
  Listeners<> listeners;
  int calls = 0;
  const auto id = listeners.add([&] { ++calls; });
  listeners.remove(id);
  listeners.add([&] { ++calls; });
  listeners.remove(id);
  listeners.notify();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace trovek::shell
