#include "app/app.hpp"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <iostream>

#include "alerts/alerts.hpp"
#include "app/catalogue.hpp"
#include "app/commands.hpp"
#include "app/identity.hpp"
#include "app/state.hpp"
#include "kept_files/kept_files.hpp"
#include "log/log.hpp"
#include "oauth/oauth.hpp"
#include "relay/relay.hpp"
#include "secrets/secrets.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/shell.hpp"

namespace trovek {
namespace {

const auto& logger() {
  static const auto l = log::get("app_lib");
  return l;
}

shell::WindowConfig main_window_config() {
  return {
      .label = kMainWindow,
      .title = kProductName,
      .width = 1440,
      .height = 900,
      .min_size = std::pair{720, 480},
      .decorated = false,  // the page reaches the top; the window buttons float over it
      .window_buttons = true,
  };
}

shell::WindowConfig pill_window_config() {
  return {
      .label = kPillWindow,
      .title = "",
      .width = 200,
      .height = 56,
      .resizable = false,
      .decorated = false,
      .transparent = true,
      .always_on_top = true,
      .visible = false,
      .floating_helper = true,
  };
}

void create_pill_window(shell::Shell& shell) {
  try {
    shell.create_window(pill_window_config());
  } catch (const std::exception& e) {
    TROVEK_ERROR(logger(), "failed to create the back-to-Trovek pill window: {}", e.what());
    std::cerr << "failed to create the back-to-Trovek pill window\n";
    std::exit(1);
  }
}

void setup(shell::Shell& shell) {
  // The installed icon (make install), for task bars and window switchers.
  gtk_window_set_default_icon_name(kAppId);
  // The hidden pill's page has a web process of its own: it starts once the main window's page
  // has loaded, so that it does not compete with the main window's first frame.
  shell::Window* main = shell.window(kMainWindow);
  if (main == nullptr) {
    create_pill_window(shell);
    return;
  }
  struct Waiting {
    shell::Shell* shell;
    gulong handler = 0;
  };
  auto* waiting = new Waiting{&shell};
  waiting->handler = g_signal_connect_data(
      main->view(), "load-changed",
      G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        auto* w = static_cast<Waiting*>(data);
        shell::Shell& s = *w->shell;
        g_signal_handler_disconnect(view, w->handler);  // frees `w`
        create_pill_window(s);
      }),
      waiting, +[](gpointer data, GClosure*) { delete static_cast<Waiting*>(data); },
      GConnectFlags{});
}

void install_handlers(shell::Shell& shell) {
  shell.on_close_requested.add([](shell::Window& window, shell::CloseRequest& request) {
    if (window.label() != kMainWindow || QUITTING.load()) return;
    request.prevent = true;
    if (window.is_fullscreen()) {
      // Hidden by the full-screen watcher once the exit has finished, so it never comes back
      // in full screen.
      HIDE_AFTER_FULLSCREEN.store(true);
      gtk_window_unfullscreen(window.gtk());
    } else {
      window.hide();
    }
  });
  shell.on_fullscreen_changed.add([](shell::Window& window, bool fullscreen) {
    if (window.label() == kMainWindow && !fullscreen && HIDE_AFTER_FULLSCREEN.exchange(false)) {
      window.hide();
    }
  });
  shell.on_run_event.add([&shell](shell::RunEvent event) {
    switch (event) {
      case shell::RunEvent::ExitRequested:
        QUITTING.store(true);
        break;
      case shell::RunEvent::Reopen:
        focus_main_window(shell);
        break;
    }
  });
  shell.on_setup.add(setup);
}

// Reminders go to the notification server unless the user is in the main window; a click on
// one brings that window forward.
std::function<void()> register_alerts(shell::Shell& shell, const std::filesystem::path& data) {
  auto looking = std::make_shared<std::atomic<bool>>(false);
  shell.on_focus_changed.add([looking](shell::Window& window, bool focused) {
    if (window.label() == kMainWindow) looking->store(focused);
  });
  alerts::Desktop desktop{
      .user_is_looking = [looking] { return looking->load(); },
      .bring_forward = [&shell] { shell.main_poster()([&shell] { focus_main_window(shell); }); },
      .announce =
          [&shell] { shell.main_poster()([&shell] { shell.emit("calendar-alert", nullptr); }); },
  };
  return alerts::register_commands(shell.router(), {.data_dir = data, .desktop = desktop});
}

}  // namespace

std::filesystem::path data_dir() { return std::filesystem::path(g_get_user_data_dir()) / kAppId; }

int run(int argc, char** argv) {
  log::init_from_env();
  const auto data = data_dir();
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  std::filesystem::permissions(data, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);

  shell::Shell shell({.app_id = kAppId,
                      .app_name = "trovek",
                      .version = kVersion,
                      .data_dir = data,
                      .assets = &shell::AssetTable::embedded(),
                      .catalogue = &catalogue()});

  shell::register_shell_plugin(shell);
  shell::register_sql_plugin(shell, data);
  shell::register_process_plugin(shell);
  shell::register_event_plugin(shell);
  shell::register_window_plugin(shell);

  shell.manage(std::make_shared<FocusGeneration>());
  shell.manage(std::make_shared<PillHover>());
  shell.manage(std::make_shared<PillPlacement>());
  shell.manage(std::make_shared<PillHitSize>());
  shell.manage(std::make_shared<PillStyle>());

  install_handlers(shell);
  register_commands(shell);
  kept_files::register_commands(shell.router(), data);
  oauth::register_commands(shell.router());
  secrets::register_commands(shell.router());
  // Only the running instance serves the relay: a second launch that hands over to it must not
  // take the next port.
  shell.on_setup.add(
      [serve = relay::register_commands(shell.router())](shell::Shell&) { serve(); });
  shell.on_setup.add([start = register_alerts(shell, data)](shell::Shell&) { start(); });
  shell.startup_windows = {main_window_config()};

  TROVEK_INFO(logger(), "starting {} {} with data in {}", kProductName, kVersion, data.string());
  return shell.run(argc, argv);
}

}  // namespace trovek
