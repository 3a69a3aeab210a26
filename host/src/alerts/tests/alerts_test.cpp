/*
 * Tests the alert commands end to end through shell::Router on a fake main loop, using a temporary
 * data folder and a desktop and clock supplied by the fixture. AlertCommandsTest points the host
 * at a bus address that can't be reached, so due reminders are handed to the page.
 * AlertsWithDunstTest and the private-bus test need the environment with_dunst.sh sets up, and
 * skip without it. A restart is played by building a new router over the same folder, and what was
 * kept is checked by reading the file back.
 */
#include "alerts/alerts.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "alerts/pending.hpp"
#include "app/catalogue.hpp"
#include "log/log.hpp"
#include "support/fake_main_loop.hpp"

namespace trovek::alerts {
namespace {

namespace fs = std::filesystem;
using shell::Call;
using shell::Failure;
using shell::Json;
using shell::Outcome;

// The default clock of Options, so the test's times match what an unshifted host reads.
std::int64_t real_now() { return Options{}.now(); }

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The payload is a JSON text holding the key, in the same form that action() expects to come back.
Json record(const std::string& key, std::int64_t fire_at, const std::string& kind = "event",
            const std::string& title = "Standup") {
  return {{"key", key},     {"fireAt", fire_at},
          {"title", title}, {"body", "Starts at 9:30 AM"},
          {"kind", kind},   {"payload", "{\"key\":\"" + key + "\"}"}};
}

// The commands as the page calls them, on a router over the app's catalogue, with the desktop
// played by the test and a clock it can move.
class AlertsTest : public ::testing::Test {
 protected:
  AlertsTest() {
    // mkdtemp fills the pattern in place; data_ takes a copy of it before the array goes out of
    // scope.
    char pattern[] = "/tmp/trovek-alerts-XXXXXX";
    data_ = ::mkdtemp(pattern);
  }
  ~AlertsTest() override {
    // The host is destroyed before its data folder is removed.
    router_.reset();
    std::error_code ec;
    fs::remove_all(data_, ec);
  }

  // A fresh host over the same data folder, as after a restart.
  void start_host(const std::string& bus_address = "") {
    // The old host is destroyed before the new one is built, so the two never run over the same
    // folder at once.
    router_.reset();
    router_ = std::make_unique<shell::Router>(catalogue(), pool_, loop_.poster());
    Options options{.data_dir = data_, .bus_address = bus_address};
    options.desktop.user_is_looking = [this] { return looking_.load(); };
    options.desktop.bring_forward = [this] { ++brought_forward_; };
    options.desktop.announce = [this] { ++announced_; };
    // shift_ moves the host's clock forward without waiting in real time.
    options.now = [this] { return real_now() + shift_.load(); };
    // register_commands returns a start function, which is called only after all the options are
    // in place.
    const auto start = register_commands(*router_, std::move(options));
    start();
  }

  Outcome call(const std::string& command, Json args = Json::object()) {
    auto out =
        loop_.call(*router_, Call{.command = command, .args = std::move(args), .window = "main"});
    // A call with no outcome becomes a Failure, so every test compares one type.
    return out ? *out : Outcome{Failure{"no answer"}};
  }
  static std::string error(const Outcome& o) {
    return std::holds_alternative<Failure>(o) ? std::get<Failure>(o).message : "";
  }
  static Json value(const Outcome& o) {
    // A failure becomes a string value holding its message, so EXPECT_EQ prints the error.
    return std::holds_alternative<Json>(o) ? std::get<Json>(o) : Json("failed: " + error(o));
  }
  // Waits (a few seconds at most) until the host has announced `count` actions in all.
  bool wait_announced(int count) {
    // Each pass pumps the loop so that work posted to it runs; there are at most 100 passes.
    for (int i = 0; i < 100 && announced_.load() < count; ++i)
      loop_.pump_until([] { return false; });
    return announced_.load() >= count;
  }
  // Pending identifiers as kept on disk, once every command before has been handled.
  std::vector<std::string> kept() {
    // parse throws if the file is missing or unreadable, which fails the test that called this.
    call("alerts_status");
    std::vector<std::string> out;
    for (const Pending& p : PendingSet::parse(read(file())).list()) out.push_back(p.id);
    return out;
  }
  fs::path file() const { return data_ / "pending-alerts.json"; }
  static Json action(const std::string& name, const std::string& key) {
    return {{"action", name}, {"payload", "{\"key\":\"" + key + "\"}"}};
  }

