/*
 * Talks to the desktop notification server over a GDBus connection of its own. connection() opens
 * that connection lazily and reopens it once it has closed. Each time it opens, it subscribes to
 * the server's ActionInvoked and NotificationClosed signals and forwards them to the callbacks
 * given at construction. available() probes the server with GetCapabilities and records whether it
 * reads bodies as markup; show() runs that probe first, builds the alert's actions and hints, and
 * calls Notify; close() calls CloseNotification. The connection and its two subscription ids are
 * state shared by all of these, and drop_connection() tears them down together, including from the
 * destructor.
 */
#include "alerts/notifications.hpp"

#include <memory>

#include "log/log.hpp"

namespace trovek::alerts {
namespace {

// Used as bus name and interface name alike, and with kPath it addresses every call and every
// signal subscription below.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// A server started on demand by the bus may take a moment to answer its first call.
constexpr int kCallTimeoutMs = 5000;

// One logger for the alerts channel, fetched on first use and kept for the rest of the process.
const std::shared_ptr<spdlog::logger>& logger() {
  static const auto l = log::get("alerts");
  return l;
}

// Deleter for unique_ptr, so a GError is freed on every return path once its message has been
// read.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
// Deleter for unique_ptr, so a reply variant is unreffed whenever the pointer goes out of scope.
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A null error stands for a call that failed without saying why; the fixed text keeps the log line
// readable.
std::string message_of(GError* error) { return error ? error->message : "no answer"; }

// Synchronous call on the server's object, waiting up to kCallTimeoutMs. GDBus checks the reply
// against reply_type, so a null result means either a failure or an answer of another shape, and
// `error` then holds the reason. A floating `args` variant is consumed by the call, so callers
// pass g_variant_new results straight in; null means no arguments.
VariantPtr call(GDBusConnection* connection, const char* method, GVariant* args,
                const char* reply_type, ErrorPtr& error) {
  GError* raw = nullptr;
  VariantPtr reply(g_dbus_connection_call_sync(connection, kName, kPath, kName, method, args,
                                               G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                               kCallTimeoutMs, nullptr, &raw));
  // Reset on success too, so the caller never sees an error left over from an earlier call.
  error.reset(raw);
  return reply;
}

}  // namespace

// Only stores its arguments; no bus is touched until available, show or close first asks for the
// connection.
Notifications::Notifications(std::string bus_address,
                             std::function<void(std::uint32_t, std::string)> on_action,
                             std::function<void(std::uint32_t)> on_closed)
    : bus_address_(std::move(bus_address)),
      on_action_(std::move(on_action)),
      on_closed_(std::move(on_closed)) {}

Notifications::~Notifications() { drop_connection(); }

// Does nothing without a connection. The unsubscribes come before the unref so the signal
// callbacks, which hold a raw `this`, cannot run after the object is gone.
void Notifications::drop_connection() {
  if (connection_ == nullptr) return;
  g_dbus_connection_signal_unsubscribe(connection_, action_subscription_);
  g_dbus_connection_signal_unsubscribe(connection_, closed_subscription_);
  g_object_unref(connection_);
  connection_ = nullptr;
}

GDBusConnection* Notifications::connection() {
  // Reuses a live connection; a closed one is dropped together with its subscriptions and then
  // replaced.
  if (connection_ != nullptr && !g_dbus_connection_is_closed(connection_)) return connection_;
  drop_connection();

  GError* raw = nullptr;
  std::string address = bus_address_;
  // An empty configured address means the user's session bus, whose address GLib looks up.
  if (address.empty()) {
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (found == nullptr) {
      // Wrapping `raw` frees it once the message has been logged; no connection is made and null
      // is returned.
      TROVEK_DEBUG(logger(), "[alerts] no session bus: {}", message_of(ErrorPtr(raw).get()));
      return nullptr;
    }
    address = found;
    g_free(found);
  }
  // A connection of our own: its signals come to this thread, whatever the app's shares.
  connection_ = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  // connection_ stays null, so the next call tries again from the start.
  if (connection_ == nullptr) {
    TROVEK_DEBUG(logger(), "[alerts] couldn't reach the session bus: {}",
                 message_of(ErrorPtr(raw).get()));
    return nullptr;
  }

  // Heard only from the owner of the server's name and only on kPath. `this` is the user data,
  // which is why drop_connection must unsubscribe before the object dies.
  action_subscription_ = g_dbus_connection_signal_subscribe(
      connection_, kName, kName, "ActionInvoked", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
          GVariant* parameters, gpointer self) {
        // A signal with another signature is ignored rather than read wrongly.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
        guint32 id = 0;
        const gchar* action = nullptr;
        // &s borrows the string from `parameters`, which is valid only during this callback;
        // on_action_ receives its own std::string copy.
        g_variant_get(parameters, "(u&s)", &id, &action);
        static_cast<Notifications*>(self)->on_action_(id, action);
      },
      this, nullptr);
  closed_subscription_ = g_dbus_connection_signal_subscribe(
      connection_, kName, kName, "NotificationClosed", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
          GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        static_cast<Notifications*>(self)->on_closed_(id);
      },
      this, nullptr);
  return connection_;
}

