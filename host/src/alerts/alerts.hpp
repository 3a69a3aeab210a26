#pragma once
// Reminders delivered as desktop notifications. The UI hands over the reminders it plans; the
// host keeps them pending itself (in the data folder, so they outlive the process), shows each
// when it falls due through the freedesktop notification server on the session bus, and queues
// what the user does with it ("open", "done", or "present" when the user was looking at the app
// and the page must show it itself) for the page to take.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "shell/router.hpp"

namespace trovek::alerts {

// What the alerts need from the desktop app. Each is called from the alerts' own thread.
struct Desktop {
  // Whether the user is looking at the app (its main window has the focus): a reminder due then
  // is handed to the page instead of the notification server.
  std::function<bool()> user_is_looking = [] { return false; };
  // A click on a notification's body.
  std::function<void()> bring_forward = [] {};
  // An action was queued for alerts_take (the "calendar-alert" event to every window).
  std::function<void()> announce = [] {};
};

struct Options {
  // Where the pending reminders are kept ("pending-alerts.json").
  std::filesystem::path data_dir;
  Desktop desktop = {};
  // Milliseconds since the Unix epoch.
  std::function<std::int64_t()> now = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // The D-Bus address of the session bus; empty for the session's own.
  std::string bus_address = {};
};

// Registers alerts_status, alerts_request (both "granted" while a notification server answers,
// otherwise "unavailable"), alerts_schedule {alerts}, alerts_snooze {alert, minutes},
// alerts_clear, alerts_take and alerts_open_settings, and answers what starts the delivery:
// it restores the pending reminders and shows, once, those that fell due while the app was not
// running. Only the running instance starts it.
std::function<void()> register_commands(shell::Router& router, Options options);

}  // namespace trovek::alerts
