/*
 * Checks the router that answers calls from the pages. It looks a command up in a catalogue,
 * refuses windows the catalogue doesn't list, checks the arguments, runs sync handlers and queues
 * async ones, and hands answers back through the main loop. The fixture builds one Router from a
 * static catalogue, a two-thread pool and a FakeMainLoop's poster, then registers handlers in the
 * app and plugin tables. Calls go through FakeMainLoop::call. The Args and incomplete_body tests
 * check argument reading and the whole-body rule without a router.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell/router.hpp"
#include "support/fake_main_loop.hpp"

namespace trovek::shell {
namespace {

using test_support::FakeMainLoop;

// Each entry gives a name, a family and the windows allowed to call it. not_built is declared but
// never registered, so it exercises a declared but missing command. answered_elsewhere gets its
// handler inside one test only.
const Catalogue& test_catalogue() {
  static const Catalogue catalogue({
      {"set_pill_hit_size", "pill", {"main"}},
      {"shared_name", "test", {"main"}},
      {"plugin:test|echo", "plugin:test", {"main", "helper"}},
      {"slow_double", "test", {"main"}},
      {"throws", "test", {"main"}},
      {"helper_only", "test", {"helper"}},
      {"not_built", "test", {"main", "helper"}},
      {"answered_elsewhere", "test", {"main"}},
  });
  return catalogue;
}

class DispatchTest : public ::testing::Test {
 protected:
  // The router is built from the pool and the loop's poster, so pool and loop must be declared
  // before router below: members are constructed in declaration order.
  DispatchTest() : router(test_catalogue(), pool, loop.poster()) {
    // The handler records the size in stored so tests can tell whether it ran. stored starts at
    // 200 by 56 and must keep that value after any refused call.
    router.app().add_sync("set_pill_hit_size", [this](const Args& args) -> Outcome {
      const double w = args.number("width");
      const double h = args.number("height");
      stored = {w, h};
      return Json(nullptr);
    });
    router.app().add_sync("shared_name", [](const Args&) -> Outcome { return Json("app"); });
    // The same name sits in both tables; the first routing case expects the app entry to answer.
    router.plugins().add_sync("shared_name", [](const Args&) -> Outcome { return Json("plugin"); });
    router.plugins().add_sync(
        "plugin:test|echo", [](const Args& args) -> Outcome { return Json(args.string("text")); });
    // The outer lambda reads the argument at call time and returns the work to run. async_runs
    // counts how often that work ran, so refusal tests can show none was started.
    router.app().add_async("slow_double", [this](const Args& args) {
      const double n = args.number("n");
      return [this, n]() -> Outcome {
        ++async_runs;
        return Json(n * 2);
      };
    });
    router.app().add_sync("throws",
                          [](const Args&) -> Outcome { throw std::runtime_error("disk on fire"); });
    // Returns the caller's window label, which shows that the label reached the handler.
    router.app().add_sync("helper_only", [](const Args& args) -> Outcome { return args.window(); });
  }

  // Builds a Call from the name, the arguments and the window, which is main by default, and
  // returns what FakeMainLoop::call yields.
  std::optional<Outcome> call(const std::string& name, Json args,
                              const std::string& window = "main") {
    return loop.call(router, Call{.command = name, .args = std::move(args), .window = window});
  }

  // Gives the Failure message, or an empty string when there is no outcome or a Json answer. A
  // comparison with an expected error then fails plainly instead of throwing.
  static std::string error_of(const std::optional<Outcome>& o) {
    if (!o || !std::holds_alternative<Failure>(*o)) return "";
    return std::get<Failure>(*o).message;
  }

  // An empty `error` expects the answer `expected`; otherwise a rejection with that text.
  static void expect_outcome(const std::optional<Outcome>& out, const Json& expected,
                             const std::string& error) {
    ASSERT_TRUE(out.has_value());
    if (error.empty()) {
      ASSERT_TRUE(std::holds_alternative<Json>(*out)) << error_of(out);
      EXPECT_EQ(std::get<Json>(*out), expected);
    } else {
      EXPECT_EQ(error_of(out), error);
    }
  }

  boost::asio::thread_pool pool{2};
  FakeMainLoop loop;
  Router router;
  std::pair<double, double> stored{200, 56};
  std::atomic<int> async_runs{0};
};

TEST_F(DispatchTest, RoutesByNameThenPluginsThenRejects) {
  struct Case {
    std::string name;
    Json args;
    Json expected;  // null with an error text below means: rejected
    std::string error;
  };
  // The cases show the routing order: the app table first, then the plugin table, then a not-found
  // rejection. An exception thrown by a handler becomes a rejection carrying its message.
  const std::vector<Case> cases = {
      {"shared_name", Json::object(), "app", ""},
      {"plugin:test|echo", {{"text", "hi"}}, "hi", ""},
      {"no_such_command", Json::object(), nullptr, "command no_such_command not found"},
      {"plugin:test|nope", Json::object(), nullptr, "command plugin:test|nope not found"},
      {"throws", Json::object(), nullptr, "disk on fire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_outcome(call(c.name, c.args), c.expected, c.error);
  }
}

TEST_F(DispatchTest, AnswersOnlyTheWindowsTheCatalogueListsAndSaysWhatIsNotBuilt) {
  struct Case {
    std::string name;
    std::string window;
    Json expected;  // null with an error text below means: rejected
    std::string error;
  };
  // A window outside the catalogue's list is refused even for a command with no handler. A listed
  // window calling an unregistered command gets the not-available message. A name missing from the
  // catalogue is not found from any window. The empty label is inserted as it is, which leaves two
  // spaces in the message.
  const std::vector<Case> cases = {
      {"plugin:test|echo", "main", "hi", ""},
      {"plugin:test|echo", "helper", "hi", ""},
      {"plugin:test|echo", "other", nullptr,
       "plugin:test|echo is not allowed from the other window"},
      {"shared_name", "helper", nullptr, "shared_name is not allowed from the helper window"},
      {"helper_only", "helper", "helper", ""},
      {"helper_only", "main", nullptr, "helper_only is not allowed from the main window"},
      {"helper_only", "", nullptr, "helper_only is not allowed from the  window"},
      {"not_built", "main", nullptr, "not_built is not available in this build"},
      {"not_built", "helper", nullptr, "not_built is not available in this build"},
      {"not_built", "other", nullptr, "not_built is not allowed from the other window"},
      {"no_such_command", "helper", nullptr, "command no_such_command not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " from " + c.window);
    expect_outcome(call(c.name, {{"text", "hi"}}, c.window), c.expected, c.error);
  }
}

// Refusal must come before the handler: stored keeps its start value and no async work is started.
TEST_F(DispatchTest, RefusedCallsNeverRun) {
  EXPECT_EQ(error_of(call("set_pill_hit_size", {{"width", 1}, {"height", 2}}, "helper")),
            "set_pill_hit_size is not allowed from the helper window");
  EXPECT_EQ(stored, (std::pair<double, double>{200, 56}));
  EXPECT_EQ(error_of(call("slow_double", {{"n", 1}}, "helper")),
            "slow_double is not allowed from the helper window");
  // Waiting on the pool lets any queued work finish before async_runs is read.
  pool.wait();
  EXPECT_EQ(async_runs.load(), 0);
}

// Registration is checked against the catalogue. An undeclared name in either table throws
// logic_error, and so does a second registration of a declared name. A declared but unregistered
// name can be added later and then answers.
TEST_F(DispatchTest, OnlyDeclaredNamesCanBeRegisteredAndOnlyOnce) {
  const auto noop = [](const Args&) -> Outcome { return Json(nullptr); };
  EXPECT_THROW(router.app().add_sync("undeclared", noop), std::logic_error);
  EXPECT_THROW(router.plugins().add_sync("plugin:test|undeclared", noop), std::logic_error);
  EXPECT_THROW(router.app().add_sync("throws", noop), std::logic_error);
  router.app().add_sync("not_built", noop);
  EXPECT_EQ(std::get<Json>(*call("not_built", Json::object())), nullptr);
}

TEST_F(DispatchTest, DescribesTheCatalogueWithWhatIsRegistered) {
  using Ordered = nlohmann::ordered_json;
  // describe lists the catalogue in declaration order, so index 2 is the echo plugin and index 6
  // is not_built. Each entry is an object with name, family, windows and whether a handler is
  // registered. ordered_json keeps the key order, so whole objects compare equal.
  const Ordered described = router.describe();
  ASSERT_EQ(described.size(), test_catalogue().commands().size());
  EXPECT_EQ(described[2], (Ordered{{"name", "plugin:test|echo"},
                                   {"family", "plugin:test"},
                                   {"windows", {"main", "helper"}},
                                   {"registered", true}}));
  EXPECT_EQ(described[6], (Ordered{{"name", "not_built"},
                                   {"family", "test"},
                                   {"windows", {"main", "helper"}},
                                   {"registered", false}}));
}

// A catalogue refuses a name declared twice and a command with no allowed windows. find returns
// null for an unknown name, and allows checks one window label against the declared list.
TEST(CatalogueTest, RefusesAmbiguousDeclarations) {
  EXPECT_THROW(Catalogue({{"a", "f", {"main"}}, {"a", "g", {"other"}}}), std::logic_error);
  EXPECT_THROW(Catalogue(std::vector<CommandDecl>{{"a", "f", {}}}), std::logic_error);
  const Catalogue ok({{"a", "f", {"main"}}, {"b", "f", {"main", "other"}}});
  ASSERT_NE(ok.find("b"), nullptr);
  EXPECT_TRUE(ok.find("b")->allows("other"));
  EXPECT_FALSE(ok.find("a")->allows("other"));
  EXPECT_EQ(ok.find("c"), nullptr);
}

// Each bad case must name both the argument at fault and the command, and stored must stay at 200
// by 56. An array given in place of an object is reported against width.
TEST_F(DispatchTest, BadArgumentsRejectNamingArgumentAndCommandWithoutRunning) {
  struct Case {
    Json args;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {{{"width", "wide"}, {"height", 10}}, "`width`"},
      {{{"height", 10}}, "`width`"},
      {{{"width", 10}, {"height", nullptr}}, "`height`"},
      {Json::array({1, 2}), "`width`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const std::string error = error_of(call("set_pill_hit_size", c.args));
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    EXPECT_NE(error.find("set_pill_hit_size"), std::string::npos) << error;
    EXPECT_EQ(stored, (std::pair<double, double>{200, 56})) << "the command must not run";
  }
  // Whole and fractional numbers both pass number(), and the handler then stores them.
  auto ok = call("set_pill_hit_size", {{"width", 120}, {"height", 40.5}});
  ASSERT_TRUE(std::holds_alternative<Json>(*ok));
  EXPECT_EQ(stored, (std::pair<double, double>{120, 40.5}));
}

TEST_F(DispatchTest, AsyncAnswersOnlyThroughTheMainLoop) {
  std::optional<Outcome> out;
  // dispatch takes a completion callback. For async work the answer must come through the loop's
  // poster, not directly from the pool thread.
  router.dispatch(Call{.command = "slow_double", .args = {{"n", 21}}, .window = "main"},
                  [&](Outcome o) { out = std::move(o); });
  // Nothing has been pumped yet, so the callback must not have run even if the pool already
  // finished.
  EXPECT_FALSE(out.has_value()) << "an async answer must not arrive before the main loop runs";
  loop.pump_until([&] { return out.has_value(); });
  ASSERT_TRUE(out && std::holds_alternative<Json>(*out));
  EXPECT_EQ(std::get<Json>(*out), 42.0);
}

TEST_F(DispatchTest, AsyncArgumentFailureRejectsBeforeAnyWork) {
  EXPECT_NE(error_of(call("slow_double", {{"n", "x"}})).find("`n`"), std::string::npos);
  pool.wait();
  EXPECT_EQ(async_runs.load(), 0);
}

TEST_F(DispatchTest, ConcurrentAsyncCallsResolveIndependently) {
  constexpr int kCalls = 50;
  std::vector<std::optional<Outcome>> outs(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    // Fifty calls share the pool. Each callback writes only its own slot, and i is captured by
    // value, so slot i must hold 2 times i.
    router.dispatch(Call{.command = "slow_double", .args = {{"n", i}}, .window = "main"},
                    [&outs, i](Outcome o) { outs[static_cast<std::size_t>(i)] = std::move(o); });
  }
  loop.pump_until([&] {
    return std::all_of(outs.begin(), outs.end(), [](const auto& o) { return o.has_value(); });
  });
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(outs[static_cast<std::size_t>(i)].has_value());
    EXPECT_EQ(std::get<Json>(*outs[static_cast<std::size_t>(i)]), 2.0 * i);
  }
}

// A reply holds what only the main thread may let go (the page's pending answer and its script
// context). The thread that answered may drop its copy of the reply last: even then what the
// reply holds must go on the main thread.
TEST_F(DispatchTest, WhatAReplyHoldsIsLetGoOnTheMainThread) {
  // Stores the id of the thread its destructor runs on. It rides inside the completion callback,
  // so its destruction marks where the reply's contents are let go.
  struct Witness {
    std::thread::id* let_go_on;
    ~Witness() { *let_go_on = std::this_thread::get_id(); }
  };
  std::thread::id let_go_on;
  std::promise<void> delivered;
  std::thread worker;
  // A deferred handler receives a Reply to answer later from any thread. Here a worker thread
  // answers and then keeps its copy of the reply until delivered is set.
  router.app().add_deferred("answered_elsewhere", [&](const Args&, Reply reply) {
    worker = std::thread([reply = std::move(reply), delivered = delivered.get_future()] {
      reply(Json(true));
      delivered.wait();  // the worker's copy of the reply goes after the answer was delivered
    });
  });

  bool answered = false;
  auto witness = std::make_shared<Witness>(&let_go_on);
  router.dispatch(Call{.command = "answered_elsewhere", .window = "main"},
                  [witness = std::move(witness), &answered](Outcome) { answered = true; });
  loop.pump_until([&] { return answered; });
  // Set only once the main loop has delivered the answer, so the worker's copy of the reply is
  // released after that. The witness must still be destroyed on this thread.
  delivered.set_value();
  worker.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(let_go_on, std::this_thread::get_id());
}

// integer takes a range, here 0 to 255, and throws CommandError for -1. string_or_null maps JSON
// null to nullopt, and any_or_null gives null for an absent key. strings requires every element to
// be a string. body and header throw when the Call carries neither.
TEST(ArgsTest, TypedAccessors) {
  Call call{.command = "cmd",
            .args = {{"n", 5},
                     {"big", -1},
                     {"secret", nullptr},
                     {"urls", {"a", "b"}},
                     {"mixed", {"a", 1}},
                     {"flag", true}}};
  const Args args(call);
  EXPECT_EQ(args.integer("n", 0, 255), 5);
  EXPECT_THROW(args.integer("big", 0, 255), CommandError);
  EXPECT_EQ(args.string_or_null("secret"), std::nullopt);
  EXPECT_EQ(args.any_or_null("urls"), Json({"a", "b"}));
  EXPECT_EQ(args.any_or_null("absent"), Json(nullptr));
  EXPECT_EQ(args.strings("urls"), (std::vector<std::string>{"a", "b"}));
  EXPECT_THROW(args.strings("mixed"), CommandError);
  EXPECT_TRUE(args.boolean("flag"));
  EXPECT_THROW(args.boolean("n"), CommandError);
  EXPECT_THROW(args.body(), CommandError);
  EXPECT_THROW(args.header("x-dir"), CommandError);
}

TEST(ArgsTest, OnlyAWholeRawBodyIsHandedOn) {
  struct Case {
    std::string what;
    Call call;
    std::optional<std::string> refusal;
  };
  const auto sized = [](std::string body, std::string length) {
    return Call{.command = "cmd", .body = std::move(body), .headers = {{"content-length", length}}};
  };
  // A body is handed on only when no read error was recorded and any content-length is a decimal
  // count that fits in 64 bits and equals the body size. Leading zeros are accepted. A read error
  // wins even when the length matches.
  const std::vector<Case> cases = {
      {"no declared length", Call{.command = "cmd", .body = "abc"}, std::nullopt},
      {"as long as declared", sized("abc", "3"), std::nullopt},
      {"empty as declared", sized("", "0"), std::nullopt},
      {"leading zeros", sized("abc", "003"), std::nullopt},
      {"shorter than declared", sized("ab", "3"),
       "the request body has 2 bytes, not the 3 its Content-Length declares"},
      {"longer than declared", sized("abcd", "3"),
       "the request body has 4 bytes, not the 3 its Content-Length declares"},
      {"no bytes of a declared body",
       Call{.command = "cmd", .body = "", .headers = {{"content-length", "10"}}},
       "the request body has 0 bytes, not the 10 its Content-Length declares"},
      {"length not a number", sized("abc", "three"),
       "the request's Content-Length is not a byte count"},
      {"negative length", sized("abc", "-3"), "the request's Content-Length is not a byte count"},
      {"length with trailing text", sized("abc", "3 bytes"),
       "the request's Content-Length is not a byte count"},
      {"empty length", sized("", ""), "the request's Content-Length is not a byte count"},
      {"length past 64 bits", sized("", "99999999999999999999"),
       "the request's Content-Length is not a byte count"},
      {"read failed part-way",
       Call{.command = "cmd", .body = "ab", .body_error = "Connection reset"},
       "the request body could not be read: Connection reset"},
      {"read failed though the length matches",
       Call{.command = "cmd",
            .body = "abc",
            .body_error = "Connection reset",
            .headers = {{"content-length", "3"}}},
       "the request body could not be read: Connection reset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // incomplete_body returns the refusal text, or nullopt for a whole body. Args::body must then
    // throw CommandError with exactly that text.
    EXPECT_EQ(incomplete_body(c.call), c.refusal);
    const Args args(c.call);
    if (c.refusal) {
      try {
        args.body();
        ADD_FAILURE() << "a body that is not whole was handed on";
      } catch (const CommandError& e) {
        EXPECT_EQ(e.what(), *c.refusal);
      }
    } else {
      EXPECT_EQ(args.body(), *c.call.body);
    }
  }
}

}  // namespace
}  // namespace trovek::shell
