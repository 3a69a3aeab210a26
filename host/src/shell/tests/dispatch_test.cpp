#include <gtest/gtest.h>


#include "shell/router.hpp"
#include "support/fake_main_loop.hpp"

namespace trovek::shell {
namespace {

using test_support::FakeMainLoop;

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : router(pool, loop.poster()) {
    router.app().add_sync("set_pill_hit_size", [this](const Args& args) -> Outcome {
      const double w = args.number("width");
      const double h = args.number("height");
      stored = {w, h};
      return Json(nullptr);
    });
    router.app().add_sync("shared_name", [](const Args&) -> Outcome { return Json("app"); });
    router.plugins().add_sync("shared_name", [](const Args&) -> Outcome { return Json("plugin"); });
    router.plugins().add_sync(
        "plugin:test|echo", [](const Args& args) -> Outcome { return Json(args.string("text")); });
    router.app().add_async("slow_double", [this](const Args& args) {
      const double n = args.number("n");
      return [this, n]() -> Outcome {
        ++async_runs;
        return Json(n * 2);
      };
    });
    router.app().add_sync("throws",
                          [](const Args&) -> Outcome { throw std::runtime_error("disk on fire"); });
  }

  std::optional<Outcome> call(const std::string& name, Json args) {
    return loop.call(router, Call{.command = name, .args = std::move(args), .window = "main"});
  }

  static std::string error_of(const std::optional<Outcome>& o) {
    if (!o || !std::holds_alternative<Failure>(*o)) return "";
    return std::get<Failure>(*o).message;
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
  const std::vector<Case> cases = {
      {"shared_name", Json::object(), "app", ""},
      {"plugin:test|echo", {{"text", "hi"}}, "hi", ""},
      {"no_such_command", Json::object(), nullptr, "command no_such_command not found"},
      {"plugin:test|nope", Json::object(), nullptr, "command plugin:test|nope not found"},
      {"throws", Json::object(), nullptr, "disk on fire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = call(c.name, c.args);
    ASSERT_TRUE(out.has_value());
    if (c.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<Json>(*out)) << error_of(out);
      EXPECT_EQ(std::get<Json>(*out), c.expected);
    } else {
      EXPECT_EQ(error_of(out), c.error);
    }
  }
}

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
  auto ok = call("set_pill_hit_size", {{"width", 120}, {"height", 40.5}});
  ASSERT_TRUE(std::holds_alternative<Json>(*ok));
  EXPECT_EQ(stored, (std::pair<double, double>{120, 40.5}));
}

TEST_F(DispatchTest, AsyncAnswersOnlyThroughTheMainLoop) {
  std::optional<Outcome> out;
  router.dispatch(Call{.command = "slow_double", .args = {{"n", 21}}},
                  [&](Outcome o) { out = std::move(o); });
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
    router.dispatch(Call{.command = "slow_double", .args = {{"n", i}}},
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
  EXPECT_EQ(args.strings("urls"), (std::vector<std::string>{"a", "b"}));
  EXPECT_THROW(args.strings("mixed"), CommandError);
  EXPECT_TRUE(args.boolean("flag"));
  EXPECT_THROW(args.boolean("n"), CommandError);
  EXPECT_THROW(args.body(), CommandError);
  EXPECT_THROW(args.header("x-dir"), CommandError);
}

}  // namespace
}  // namespace trovek::shell
