/*
 * Checks the window rights of the catalogue through a router that has no handlers, so the answer
 * text alone shows whether the rights let a call through. A refused call names the window, a call
 * let through reports the command as not available, and a name absent from the catalogue is not
 * found. Two tests walk the whole catalogue, so any new command must fit the main and pill rules
 * they state.
 */
#include "app/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/identity.hpp"
#include "support/fake_main_loop.hpp"

namespace trovek {
namespace {

using shell::Call;
using shell::Failure;
using shell::Outcome;

// A router over the application's catalogue with no command registered: every call the rights
// let through answers that it is not available, every other is refused.
class CatalogueRightsTest : public ::testing::Test {
 protected:
  // Any outcome that is not a failure, or no outcome at all, becomes "an answer", which matches
  // none of the expected messages and so fails the check.
  std::string answer(const std::string& command, const std::string& window) {
    auto out = loop.call(router, Call{.command = command, .window = window});
    if (!out || !std::holds_alternative<Failure>(*out)) return "an answer";
    return std::get<Failure>(*out).message;
  }

  // Declared before the router so both exist when the router is built from them, since members are
  // constructed in declaration order.
  boost::asio::thread_pool pool{1};
  shell::test_support::FakeMainLoop loop;
  shell::Router router{catalogue(), pool, loop.poster()};
};

// An allowed call expects the not-available text because no handler is registered; an unknown
// window such as "settings" or an empty window name is refused like the pill.
TEST_F(CatalogueRightsTest, EachWindowReachesOnlyItsCommands) {
  struct Case {
    std::string command;
    std::string window;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"plugin:sql|select", kMainWindow, true},
      {"plugin:sql|select", kPillWindow, false},
      {"plugin:sql|load", kPillWindow, false},
      {"plugin:sql|execute", kPillWindow, false},
      {"plugin:sql|batch", kMainWindow, true},
      {"plugin:sql|batch", kPillWindow, false},
      {"plugin:process|restart", kMainWindow, true},
      {"plugin:process|restart", kPillWindow, false},
      {"plugin:updater|download_and_install", kPillWindow, false},
      {"kept_read", kMainWindow, true},
      {"kept_read", kPillWindow, false},
      {"kept_write", kPillWindow, false},
      {"secret_get", kMainWindow, true},
      {"secret_get", kPillWindow, false},
      {"secret_set", kPillWindow, false},
      {"oauth_listen", kPillWindow, false},
      {"set_pill_style", kMainWindow, true},
      {"set_pill_style", kPillWindow, false},
      {"set_pill_hit_size", kPillWindow, true},
      {"set_pill_hit_size", kMainWindow, false},
      {"focus_main_window", kPillWindow, true},
      {"focus_main_window", kMainWindow, true},
      {"plugin:window|start_dragging", kPillWindow, true},
      {"plugin:event|listen", kPillWindow, true},
      {"plugin:event|unlisten", kPillWindow, true},
      {"relay_set_secret", kMainWindow, true},
      {"relay_set_secret", kPillWindow, false},
      {"kept_read", "settings", false},
      {"focus_main_window", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.window);
    EXPECT_EQ(answer(c.command, c.window),
              c.allowed ? c.command + " is not available in this build"
                        : c.command + " is not allowed from the " + c.window + " window");
  }
}

TEST_F(CatalogueRightsTest, TheMainWindowReachesAllButThePillsOwnReport) {
  for (const auto& command : catalogue().commands()) {
    SCOPED_TRACE(command.name);
    EXPECT_EQ(command.allows(kMainWindow), command.name != "set_pill_hit_size");
  }
}

// Compared as a whole set, so a command newly opened to the pill fails here until it is added to
// the expected list.
TEST_F(CatalogueRightsTest, ThePillWindowReachesOnlyWhatThePillPageCalls) {
  std::set<std::string> reachable;
  for (const auto& command : catalogue().commands()) {
    if (command.allows(kPillWindow)) reachable.insert(command.name);
  }
  EXPECT_EQ(reachable, (std::set<std::string>{"focus_main_window", "set_pill_hit_size",
                                              "plugin:window|start_dragging", "plugin:event|listen",
                                              "plugin:event|unlisten"}));
}

TEST_F(CatalogueRightsTest, UndeclaredNamesAreUnknownToEveryWindow) {
  for (const std::string window : {kMainWindow, kPillWindow}) {
    // The trailing space in "kept_read " shows that names must match exactly, with no trimming.
    for (const std::string name : {"plugin:sql|close", "secret_list", "kept_read "}) {
      EXPECT_EQ(answer(name, window), "command " + name + " not found") << window;
    }
  }
}

}  // namespace
}  // namespace trovek