  fs::path data_;
  boost::asio::thread_pool pool_{2};
  shell::test_support::FakeMainLoop loop_;
  std::unique_ptr<shell::Router> router_;
  std::atomic<bool> looking_{true};
  std::atomic<int> brought_forward_{0};
  std::atomic<int> announced_{0};
  std::atomic<std::int64_t> shift_{0};
};

// The socket path can't exist, so the host never reaches a bus or a notification server.
constexpr const char* kNoBus = "unix:path=/nonexistent/trovek-no-bus";
constexpr std::int64_t kHour = 60 * kMinute;

using AlertCommandsTest = AlertsTest;

// Opening the settings answers null even when there is no bus.
TEST_F(AlertCommandsTest, WithoutABusTheStatusIsUnavailable) {
  start_host(kNoBus);
  EXPECT_EQ(value(call("alerts_status")), Json("unavailable"));
  EXPECT_EQ(value(call("alerts_request")), Json("unavailable"));
  EXPECT_EQ(value(call("alerts_open_settings")), Json(nullptr));
}

// The good plan scheduled first must be all that is kept after every refused call.
TEST_F(AlertCommandsTest, BadArgumentsAreRefusedAndChangeNothing) {
  start_host(kNoBus);
  const std::int64_t later = real_now() + kHour;
  ASSERT_EQ(error(call("alerts_schedule", {{"alerts", {record("kept", later)}}})), "");
  Json no_payload = record("b", later);
  no_payload.erase("payload");
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"alerts_schedule", Json::object(),
       "command alerts_schedule missing required argument `alerts`"},
      {"alerts_schedule",
       {{"alerts", record("a", later)}},
       "invalid argument `alerts` for command alerts_schedule: expected an array, got an object"},
      {"alerts_schedule",
       {{"alerts", {record("a", later), no_payload}}},
       "invalid alert for command alerts_schedule: `payload` must be a string"},
      {"alerts_schedule",
       {{"alerts", {record("a", later), 5}}},
       "invalid alert for command alerts_schedule: an alert must be an object"},
      {"alerts_snooze",
       {{"alert", record("a", later)}, {"minutes", "10"}},
       "invalid argument `minutes` for command alerts_snooze: expected a number, got a string"},
      {"alerts_snooze",
       {{"alert", record("a", later)}, {"minutes", 1e12}},
       "invalid argument `minutes` for command alerts_snooze: a finite number of minutes, at "
       "most 100000000"},
      {"alerts_snooze",
       {{"alert", no_payload}, {"minutes", 10}},
       "invalid alert for command alerts_snooze: `payload` must be a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(call(c.command, c.args)), c.error) << c.command;
  // "a" is part of two refused batches next to a valid record, so its absence shows that one bad
  // alert refuses the whole batch.
  EXPECT_EQ(kept(), std::vector<std::string>{"kept"});
}

// "past" is dropped as already due, and the others are listed by time, "a" before "b".
TEST_F(AlertCommandsTest, ScheduleSnoozeAndClearAreKeptOnDisk) {
  start_host(kNoBus);
  const std::int64_t now = real_now();
  call("alerts_schedule",
       {{"alerts",
         {record("b", now + 2 * kHour), record("a", now + kHour), record("past", now - kMinute)}}});
  EXPECT_EQ(kept(), (std::vector<std::string>{"a", "b"}));

  // A 30-minute snooze fires at now plus 30 minutes, earliest of all, so it lists first. A
  // 0-minute snooze adds nothing, which leaves three entries.
  ASSERT_EQ(value(call("alerts_snooze", {{"alert", record("a", now)}, {"minutes", 30}})),
            Json(nullptr));
  ASSERT_EQ(value(call("alerts_snooze", {{"alert", record("a", now)}, {"minutes", 0}})),
            Json(nullptr));
  const auto with_snooze = kept();
  ASSERT_EQ(with_snooze.size(), 3u);
  EXPECT_EQ(with_snooze[0].rfind("a|snooze|", 0), 0u) << with_snooze[0];

  // A later plan without "a" keeps its snooze.
  call("alerts_schedule", {{"alerts", {record("c", now + 3 * kHour)}}});
  // Only the plan was replaced: the snooze at 30 minutes stays, followed by "c" at 3 hours.
  EXPECT_EQ(kept(), (std::vector<std::string>{with_snooze[0], "c"}));

  EXPECT_EQ(value(call("alerts_clear")), Json(nullptr));
  EXPECT_TRUE(kept().empty());
  // After a clear nothing is waiting to be handed over either.
  EXPECT_EQ(value(call("alerts_take")), Json::array());
}

// The reminder falls due 200 ms later. With looking_ true by default it is handed to the page as
// "present" and the window is not brought forward.
TEST_F(AlertCommandsTest, DueWhileTheUserLooksIsHandedToThePageOnce) {
  start_host(kNoBus);
  call("alerts_schedule", {{"alerts", {record("soon", real_now() + 200)}}});
  ASSERT_TRUE(wait_announced(1));
  EXPECT_EQ(value(call("alerts_take")), Json::array({action("present", "soon")}));
  EXPECT_EQ(value(call("alerts_take")), Json::array());
  EXPECT_TRUE(kept().empty());
  EXPECT_EQ(brought_forward_.load(), 0);
}

// The reminders are "first" at 1 h, "second" at 3 h, and a snooze of "first" at 90 min. At 30 min
// nothing is due and 3 are kept. At 2 h the first reminder and its snooze are due and only
// "second" is left. Restarting at the same 2 h hands over nothing, because the due ones were
// removed and saved.
TEST_F(AlertCommandsTest, ARestartKeepsThePlanAndShowsWhatWasMissedOnce) {
  start_host(kNoBus);
  const std::int64_t now = real_now();
  call("alerts_schedule",
       {{"alerts", {record("first", now + kHour), record("second", now + 3 * kHour)}}});
  call("alerts_snooze", {{"alert", record("first", now)}, {"minutes", 90}});
  ASSERT_EQ(kept().size(), 3u);

  struct Step {
    std::string name;
    std::int64_t shift;  // how far the clock has moved at this start
    Json taken;          // what the page is handed
    std::size_t left;    // reminders still pending
  };
  const std::vector<Step> steps = {
      {"before anything is due", 30 * kMinute, Json::array(), 3},
      {"two hours on: the reminder and its snooze, once", 2 * kHour,
       Json::array({action("present", "first"), action("present", "first")}), 1},
      {"started again: nothing twice", 2 * kHour, Json::array(), 1},
  };
  for (const Step& s : steps) {
    // Set before the start, so the new host reads the moved clock from the beginning.
    shift_ = s.shift;
    // Reset for each start, so wait_announced counts only this host's announcements.
    announced_ = 0;
    start_host(kNoBus);
    if (!s.taken.empty()) {
      EXPECT_TRUE(wait_announced(static_cast<int>(s.taken.size()))) << s.name;
    }
    EXPECT_EQ(kept().size(), s.left) << s.name;
    EXPECT_EQ(value(call("alerts_take")), s.taken) << s.name;
  }
}

// The alerts' log lines while it lives.
class LogLines {
 public:
  // Adds a sink to the shared "alerts" logger and lowers its level to trace so debug lines are
  // captured. The destructor pops the last sink, which is this one as long as none was added after
  // it.
  LogLines() : logger_(log::get("alerts")) {
    logger_->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_));
    logger_->set_level(spdlog::level::trace);
  }
  ~LogLines() { logger_->sinks().pop_back(); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;
  std::string text() const { return lines_.str(); }
  void forget() { lines_.str(""); }

 private:
  std::ostringstream lines_;
  std::shared_ptr<spdlog::logger> logger_;
};

// The cases are a file cut short by 7 bytes, binary bytes, an empty file, and a valid document
// whose `pending` is an object.
TEST_F(AlertCommandsTest, AnUnreadableFileIsSetAsideAndTheHostCarriesOn) {
  LogLines lines;

  PendingSet good;
  // With a clock of 0, the reminder an hour ahead of the real time is in the future.
  good.schedule({alert_from_json(record("a", real_now() + kHour))}, 0);
  const std::string whole = good.serialise();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cut short", whole.substr(0, whole.size() - 7)},
      {"garbage", std::string("\0\xff\x01 not json", 13)},
      {"empty", ""},
      {"wrong shape", R"({"version":1,"pending":{"a":1}})"},
  };
  for (const auto& [name, bytes] : cases) {
    std::error_code ec;
    // Empties the folder so that the only aside file found belongs to this case.
    for (const auto& entry : fs::directory_iterator(data_)) fs::remove(entry.path(), ec);
    std::ofstream(file(), std::ios::binary) << bytes;
    lines.forget();

    start_host(kNoBus);
    // The status call also waits for the host to finish starting; with no bus it answers
    // unavailable.
    EXPECT_EQ(value(call("alerts_status")), Json("unavailable")) << name;
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(data_)) {
      if (entry.path().filename().string().starts_with("pending-alerts.json.unreadable-")) {
        aside.push_back(entry.path());
      }
    }
    ASSERT_EQ(aside.size(), 1u) << name;
    // The aside file must hold exactly the bytes written, so the reminders can still be recovered
    // by hand.
    EXPECT_EQ(read(aside.front()), bytes) << name;
    EXPECT_NE(lines.text().find("[alerts] " + file().string() + " is unreadable"),
              std::string::npos)
        << name << ": " << lines.text();
    // And it schedules as before.
    call("alerts_schedule", {{"alerts", {record("new", real_now() + kHour)}}});
    EXPECT_EQ(kept(), std::vector<std::string>{"new"}) << name;
  }
}

