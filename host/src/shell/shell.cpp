/*
 * Hosts the application as a GTK application whose windows each wrap a WebKit web view, all
 * sharing one web context. run() builds the application, reads its command-line options and wires
 * its lifecycle signals. The first activation makes the context, installs the window-button style
 * and creates the start-up windows through Impl::create. Each window gets a nonce, an injected
 * bridge script and a message handler that can reply, and its GTK signals become the shell's
 * notifications. Windows live in Impl's label-keyed map, and their signal handlers find Impl
 * through object data on the view.
 */
#include "shell/shell.hpp"

#include <glib-unix.h>
#include <sys/random.h>

#include <csignal>
#include <cstdio>
#include <map>

#include "shell/bridge_script.hpp"
#include "shell/channel.hpp"
#include "shell/downloads.hpp"
#include "shell/frame.hpp"
#include "shell/main_thread.hpp"
#include "shell/rendering.hpp"

namespace trovek::shell {
namespace {

// Fills `bytes` bytes from getrandom and answers twice that many lowercase hex digits, high nibble
// first; for example, a byte 0xA7 becomes "a7". A short read only advances `got`, and a failed
// read adds nothing, so the loop asks again for the rest.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The class names here match those that make_window_buttons adds to its box and to each button,
// and the sheet is installed for the whole screen on first activation.
constexpr const char* kWindowButtonsCss = R"CSS(
.trovek-window-buttons button {
  min-width: 12px; min-height: 12px; padding: 0; margin: 0;
  border-radius: 50%; border: 1px solid rgba(0, 0, 0, 0.18);
  box-shadow: none; background-image: none;
}
.trovek-window-buttons button.close { background-color: #ff5f57; }
.trovek-window-buttons button.minimize { background-color: #febc2e; }
.trovek-window-buttons button.maximize { background-color: #28c840; }
.trovek-window-buttons button:hover { opacity: 0.8; }
)CSS";

// The compositing path for this machine, chosen once.
Acceleration acceleration() {
  // A function-local static, so the environment variable is read and the device directory scanned
  // only on the first call; every later call returns the same answer, and C++ makes that first
  // initialisation happen once even across threads.
  static const Acceleration chosen = [] {
    const char* value = g_getenv("TROVEK_HARDWARE_ACCELERATION");
    const bool render_node = has_render_node();
    const auto setting = value ? std::optional<std::string_view>(value) : std::nullopt;
    if (auto choice = choose_acceleration(setting, render_node)) return *choice;
    g_printerr(
        "TROVEK_HARDWARE_ACCELERATION is \"%s\"; it can be \"always\" or \"never\". "
        "Choosing by the machine instead.\n",
        value);
    // choose_acceleration always answers for an unset setting, so dereferencing this result holds.
    return *choose_acceleration(std::nullopt, render_node);
  }();
  return chosen;
}

}  // namespace

// `activated` separates the first activation from later ones, `active` lets update_activation
// report only changes, and `quitting`, set by Shell::quit, makes delete-event stop consulting
// listeners.
struct Shell::Impl {
  Shell& shell;
  GtkApplication* app = nullptr;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows;
  bool activated = false;
  bool active = false;  // one of the windows has the focus
  bool quitting = false;

  explicit Impl(Shell& s) : shell(s) {}

  // Called once, from the first activation, before any window is created, because create hands
  // `context` to every web view. Site data and cache go in separate folders under the config's
  // data_dir/webview.
  void make_context() {
    const auto data = shell.config_.data_dir / "webview";
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", (data / "data").c_str(),
                                        "base-cache-directory", (data / "cache").c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps the manager it was given; this drops only the local reference.
    g_object_unref(manager);

    // `this` is the user data with no destroy notify, so Impl must outlive the context; run()
    // clears the context before returning.
    webkit_web_context_register_uri_scheme(
        context, "trovek",
        [](WebKitURISchemeRequest* request, gpointer self) {
          handle_scheme_request(static_cast<Impl*>(self)->shell, request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marking the scheme secure and CORS-enabled lets its pages count as a secure context and be
    // reached by cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, "trovek");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "trovek");

    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);

    // automation_ is set in handle-local-options, which runs before activation and so before this.
    if (shell.automation_) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }
  }

  // A file the page saves (a blob link with `download`) goes to the user's Downloads folder
  // (home when none is set) under a free name: WebKit's own choice fails when the name is taken.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(
        download, "decide-destination",
        G_CALLBACK(+[](WebKitDownload* d, const gchar* suggested, gpointer) -> gboolean {
          const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
          // A null suggestion becomes an empty name rather than reaching free_download_path as
          // null.
          const auto path = free_download_path(dir != nullptr ? dir : g_get_home_dir(),
                                               suggested != nullptr ? suggested : "");
          gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
          // FALSE leaves the destination to the next handler or WebKit's default.
          if (uri == nullptr) return FALSE;
          webkit_download_set_destination(d, uri);
          g_free(uri);
          return TRUE;
        }),
        nullptr);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->shell.config_.app_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    // Parts sscanf cannot read stay 0; for example, "2.5" gives 2.5.0 and a non-numeric version
    // gives 0.0.0.
    std::sscanf(impl->shell.config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major),
                                        static_cast<guint64>(minor), static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session drives the main window's page rather than a new one.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                       // Answers null when no start-up window is configured or the first one has
                       // no live window.
                       auto* i = static_cast<Impl*>(data);
                       const auto& first = i->shell.startup_windows;
                       Window* w = first.empty() ? nullptr : i->shell.window(first.front().label);
                       return w != nullptr ? w->view() : nullptr;
                     }),
                     self);
  }

  // A horizontal row pinned to the top-left corner and offset by window_buttons_at as (start, top)
  // margins; close, minimize and maximize appear in that order.
  GtkWidget* make_window_buttons(GtkWindow* gtk, const WindowConfig& config) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "trovek-window-buttons");
    gtk_widget_set_halign(box, GTK_ALIGN_START);
    gtk_widget_set_valign(box, GTK_ALIGN_START);
    gtk_widget_set_margin_start(box, config.window_buttons_at.first);
    gtk_widget_set_margin_top(box, config.window_buttons_at.second);
    struct Button {
      const char* css;
      const char* tooltip;
      void (*act)(GtkWindow*);
    };
    static constexpr Button kButtons[] = {
        {"close", "Close", [](GtkWindow* w) { gtk_window_close(w); }},
        {"minimize", "Minimize", [](GtkWindow* w) { gtk_window_iconify(w); }},
        {"maximize", "Zoom", toggle_maximized},
    };
    for (const Button& b : kButtons) {
      GtkWidget* button = gtk_button_new();
      gtk_style_context_add_class(gtk_widget_get_style_context(button), b.css);
      gtk_widget_set_tooltip_text(button, b.tooltip);
      // A click on these buttons leaves keyboard focus where it was, with the page.
      gtk_widget_set_can_focus(button, FALSE);
      // The handler must be captureless to become a C callback, so each button carries its own
      // action as object data while the window arrives as user data.
      g_object_set_data(G_OBJECT(button), "trovek-act", reinterpret_cast<gpointer>(b.act));
      g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* btn, gpointer win) {
                         auto act = reinterpret_cast<void (*)(GtkWindow*)>(
                             g_object_get_data(G_OBJECT(btn), "trovek-act"));
                         act(GTK_WINDOW(win));
                       }),
                       gtk);
      gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    }
    return box;
  }

  // Throws std::logic_error for a label already in use. It needs `app` and `context`, which exist
  // only after the first activation. The Window is put in the map before any signal is connected
  // with its address, and the page loads last.
  Window& create(const WindowConfig& config) {
    if (windows.contains(config.label)) throw std::logic_error("window exists: " + config.label);
    GtkWindow* gtk = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(gtk, config.title.c_str());
    gtk_window_set_default_size(gtk, config.width, config.height);
    gtk_window_set_resizable(gtk, config.resizable);
    gtk_window_set_role(gtk, config.label.c_str());  // WM_WINDOW_ROLE names the window to tools
    if (config.min_size) {
      // Only the minimum size is hinted; the null widget applies it to the window itself.
      GdkGeometry hints{};
      hints.min_width = config.min_size->first;
      hints.min_height = config.min_size->second;
      gtk_window_set_geometry_hints(gtk, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (!config.decorated) gtk_window_set_decorated(gtk, FALSE);
    if (config.always_on_top) gtk_window_set_keep_above(gtk, TRUE);
    // A floating helper takes no focus, shows on every workspace, stays out of taskbar and pager,
    // and is typed as a utility window.
    if (config.floating_helper) {
      gtk_window_set_accept_focus(gtk, FALSE);
      gtk_window_set_focus_on_map(gtk, FALSE);
      gtk_window_stick(gtk);
      gtk_window_set_skip_taskbar_hint(gtk, TRUE);
      gtk_window_set_skip_pager_hint(gtk, TRUE);
      gtk_window_set_type_hint(gtk, GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    if (config.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(gtk));
      // Without an RGBA visual the window keeps the default one and is not see-through, though it
      // is still app-paintable.
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
        gtk_widget_set_visual(GTK_WIDGET(gtk), rgba);
      }
      gtk_widget_set_app_paintable(GTK_WIDGET(gtk), TRUE);
    }

    // 16 random bytes give a 32-character nonce; the same value goes into the injected bridge
    // script and into the Window.
    const std::string nonce = random_hex(16);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script = bridge_script(config.label, nonce);
    // Injected into the top frame only, at document start, so it runs before the page's own
    // scripts on every load there.
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler,
                                                                           nullptr);
    // The watcher goes only on the first window created, and only under --report-first-frame.
    if (shell.report_first_frame_ && windows.empty()) watch_first_frame(content);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // kWebKitDefault leaves WebKit's own policy untouched; the other two force it on or off.
    if (acceleration() != Acceleration::kWebKitDefault) {
      webkit_settings_set_hardware_acceleration_policy(
          settings, acceleration() == Acceleration::kGpu
                        ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                        : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // Each variable counts as set whatever its value, even an empty one.
    webkit_settings_set_enable_developer_extras(settings, g_getenv("TROVEK_DEVTOOLS") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                g_getenv("TROVEK_LOG") != nullptr);

    // The view keeps its own references to the settings and content manager, so the local ones are
    // dropped just after.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", shell.automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    // A fixed-size window takes its size from its content, not from the default size.
    if (!config.resizable)
      gtk_widget_set_size_request(GTK_WIDGET(view), config.width, config.height);
    if (config.transparent) {
      const GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }

    // The unique_ptr keeps the Window at a fixed address while it is in the map, which the `&w`
    // passed to the handlers below relies on.
    auto window = std::make_unique<Window>(config, gtk, view, nonce);
    Window& w = *window;
    windows.emplace(config.label, std::move(window));

    g_signal_connect(
        content, ("script-message-with-reply-received::" + std::string(kMessageHandler)).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message,
                       WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
          auto* win = static_cast<Window*>(data);
          // The "trovek-impl" data is set just after this connection, and that is still in time,
          // because no message can arrive before the page starts loading at the end of create.
          auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(win->view()), "trovek-impl"));
          handle_script_message(impl->shell, *win, message, reply);
          return TRUE;
        }),
        &w);
    g_object_set_data(G_OBJECT(view), "trovek-impl", this);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       // A new page starts with no event subscriptions.
                       if (event == WEBKIT_LOAD_COMMITTED)
                         static_cast<Window*>(data)->forget_listeners();
                     }),
                     &w);

    // Without the window manager's frame, the window draws what the user needs of one over
    // its page.
    const bool resize_grips = config.resizable && !config.decorated;
    // An overlay stacks the buttons and resize grips over the view, which stays underneath;
    // without either, the view goes straight into the window.
    if (config.window_buttons || resize_grips) {
      GtkWidget* overlay = gtk_overlay_new();
      gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
      if (config.window_buttons) {
        GtkWidget* buttons = make_window_buttons(gtk, config);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
        w.set_window_buttons(buttons);
      }
      if (resize_grips) add_resize_grips(gtk, GTK_OVERLAY(overlay));
      gtk_container_add(GTK_CONTAINER(gtk), overlay);
    } else {
      gtk_container_add(GTK_CONTAINER(gtk), GTK_WIDGET(view));
    }
    g_signal_connect(view, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
                       if (event->button == GDK_BUTTON_PRIMARY) {
                         // Records whether a primary press was a double click, which the
                         // start_dragging command reads to maximise or restore instead of moving
                         // the window.
                         static_cast<Window*>(data)->note_press(event->type == GDK_2BUTTON_PRESS);
                       }
                       return FALSE;  // the page has the press all the same
                     }),
                     &w);

    g_signal_connect(
        gtk, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
          auto* win = static_cast<Window*>(data);
          auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(win->view()), "trovek-impl"));
          // While quitting, every window closes without asking listeners.
          if (impl->quitting) return FALSE;
          CloseRequest request;
          impl->shell.on_close_requested.notify(*win, request);
          // A listener that sets `prevent` keeps the window open, because TRUE stops GTK's default
          // close.
          return request.prevent ? TRUE : FALSE;
        }),
        &w);
    g_signal_connect(
        gtk, "notify::is-active", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer data) {
          auto* win = static_cast<Window*>(data);
          auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(win->view()), "trovek-impl"));
          // Listeners hear each window's own focus change first, then update_activation reports
          // any change for the whole application.
          impl->shell.on_focus_changed.notify(*win, gtk_window_is_active(GTK_WINDOW(object)));
          impl->update_activation();
        }),
        &w);
    g_signal_connect(
        gtk, "window-state-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
          auto* win = static_cast<Window*>(data);
          auto* impl = static_cast<Impl*>(g_object_get_data(G_OBJECT(win->view()), "trovek-impl"));
          // Only fullscreen changes are reported; other window-state bits are ignored.
          if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
            impl->shell.on_fullscreen_changed.notify(
                *win, (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
          }
          return FALSE;
        }),
        &w);

    const std::string uri = std::string(kOwnOrigin) + config.path;
    webkit_web_view_load_uri(view, uri.c_str());
    // show_all marks every child widget visible, so a window created hidden shows its contents
    // when it is later shown.
    gtk_widget_show_all(GTK_WIDGET(gtk));
    if (!config.visible) gtk_widget_hide(GTK_WIDGET(gtk));
    return w;
  }

  // For start-up benchmarks: once the first window's page has loaded and painted a frame, say
  // so on stdout and quit.
  void watch_first_frame(WebKitUserContentManager* content) {
    // Two nested animation frames after load make sure at least one frame has been produced before
    // the message is posted.
    static constexpr const char* kScript =
        "addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() =>"
        " window.webkit.messageHandlers.trovekFirstFrame.postMessage(0))));";
    WebKitUserScript* script =
        webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content, "trovekFirstFrame");
    g_signal_connect(
        content, "script-message-received::trovekFirstFrame",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
          std::fputs("first-frame\n", stdout);
          // Flushed at once so a reader on a pipe sees the line before the process quits.
          std::fflush(stdout);
          static_cast<Impl*>(self)->shell.quit();
        }),
        this);
  }

  // Focus moving between two of our windows passes through "none active"; listeners hear
  // only the transitions of the whole application.
  void update_activation() {
    bool now = false;
    // The application counts as active when any window is active, for example one window active
    // and another not gives true.
    for (auto& [label, window] : windows) now = now || gtk_window_is_active(window->gtk());
    if (now == active) return;
    active = now;
    shell.on_activation_changed.notify(now);
  }

  // Listeners hear ExitRequested before the quit and cannot cancel it; quit ignores repeated
  // calls, so a second request only repeats the notification.
  void request_exit() {
    shell.on_run_event.notify(RunEvent::ExitRequested);
    shell.quit();
  }

  // GApplication emits activate on every launch, including one from a second instance; only the
  // first sets things up, and later ones report Reopen.
  static void on_activate(GtkApplication*, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    if (impl->activated) {
      impl->shell.on_run_event.notify(RunEvent::Reopen);
      return;
    }
    impl->activated = true;
    impl->make_context();
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kWindowButtonsCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    // Start-up windows are created in configured order, and on_setup runs only after all of them
    // exist.
    for (const WindowConfig& config : impl->shell.startup_windows) impl->create(config);
    impl->shell.on_setup.notify(impl->shell);
  }

  // The app.quit action, bound to Primary+Q, goes through request_exit like the signals and the
  // session's end.
  static void on_startup(GtkApplication* app, gpointer self) {
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                       static_cast<Impl*>(data)->request_exit();
                     }),
                     self);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
    g_object_unref(quit);
    static const char* const kQuitAccels[] = {"<Primary>q", nullptr};
    gtk_application_set_accels_for_action(app, "app.quit", kQuitAccels);
  }
};