// Makes a round trip to the server on every call. It also refreshes body_markup_, which is reset
// first so that a new server without markup support is noticed.
bool Notifications::available() {
  GDBusConnection* bus = connection();
  if (bus == nullptr) return false;
  ErrorPtr error;
  const VariantPtr reply = call(bus, "GetCapabilities", nullptr, "(as)", error);
  if (!reply) {
    TROVEK_DEBUG(logger(), "[alerts] no notification server answers: {}", message_of(error.get()));
    return false;
  }
  body_markup_ = false;
  GVariantIter* capabilities = nullptr;
  const gchar* capability = nullptr;
  g_variant_get(reply.get(), "(as)", &capabilities);
  // Each pass hands out one capability string, borrowed from the iterator, until the array ends.
  while (g_variant_iter_loop(capabilities, "&s", &capability)) {
    if (std::string_view(capability) == "body-markup") body_markup_ = true;
  }
  g_variant_iter_free(capabilities);
  return true;
}

std::optional<std::uint32_t> Notifications::show(const Alert& alert) {
  // Also learns whether the body is read as markup.
  if (!available()) {
    TROVEK_WARN(logger(), "[alerts] couldn't show an alert: no notification server answers");
    return std::nullopt;
  }
  // Actions go as alternating key and label. A task gets default/Open, done/Mark done and
  // snooze/Snooze 10 minutes, six strings in all; any other kind gets the four without "done".
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // "default" is a click on the notification itself.
  for (const char* action : {"default", "Open"}) g_variant_builder_add(&actions, "s", action);
  if (alert.kind == "task") {
    for (const char* action : {"done", "Mark done"}) g_variant_builder_add(&actions, "s", action);
  }
  for (const char* action : {"snooze", "Snooze 10 minutes"}) {
    g_variant_builder_add(&actions, "s", action);
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Standard hints: the desktop entry ties the notification to the app, and the x- prefixed
  // category is a vendor value chosen by kind.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("com.trovek.app"));
  g_variant_builder_add(
      &hints, "{sv}", "category",
      g_variant_new_string(alert.kind == "task" ? "x-trovek.task" : "x-trovek.event"));

  // The body is the UI's plain text: a server that reads markup must not take it as any.
  gchar* escaped = body_markup_ ? g_markup_escape_text(alert.body.c_str(), -1) : nullptr;
  // Without markup support the body is sent exactly as the UI gave it.
  const std::string body = escaped ? escaped : alert.body;
  g_free(escaped);

  ErrorPtr error;
  // connection_ is live here because available() just returned true. The tuple is: app name,
  // replaces id 0 (always a new notification), icon name, summary, body, the two built arrays
  // (g_variant_new ends the builders), and expire timeout -1, which leaves the timeout to the
  // server.
  const VariantPtr reply =
      call(connection_, "Notify",
           g_variant_new("(susssasa{sv}i)", "Trovek", 0u, "com.trovek.app", alert.title.c_str(),
                         body.c_str(), &actions, &hints, -1),
           "(u)", error);
  if (!reply) {
    TROVEK_WARN(logger(), "[alerts] couldn't show an alert: {}", message_of(error.get()));
    return std::nullopt;
  }
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  // The same id the server later reports in ActionInvoked and NotificationClosed, so the callbacks
  // can match their signals to this alert.
  return id;
}

// Opens the connection if needed; with no bus it does nothing at all.
void Notifications::close(std::uint32_t id) {
  if (GDBusConnection* bus = connection()) {
    ErrorPtr error;
    call(bus, "CloseNotification", g_variant_new("(u)", id), "()", error);
    // Closed already (by the user or its time running out) is fine.
    if (error) TROVEK_DEBUG(logger(), "[alerts] couldn't close {}: {}", id, error->message);
  }
}

}  // namespace trovek::alerts