TEST_F(AlertCommandsTest, AFailedWriteIsLoggedAndTheOldFileStays) {
  start_host(kNoBus);
  call("alerts_schedule", {{"alerts", {record("a", real_now() + kHour)}}});
  const std::string before = read(file());
  // A folder where the temporary file should go makes the write fail.
  fs::create_directory(data_ / "pending-alerts.json.part");
  LogLines lines;
  EXPECT_EQ(value(call("alerts_schedule", {{"alerts", {record("b", real_now() + kHour)}}})),
            Json(nullptr));
  // The command still answers null, and the old file is left untouched.
  EXPECT_EQ(read(file()), before);
  EXPECT_NE(lines.text().find("[alerts] couldn't keep the pending alerts: couldn't create"),
            std::string::npos)
      << lines.text();
}

// The same plan twice must leave the same inode. A blocked write must leave it too. Once the
// obstacle is gone, the same changed plan is written even though, in memory, it is no change.
TEST_F(AlertCommandsTest, TheSamePlanAgainIsNotWrittenAgainUnlessTheLastWriteFailed) {
  start_host(kNoBus);
  const Json plan = {{"alerts", {record("a", real_now() + kHour)}}};
  // Every write puts a new file in place of the old one, which is still there meanwhile: a new
  // inode stands for a write.
  auto file_id = [this] {
    call("alerts_status");
    struct stat st {};
    // 0 stands for no file.
    return ::stat(file().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  call("alerts_schedule", plan);
  const auto first = file_id();
  call("alerts_schedule", plan);
  EXPECT_EQ(file_id(), first);

  const fs::path obstacle = data_ / "pending-alerts.json.part";
  fs::create_directory(obstacle);
  const Json changed = {{"alerts", {record("b", real_now() + kHour)}}};
  call("alerts_schedule", changed);
  EXPECT_EQ(file_id(), first) << "the write failed";
  fs::remove(obstacle);
  call("alerts_schedule", changed);
  EXPECT_EQ(kept(), std::vector<std::string>{"b"});
}

// With the test's own notification server: dunst on a private session bus and X display.
class AlertsWithDunstTest : public AlertsTest {
 protected:
  // The variable is set by with_dunst.sh. looking_ false sends due reminders to the server instead
  // of the page.
  void SetUp() override {
    if (std::getenv("TROVEK_DUNST_CHOICE") == nullptr) GTEST_SKIP() << "run by with_dunst.sh";
    looking_ = false;
    start_host();
  }
  void TearDown() override {
    // Closes everything shown, so the next test starts with nothing displayed.
    if (std::getenv("TROVEK_DUNST_CHOICE") != nullptr) run("dunstctl close-all");
  }

  static std::string run(const std::string& command) {
    std::string out;
    // Reads the command's whole output; a command that can't be started gives an empty string.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      ::pclose(pipe);
    }
    return out;
  }
  // atoi gives 0 for output that isn't a number.
  static int displayed() { return std::atoi(run("dunstctl count displayed").c_str()); }
  // Schedules one reminder a moment ahead and waits for dunst to show it.
  bool shown(const Json& alert) {
    if (!error(call("alerts_schedule", {{"alerts", {alert}}})).empty()) return false;
    // Polls dunst's displayed count while pumping the loop, for at most 100 passes.
    for (int i = 0; i < 100 && displayed() == 0; ++i) loop_.pump_until([] { return false; });
    return displayed() == 1;
  }
  // Picks the entry holding `label` from dunst's menu of the notification's actions.
  static void choose(const std::string& label) {
    // The label is written to the file named by TROVEK_DUNST_CHOICE before dunstctl context opens
    // the actions menu.
    std::ofstream(std::getenv("TROVEK_DUNST_CHOICE")) << label;
    run("dunstctl context");
  }
  static std::string menu() { return read(std::getenv("TROVEK_DUNST_MENU")); }
  // What dunst has shown, once closed.
  static Json history() {
    run("dunstctl close-all");
    // Closing first moves the shown notifications into the history; the test reads the first
    // history list.
    return Json::parse(run("dunstctl history"))["data"][0];
  }
};

// A server that answers GetCapabilities makes both status and request report granted.
TEST_F(AlertsWithDunstTest, TheServerAnswersSoNotificationsAreGranted) {
  EXPECT_EQ(value(call("alerts_status")), Json("granted"));
  EXPECT_EQ(value(call("alerts_request")), Json("granted"));
}

TEST_F(AlertsWithDunstTest, ADueReminderIsShownAndAClickOpensIt) {
  // The title holds markup characters, so the check below shows that the summary reaches dunst
  // exactly as given.
  ASSERT_TRUE(shown(record("e1", real_now() + 1000, "event", "Review <b>draft</b> & send")));
  EXPECT_EQ(value(call("alerts_take")), Json::array()) << "nothing is queued until the user acts";
  EXPECT_TRUE(kept().empty());

  // Action 0 is the "default" click, which the host reports to the page as "open" and which brings
  // the window forward once.
  run("dunstctl action 0");
  ASSERT_TRUE(wait_announced(1));
  EXPECT_EQ(value(call("alerts_take")), Json::array({action("open", "e1")}));
  EXPECT_EQ(brought_forward_.load(), 1);

  const Json seen = history();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0]["summary"]["data"], "Review <b>draft</b> & send");
  EXPECT_EQ(seen[0]["body"]["data"], "Starts at 9:30 AM");
  EXPECT_EQ(seen[0]["appname"]["data"], "Trovek");
}

