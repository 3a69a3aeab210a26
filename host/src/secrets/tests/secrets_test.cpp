/*
 * Exercises the secret commands end to end through a real shell::Router on a two-thread pool,
 * against whatever Secret Service the session bus offers. The fixture sends a Call and blocks on a
 * future that the router's answer callback fulfils on the worker thread, so get, set and remove
 * read like synchronous calls. Name validation is checked directly. The store tests write, read
 * back and delete under test-prefixed names, and the last suite points the session bus at a
 * missing socket to check the unavailable path and what reaches the logger.
 */
#include "secrets/secrets.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cstdlib>
#include <future>
#include <sstream>

#include "app/catalogue.hpp"
#include "log/log.hpp"

namespace trovek::secrets {
namespace {

using shell::Call;
using shell::Failure;
using shell::Json;
using shell::Outcome;

constexpr std::string_view kUnavailable = "The system's secret store isn't available";

class SecretsTest : public ::testing::Test {
 protected:
  // Answers are delivered on the worker that produced them; the test waits for each.
  SecretsTest() : router(catalogue(), pool, [](std::function<void()> fn) { fn(); }) {
    register_commands(router);
  }

  std::future<Outcome> send(Call call) {
    call.window = "main";
    // The promise is held by shared_ptr so the copyable callback can own it while its future is
    // handed back to the caller.
    auto promise = std::make_shared<std::promise<Outcome>>();
    router.dispatch(call, [promise](Outcome o) { promise->set_value(std::move(o)); });
    return promise->get_future();
  }
  Outcome call(Call c) {
    auto answer = send(std::move(c));
    // A bounded wait turns a command that never answers into a test failure instead of a hung run.
    if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return Failure{"no answer"};
    }
    return answer.get();
  }
  Outcome get(const std::string& name) {
    return call(Call{.command = "secret_get", .args = {{"name", name}}});
  }
  Outcome set(const std::string& name, const std::string& value) {
    return call(Call{.command = "secret_set", .args = {{"name", name}, {"value", value}}});
  }
  Outcome remove(const std::string& name) {
    return call(Call{.command = "secret_delete", .args = {{"name", name}}});
  }
  // Gives a failure's message, or an empty string on success, so assertions can compare against ""
  // directly.
  static std::string error(const Outcome& o) {
    return std::holds_alternative<Failure>(o) ? std::get<Failure>(o).message : "";
  }
  // A failure becomes a distinct JSON string carrying its message, so it can never equal an
  // expected value such as Json(nullptr) and shows why in the assertion output.
  static Json value(const Outcome& o) {
    return std::holds_alternative<Json>(o) ? std::get<Json>(o) : Json("failed: " + error(o));
  }

  // Declared before router because the router's initializer receives it, and members are
  // initialised in declaration order.
  boost::asio::thread_pool pool{2};
  shell::Router router;
};

TEST(SecretNameTest, NameRule) {
  struct Case {
    std::string name;
    bool ok;
  };
  // Covers both length limits (200 accepted, 201 refused), the empty name, and characters outside
  // the set, including a non-ASCII letter, a newline and an embedded NUL that a C-string check
  // would stop at.
  const std::vector<Case> cases = {
      {"sb-127-auth-token", true},
      {"sb-127-auth-token-code-verifier", true},
      {"link:key.v1_A-9", true},
      {".", true},
      {std::string(200, 'a'), true},
      {std::string(201, 'a'), false},
      {"", false},
      {"with space", false},
      {"a/b", false},
      {"naïve", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_name(c.name), c.ok) << c.name;
}

using SecretStoreTest = SecretsTest;

TEST_F(SecretStoreTest, ValuesComeBackExactly) {
  // Values that stress the transport: JSON text, the empty string, non-ASCII and control
  // characters, an embedded NUL kept by the explicit length of 12, and 256 KiB of data.
  const std::vector<std::string> values = {
      R"({"access_token":"eyJ","refresh_token":"r1","user":{"id":"u"}})",
      "",
      "ключ 🔑 with\nlines\tand \"quotes\"",
      std::string("before\0after", 12),
      std::string(256 * 1024, 'x'),
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A distinct name per value, so a leftover from one round cannot satisfy the next.
    const std::string name = "test.round-trip:" + std::to_string(i);
    ASSERT_EQ(error(set(name, values[i])), "") << name;
    EXPECT_EQ(value(get(name)), Json(values[i])) << name;
    EXPECT_EQ(error(remove(name)), "");
  }
}

TEST_F(SecretStoreTest, SetReplacesGetOfMissingIsNullDeleteOfMissingIsFine) {
  const std::string name = "test.lifecycle";
  EXPECT_EQ(value(get(name)), Json(nullptr));
  // Deleting a secret that does not exist succeeds and answers null.
  EXPECT_EQ(value(remove(name)), Json(nullptr));

  ASSERT_EQ(error(set(name, "first")), "");
  ASSERT_EQ(error(set(name, "second")), "");
  EXPECT_EQ(value(get(name)), Json("second"));
  // Names are separate secrets.
  EXPECT_EQ(value(get(name + "2")), Json(nullptr));

  EXPECT_EQ(value(remove(name)), Json(nullptr));
  EXPECT_EQ(value(get(name)), Json(nullptr));
}

// What another Secret Service client (a keyring browser, secret-tool) sees.
TEST_F(SecretStoreTest, StoredUnderTheSchemaWithANameAndLabel) {
  const std::string name = "test.shape";
  ASSERT_EQ(error(set(name, "v1")), "");
  ASSERT_EQ(error(set(name, "v2")), "");

  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("name"), const_cast<char*>(name.c_str()));
  GError* failure = nullptr;
  // Searches the store directly through libsecret by the single name attribute, bypassing the
  // commands, to see what an outside client would find.
  GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL,
                                            nullptr, &failure);
  g_hash_table_unref(attributes);
  ASSERT_EQ(failure, nullptr) << failure->message;
  ASSERT_EQ(g_list_length(items), 1u) << "setting twice must replace, not add";
  auto* item = static_cast<SecretItem*>(items->data);
  gchar* label = secret_item_get_label(item);
  EXPECT_STREQ(label, "Trovek: test.shape");
  g_free(label);
  gchar* schema = secret_item_get_schema_name(item);
  EXPECT_STREQ(schema, "com.trovek.app.Secret");
  g_free(schema);
  g_list_free_full(items, g_object_unref);

