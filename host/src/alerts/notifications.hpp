#pragma once
// The freedesktop notification server on the session bus, over GDBus. Lives on one thread
// whose GLib main context is the thread default: the server's signals are delivered there.

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "alerts/pending.hpp"

namespace trovek::alerts {

class Notifications {
 public:
  // `on_action`: the server's ActionInvoked (notification id, action key); `on_closed`: its
  // NotificationClosed. Only signals sent by the owner of the server's name are heard.
  Notifications(std::string bus_address, std::function<void(std::uint32_t, std::string)> on_action,
                std::function<void(std::uint32_t)> on_closed);
  ~Notifications();
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  // Whether a notification server answers.
  bool available();
  // Shows the alert with the actions of its kind; answers the server's id for it.
  std::optional<std::uint32_t> show(const Alert& alert);
  void close(std::uint32_t id);

 private:
  GDBusConnection* connection();
  void drop_connection();

  std::string bus_address_;
  std::function<void(std::uint32_t, std::string)> on_action_;
  std::function<void(std::uint32_t)> on_closed_;
  GDBusConnection* connection_ = nullptr;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  bool body_markup_ = false;  // the server reads the body as markup
};

}  // namespace trovek::alerts