TEST_F(AlertsWithDunstTest, TheNotificationsButtonsActAsTheirNamesSay) {
  struct Case {
    std::string kind;
    std::string choice;
    Json taken;
    bool snoozed;
  };
  // "Mark done" reaches the page as "done". A snooze is handled by the host itself, so the page
  // gets nothing and a snooze entry is kept instead.
  const std::vector<Case> cases = {
      {"task", "Mark done", Json::array({action("done", "t")}), false},
      {"task", "Snooze 10 minutes", Json::array(), true},
      {"event", "Snooze 10 minutes", Json::array(), true},
  };
  for (const Case& c : cases) {
    const std::string label = c.kind + "/" + c.choice;
    const int before = announced_.load();
    ASSERT_TRUE(shown(record("t", real_now() + 1000, c.kind))) << label;
    // Taken before choosing, so the snooze's fire time must lie between this plus 10 minutes and
    // the time after the check plus 10 minutes.
    const std::int64_t asked = real_now();
    choose(c.choice);
    if (c.snoozed) {
      // Polls until the host has written the snooze to disk.
      for (int i = 0; i < 100 && kept().empty(); ++i) loop_.pump_until([] { return false; });
      const auto pending = PendingSet::parse(read(file())).list();
      ASSERT_EQ(pending.size(), 1u) << label;
      EXPECT_EQ(pending[0].id.rfind("t|snooze|", 0), 0u) << label;
      EXPECT_GE(pending[0].fire_at, asked + 10 * kMinute) << label;
      EXPECT_LE(pending[0].fire_at, real_now() + 10 * kMinute) << label;
    } else {
      ASSERT_TRUE(wait_announced(before + 1)) << label;
    }
    EXPECT_EQ(value(call("alerts_take")), c.taken) << label;
    // Only a task offers "Mark done"; nothing brings the window forward but a click.
    EXPECT_EQ(menu().find("Mark done") != std::string::npos, c.kind == "task") << menu();
    EXPECT_EQ(brought_forward_.load(), 0) << label;
    // Clears the plan and closes the notification so each case starts empty.
    call("alerts_clear");
    run("dunstctl close-all");
  }
}