  EXPECT_EQ(error(remove(name)), "");
}

TEST_F(SecretStoreTest, CallsRunInTheOrderTheyWereMade) {
  const std::string name = "test.order";
  std::vector<std::future<Outcome>> answers;
  // Eleven calls go out without waiting, ending with a set of "last"; if the commands ran out of
  // order, a delete could land after the final set and the read would give null.
  for (int round = 0; round < 5; ++round) {
    answers.push_back(send(
        Call{.command = "secret_set", .args = {{"name", name}, {"value", std::to_string(round)}}}));
    answers.push_back(send(Call{.command = "secret_delete", .args = {{"name", name}}}));
  }
  answers.push_back(
      send(Call{.command = "secret_set", .args = {{"name", name}, {"value", "last"}}}));
  for (auto& answer : answers) EXPECT_EQ(error(answer.get()), "");
  EXPECT_EQ(value(get(name)), Json("last"));
  EXPECT_EQ(error(remove(name)), "");
}

TEST_F(SecretStoreTest, BadArgumentsAreRefusedAndStoreNothing) {
  const std::string rule =
      "Not a secret name: names are 1–200 ASCII letters, digits, \".\", \"_\", \":\" or \"-\"";
  // Each command refuses a name outside the rule with the same message.
  EXPECT_EQ(error(set("../session", "v")), rule);
  EXPECT_EQ(error(get("")), rule);
  EXPECT_EQ(error(remove(std::string(201, 'a'))), rule);
  // A non-string value fails argument checking with the Args::string wording, and the following
  // get confirms nothing was stored under test.bad.
  EXPECT_EQ(
      error(call(Call{.command = "secret_set", .args = {{"name", "test.bad"}, {"value", 5}}})),
      "invalid argument `value` for command secret_set: expected a string, got a number");
  EXPECT_EQ(value(get("test.bad")), Json(nullptr));
}

class SecretStoreUnavailableTest : public SecretsTest {
 protected:
  // The final argument 1 overwrites any address the environment already set.
  static void SetUpTestSuite() {
    // Before anything in this process has reached for the session bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/trovek-no-bus", 1);
  }
};

TEST_F(SecretStoreUnavailableTest, EveryCallFailsClearlyAndTheValueStaysOutOfTheLog) {
  std::ostringstream lines;
  const auto logger = log::get("secrets");
  // Adds a sink that captures everything the secrets logger writes at trace level and above, so
  // the test can check both that failures are logged and that the value never appears; the sink is
  // removed at the end.
  logger->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines));
  logger->set_level(spdlog::level::trace);

  const std::string secret = "refresh-token-do-not-log";
  // Each of the three commands must fail with the unavailable prefix, and none may echo the secret
  // in its message.
  for (const Outcome& out : {set("session", secret), get("session"), remove("session")}) {
    EXPECT_TRUE(error(out).starts_with(kUnavailable)) << error(out);
    EXPECT_EQ(error(out).find(secret), std::string::npos);
  }
  EXPECT_NE(lines.str().find("session"), std::string::npos) << "failures are logged";
  EXPECT_EQ(lines.str().find(secret), std::string::npos);
  logger->sinks().pop_back();
}

}  // namespace
}  // namespace trovek::secrets
