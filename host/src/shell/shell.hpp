#pragma once
// The application shell: a GtkApplication with windows that show the embedded UI, the command
// channel from the pages, host events to the pages, managed state looked up by type, and the
// async runtime. Feature modules plug in through it: they register their commands with the
// router, listen to the happenings below, post to the main thread and run work on the pool.

#include <any>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/assets.hpp"
#include "shell/listeners.hpp"
#include "shell/router.hpp"
#include "shell/window.hpp"

namespace trovek::shell {

struct ShellConfig {
  std::string app_id = {};    // D-Bus name; a second launch activates the running process
  std::string app_name = {};  // reported to automation clients
  std::string version = {};
  std::filesystem::path data_dir = {};
  const AssetTable* assets = nullptr;
  const Catalogue* catalogue = nullptr;  // the commands the pages may call, and from where
  unsigned async_threads = 4;
};

enum class RunEvent {
  Reopen,         // launched again while running
  ExitRequested,  // quit from the menu, Ctrl+Q, a signal or the session
};

struct CloseRequest {
  bool prevent = false;
};

class Shell {
 public:
  explicit Shell(ShellConfig config);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // What happens to the application and its windows; any number of modules may listen. They
  // are called on the main thread.
  Listeners<Shell&> on_setup;  // after the start-up windows exist, before user events
  Listeners<Window&, CloseRequest&> on_close_requested;  // any listener may prevent the close
  Listeners<Window&, bool /*focused*/> on_focus_changed;
  Listeners<Window&, bool /*fullscreen*/> on_fullscreen_changed;
  // Whether one of the application's windows has the focus (false once the user switches to
  // another application).
  Listeners<bool /*active*/> on_activation_changed;
  Listeners<RunEvent> on_run_event;
  Listeners<> on_quit;                        // the event loop has ended: stop background work
  std::vector<WindowConfig> startup_windows;  // the static configuration

  // Runs the event loop; returns the process exit status.
  int run(int argc, char** argv);
  void quit();  // ends the event loop; windows are closed without asking on_close_requested

  Window& create_window(const WindowConfig& config);
  Window* window(const std::string& label);
  Window* window_for_view(WebKitWebView* view);
  std::vector<Window*> windows();

  Router& router() { return router_; }
  boost::asio::thread_pool& pool() { return pool_; }
  // Runs a closure on the main thread, from any thread.
  const MainPoster& main_poster() const { return post_main_; }
  // The running GApplication (null outside run()), for modules that talk to the desktop
  // session, such as notifications.
  GApplication* application() const;
  const ShellConfig& config() const { return config_; }

  void emit(const std::string& event, const Json& payload);
  void emit_to(const std::string& label, const std::string& event, const Json& payload);

  // Managed state: one object per type, registered once and shared.
  template <typename T>
  void manage(std::shared_ptr<T> state) {
    if (!state_.emplace(std::type_index(typeid(T)), std::move(state)).second) {
      throw std::logic_error("state registered twice");
    }
  }
  template <typename T>
  T& state() {
    return *std::any_cast<std::shared_ptr<T>&>(state_.at(std::type_index(typeid(T))));
  }

  // For the command handlers: whether the process is started to be driven by WebDriver.
  bool automation() const { return automation_; }

 private:
  struct Impl;
  friend struct Impl;

  ShellConfig config_;
  bool automation_ = false;
  bool report_first_frame_ = false;
  boost::asio::thread_pool pool_;
  MainPoster post_main_;
  Router router_;
  std::unordered_map<std::type_index, std::any> state_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trovek::shell