// While the user looks, the due reminder goes to the page and dunst shows nothing.
TEST_F(AlertsWithDunstTest, WhileTheUserLooksNothingIsShown) {
  looking_ = true;
  call("alerts_schedule", {{"alerts", {record("in-app", real_now() + 300)}}});
  ASSERT_TRUE(wait_announced(1));
  EXPECT_EQ(value(call("alerts_take")), Json::array({action("present", "in-app")}));
  EXPECT_EQ(displayed(), 0);
}

// The snooze's length counts from now, so the alert's fire_at of 0 doesn't matter. A clear must
// close the shown notification and drop both the plan and the snooze.
TEST_F(AlertsWithDunstTest, ClearTakesDownWhatIsShownAndWhatWaits) {
  ASSERT_TRUE(shown(record("up", real_now() + 1000)));
  call("alerts_schedule", {{"alerts", {record("later", real_now() + kHour)}}});
  call("alerts_snooze", {{"alert", record("up", 0)}, {"minutes", 5}});
  EXPECT_EQ(kept().size(), 2u);
  EXPECT_EQ(value(call("alerts_clear")), Json(nullptr));
  EXPECT_EQ(displayed(), 0);
  EXPECT_TRUE(kept().empty());
}

// On the private bus with no notification server at all (with_dunst.sh --no-server).
TEST_F(AlertCommandsTest, OnABusWithoutAServerTheStatusIsUnavailable) {
  // With no address given, the host looks up the session bus itself and finds no server on it.
  if (std::getenv("TROVEK_PRIVATE_BUS") == nullptr) GTEST_SKIP() << "run by with_dunst.sh";
  looking_ = false;
  start_host();
  EXPECT_EQ(value(call("alerts_status")), Json("unavailable"));
  // A reminder that falls due when no server answers is handed to the page, not lost.
  call("alerts_schedule", {{"alerts", {record("late", real_now() + 100)}}});
  ASSERT_TRUE(wait_announced(1));
  EXPECT_EQ(value(call("alerts_take")), Json::array({action("present", "late")}));
  EXPECT_TRUE(kept().empty());
}

}  // namespace
}  // namespace trovek::alerts