// config_.catalogue is dereferenced here, so it must be set; the pool gets config_.async_threads
// threads.
Shell::Shell(ShellConfig config)
    : config_(std::move(config)),
      pool_(config_.async_threads),
      post_main_(post_to_main),
      router_(*config_.catalogue, pool_, post_main_),
      impl_(std::make_unique<Impl>(*this)) {}

Shell::~Shell() {
  // Main posting stops before the join, so work still finishing on the pool cannot hand closures
  // to a loop that is no longer running.
  stop_main_posting();
  pool_.join();
}

int Shell::run(int argc, char** argv) {
#if GLIB_CHECK_VERSION(2, 74, 0)
  // Both names stand for the same empty flag set; each GLib version accepts one of them.
  constexpr auto kFlags = G_APPLICATION_DEFAULT_FLAGS;
#else
  constexpr auto kFlags = G_APPLICATION_FLAGS_NONE;
#endif
  impl_->app = gtk_application_new(config_.app_id.c_str(), kFlags);
  // Registering with the session manager is what lets query-end arrive when the session ends.
  g_object_set(impl_->app, "register-session", TRUE, nullptr);
  g_application_add_main_option(G_APPLICATION(impl_->app), "automation", 0, G_OPTION_FLAG_NONE,
                                G_OPTION_ARG_NONE,
                                "Let a WebDriver client drive the app (for tests)", nullptr);
  g_application_add_main_option(G_APPLICATION(impl_->app), "report-first-frame", 0,
                                G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Print \"first-frame\" once the main window has painted, then quit "
                                "(for start-up benchmarks)",
                                nullptr);
  g_application_add_main_option(G_APPLICATION(impl_->app), "commands", 0, G_OPTION_FLAG_NONE,
                                G_OPTION_ARG_NONE,
                                "Print the host commands as JSON (name, family, windows, whether "
                                "this build registers it) and exit",
                                nullptr);
  g_signal_connect(impl_->app, "handle-local-options",
                   G_CALLBACK(+[](GApplication*, GVariantDict* options, gpointer self) -> gint {
                     auto* shell = static_cast<Shell*>(self);
                     if (g_variant_dict_contains(options, "commands")) {
                       std::puts(shell->router_.describe().dump(2).c_str());
                       return 0;  // exit without starting
                     }
                     shell->automation_ = g_variant_dict_contains(options, "automation");
                     shell->report_first_frame_ =
                         g_variant_dict_contains(options, "report-first-frame");
                     return -1;  // go on with the normal start
                   }),
                   this);
  g_signal_connect(impl_->app, "startup", G_CALLBACK(Impl::on_startup), impl_.get());
  g_signal_connect(impl_->app, "activate", G_CALLBACK(Impl::on_activate), impl_.get());
  g_signal_connect(impl_->app, "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<Shell*>(self)->on_quit.notify();
                   }),
                   this);
  // The session ending, or a polite kill, quits like the menu does.
  g_signal_connect(impl_->app, "query-end", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                     static_cast<Impl*>(self)->request_exit();
                   }),
                   impl_.get());
  // Signals arrive as GLib main-loop sources, so request_exit runs on the main thread and not
  // inside a signal handler; keeping the source means a second signal is heard too.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        sig,
        +[](gpointer self) -> gboolean {
          static_cast<Impl*>(self)->request_exit();
          return G_SOURCE_CONTINUE;
        },
        impl_.get());
  }

  const int status = g_application_run(G_APPLICATION(impl_->app), argc, argv);
  // Posting stops first; the windows are then destroyed while the context still exists, and the
  // context goes before the application.
  stop_main_posting();
  impl_->windows.clear();
  g_clear_object(&impl_->context);
  g_object_unref(impl_->app);
  impl_->app = nullptr;
  return status;
}

