#include "alerts/alerts.hpp"

#include <glib.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "alerts/notifications.hpp"
#include "alerts/pending.hpp"
#include "alerts/store.hpp"
#include "log/log.hpp"

namespace trovek::alerts {
namespace {

using shell::Args;
using shell::CommandError;
using shell::Json;
using shell::Outcome;
using shell::Reply;

// The timer looks at the wall clock at least this often, so a reminder is not late by more
// than this after the clock was set or the machine woke from sleep.
constexpr std::int64_t kLongestWaitMs = 60'000;
constexpr double kSnoozeButtonMinutes = 10;

const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::get("alerts");
  return l;
}

Alert read_alert(const Args& args, const Json& value) {
  try {
    return alert_from_json(value);
  } catch (const std::invalid_argument& e) {
    throw CommandError("invalid alert for command " + args.command() + ": " + e.what());
  }
}

// Everything but the queue of actions lives on one thread with a GLib main context of its own:
// the pending set, its file, the timer and the notification server's signals. Commands post to
// it, so schedules and clears never interleave, and a snooze lands in the order it was asked.
class Service {
 public:
  explicit Service(Options options)
      : options_(std::move(options)),
        file_(options_.data_dir / "pending-alerts.json"),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)),
        thread_([this] { run(); }) {}

  ~Service() {
    post([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Runs `work` on the alerts' thread, in the order posted. The work travels through a queue of
  // our own, so that what hands it over is visible to the thread checker, unlike GLib's locks.
  void post(std::function<void()> work) {
    {
      std::lock_guard lock(inbox_mutex_);
      inbox_.push_back(std::move(work));
    }
    g_main_context_invoke(
        context_,
        +[](gpointer self) -> gboolean {
          static_cast<Service*>(self)->drain();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // The rest runs on the alerts' thread.

  void start() {
    load();
    fire_due();
  }

  const char* status() { return notifications_->available() ? "granted" : "unavailable"; }

  void schedule(const std::vector<Alert>& alerts) {
    load();
    // The page hands over its whole plan again after any change to it; a plan that changes
    // nothing here is not written again, unless the last write failed.
    if (pending_.schedule(alerts, options_.now()) || unsaved_) changed();
  }

  void snooze(const Alert& alert, double minutes) {
    load();
    if (pending_.snooze(alert, minutes, options_.now())) changed();
  }

  void clear() {
    load();
    pending_.clear();
    changed();
    for (const auto& [id, alert] : shown_) notifications_->close(id);
    shown_.clear();
  }

  std::vector<Json> take() {
    std::lock_guard lock(queue_mutex_);
    return std::exchange(queue_, {});
  }

 private:
  void run() {
    g_main_context_push_thread_default(context_);
    notifications_ = std::make_unique<Notifications>(
        options_.bus_address,
        [this](std::uint32_t id, const std::string& action) { acted(id, action); },
        [this](std::uint32_t id) { shown_.erase(id); });
    g_main_loop_run(loop_);
    disarm();
    notifications_.reset();
    g_main_context_pop_thread_default(context_);
  }

  void drain() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(inbox_mutex_);
        if (inbox_.empty()) return;
        work = std::move(inbox_.front());
        inbox_.pop_front();
      }
      try {
        work();
      } catch (const std::exception& e) {
        TROVEK_ERROR(logger(), "[alerts] {}", e.what());
      }
    }
  }

  void load() {
    if (loaded_) return;
    pending_ = load_pending(file_, options_.now());
    loaded_ = true;
  }

  void changed() {
    save();
    arm();
  }

  void save() {
    try {
      save_pending(file_, pending_);
      unsaved_ = false;
    } catch (const std::exception& e) {
      // Delivery goes on from memory; only a restart would lose the change.
      TROVEK_ERROR(logger(), "[alerts] couldn't keep the pending alerts: {}", e.what());
      unsaved_ = true;
    }
  }

  void fire_due() {
    const auto due = pending_.take_due(options_.now());
    if (!due.empty()) save();
    arm();
    for (const Pending& p : due) deliver(p.alert);
  }

  void deliver(const Alert& alert) {
    if (options_.desktop.user_is_looking()) {
      TROVEK_DEBUG(logger(), "[alerts] {} is due while the app has the focus", alert.key);
      queue("present", alert);
      return;
    }
    if (const auto id = notifications_->show(alert)) {
      shown_[*id] = alert;
    } else {
      // The server went away after the page planned with it: the page shows the reminder
      // rather than it being lost.
      queue("present", alert);
    }
  }

  void acted(std::uint32_t id, const std::string& action) {
    const auto it = shown_.find(id);
    if (it == shown_.end()) return;  // not one of ours, or from before a restart
    const Alert alert = it->second;
    if (action == "default") {
      options_.desktop.bring_forward();
      queue("open", alert);
    } else if (action == "done") {
      queue("done", alert);
    } else if (action == "snooze") {
      snooze(alert, kSnoozeButtonMinutes);
    }
  }

  void queue(const char* action, const Alert& alert) {
    {
      std::lock_guard lock(queue_mutex_);
      queue_.push_back({{"action", action}, {"payload", alert.payload}});
    }
    options_.desktop.announce();
  }

  void arm() {
    disarm();
    const auto next = pending_.next_due();
    if (!next) return;
    const std::int64_t wait = std::clamp<std::int64_t>(*next - options_.now(), 0, kLongestWaitMs);
    timer_ = g_timeout_source_new(static_cast<guint>(wait));
    g_source_set_callback(
        timer_,
        +[](gpointer self) -> gboolean {
          auto* service = static_cast<Service*>(self);
          g_source_unref(std::exchange(service->timer_, nullptr));
          service->fire_due();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(timer_, context_);
  }

  void disarm() {
    if (timer_ == nullptr) return;
    g_source_destroy(timer_);
    g_source_unref(std::exchange(timer_, nullptr));
  }

  Options options_;
  std::filesystem::path file_;
  bool loaded_ = false;
  PendingSet pending_;
  bool unsaved_ = false;                  // the file is behind pending_ since a failed write
  std::map<std::uint32_t, Alert> shown_;  // by the server's id, while on screen
  GSource* timer_ = nullptr;
  std::unique_ptr<Notifications> notifications_;

  std::mutex queue_mutex_;
  std::vector<Json> queue_;  // what the user did, for alerts_take

  std::mutex inbox_mutex_;
  std::deque<std::function<void()>> inbox_;  // work posted to the alerts' thread

  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace

std::function<void()> register_commands(shell::Router& router, Options options) {
  // The handlers share the service; the work they post holds it by address, since the service
  // (which joins its thread) must never be let go on that thread.
  auto owner = std::make_shared<Service>(std::move(options));
  Service* service = owner.get();
  auto& app = router.app();

  // Answered on the alerts' thread, after any schedule or clear asked before.
  auto answer_status = [owner, service](const Args&, Reply reply) {
    service->post([service, reply = std::move(reply)] { reply(Json(service->status())); });
  };
  app.add_deferred("alerts_status", answer_status);
  // There is no permission to ask for: notifications are on while a server answers.
  app.add_deferred("alerts_request", answer_status);

  app.add_deferred("alerts_schedule", [owner, service](const Args& args, Reply reply) {
    std::vector<Alert> alerts;
    for (const Json& value : args.array("alerts")) alerts.push_back(read_alert(args, value));
    service->post([service, alerts = std::move(alerts), reply = std::move(reply)] {
      service->schedule(alerts);
      reply(Json(nullptr));
    });
  });
  app.add_sync("alerts_snooze", [owner, service](const Args& args) -> Outcome {
    Alert alert = read_alert(args, args.object("alert"));
    const double minutes = args.number("minutes");
    if (!valid_snooze(minutes)) {
      throw CommandError("invalid argument `minutes` for command alerts_snooze: " +
                         std::string(kSnoozeRule));
    }
    service->post(
        [service, alert = std::move(alert), minutes] { service->snooze(alert, minutes); });
    return Json(nullptr);
  });
  app.add_deferred("alerts_clear", [owner, service](const Args&, Reply reply) {
    service->post([service, reply = std::move(reply)] {
      service->clear();
      reply(Json(nullptr));
    });
  });
  app.add_sync("alerts_take", [owner](const Args&) -> Outcome { return Json(owner->take()); });
  // The desktop has no one place for an application's notification settings; the status never
  // reads "denied", so the page never offers to open them.
  app.add_sync("alerts_open_settings", [](const Args&) -> Outcome { return Json(nullptr); });

  return [owner, service] { owner->post([service] { service->start(); }); };
}

}  // namespace trovek::alerts
