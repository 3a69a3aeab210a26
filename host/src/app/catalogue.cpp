/*
 * Declares each host command with its family and the window labels allowed to call it, as one
 * catalogue built on the first call and returned by reference to every caller. The pill window is
 * limited to the few commands its page needs.
 */
#include "app/catalogue.hpp"

#include "app/identity.hpp"

namespace trovek {

const shell::Catalogue& catalogue() {
  // The pill window gets only what the pill page needs: report its button's size, bring the
  // main window back, be dragged and hear its events. Everything else is the main window's.
  static const std::vector<std::string> kMain = {kMainWindow};
  // Three shared label lists; each entry names one of them as the windows that may call it.
  static const std::vector<std::string> kBoth = {kMainWindow, kPillWindow};
  static const std::vector<std::string> kPill = {kPillWindow};
  // A function-local static is built once, on the first call, and lives to the end of the program,
  // so callers may keep the reference. set_pill_style is in the pill family yet only the main
  // window may call it, while set_pill_hit_size belongs to the pill alone.
  static const shell::Catalogue kCatalogue({
      {"focus_main_window", "pill", kBoth},
      {"set_pill_hit_size", "pill", kPill},
      {"set_pill_style", "pill", kMain},
      {"show_pointer", "app", kMain},
      {"set_traffic_lights_hidden", "focus_view", kMain},
      {"set_focus_view_checked", "focus_view", kMain},
      {"alerts_status", "alerts", kMain},
      {"alerts_request", "alerts", kMain},
      {"alerts_schedule", "alerts", kMain},
      {"alerts_snooze", "alerts", kMain},
      {"alerts_clear", "alerts", kMain},
      {"alerts_take", "alerts", kMain},
      {"alerts_open_settings", "alerts", kMain},
      {"kept_read", "kept_files", kMain},
      {"kept_write", "kept_files", kMain},
      {"kept_remove", "kept_files", kMain},
      {"kept_clear", "kept_files", kMain},
      {"oauth_listen", "oauth", kMain},
      {"oauth_cancel", "oauth", kMain},
      {"relay_set_secret", "relay", kMain},
      {"relay_wait_connected", "relay", kMain},
      {"relay_open_all", "relay", kMain},
      {"relay_open_general", "relay", kMain},
      {"wake_browser", "relay", kMain},
      {"direct_link_start", "direct_link", kMain},
      {"direct_link_send", "direct_link", kMain},
      {"direct_link_stop", "direct_link", kMain},
      {"secret_get", "secrets", kMain},
      {"secret_set", "secrets", kMain},
      {"secret_delete", "secrets", kMain},
      {"plugin:sql|load", "plugin:sql", kMain},
      {"plugin:sql|execute", "plugin:sql", kMain},
      {"plugin:sql|select", "plugin:sql", kMain},
      {"plugin:sql|batch", "plugin:sql", kMain},
      {"plugin:shell|open", "plugin:shell", kMain},
      {"plugin:event|listen", "plugin:event", kBoth},
      {"plugin:event|unlisten", "plugin:event", kBoth},
      {"plugin:window|start_dragging", "plugin:window", kBoth},
      {"plugin:process|restart", "plugin:process", kMain},
      {"plugin:updater|check", "plugin:updater", kMain},
      {"plugin:updater|download_and_install", "plugin:updater", kMain},
  });
  return kCatalogue;
}

}  // namespace trovek