void Shell::quit() {
  // Idempotent through `quitting`, which also makes delete-event skip its listeners. The windows
  // are hidden first so they leave the screen at once, before the application quits.
  if (impl_->quitting) return;
  impl_->quitting = true;
  for (auto& [label, window] : impl_->windows) gtk_widget_hide(GTK_WIDGET(window->gtk()));
  g_application_quit(G_APPLICATION(impl_->app));
}

Window& Shell::create_window(const WindowConfig& config) { return impl_->create(config); }

GApplication* Shell::application() const {
  // Null before run() creates the application and after it returns.
  return impl_->app != nullptr ? G_APPLICATION(impl_->app) : nullptr;
}

// Answers null for an unknown label.
Window* Shell::window(const std::string& label) {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second.get();
}

// A linear scan over all windows, answering null when no window owns the view.
Window* Shell::window_for_view(WebKitWebView* view) {
  for (auto& [label, window] : impl_->windows) {
    if (window->view() == view) return window.get();
  }
  return nullptr;
}

// A snapshot of raw pointers in label order, because std::map keeps its keys sorted; the pointers
// stay owned by the map.
std::vector<Window*> Shell::windows() {
  std::vector<Window*> out;
  for (auto& [label, window] : impl_->windows) out.push_back(window.get());
  return out;
}

// Delivered to every window, in label order.
void Shell::emit(const std::string& event, const Json& payload) {
  for (auto& [label, window] : impl_->windows) window->deliver(event, payload);
}

void Shell::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  // An unknown label does nothing and reports nothing.
  if (Window* w = window(label)) w->deliver(event, payload);
}

}  // namespace trovek::shell
