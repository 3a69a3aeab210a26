#pragma once
// One top-level window with its web view: a GtkWindow holding a WebKitWebView that shows a page
// of the app's own scheme.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "shell/command.hpp"

namespace trovek::shell {

struct WindowConfig {
  std::string label = {};
  std::string title = {};
  std::string path = "/";  // page of the bundle
  int width = 800;
  int height = 600;
  std::optional<std::pair<int, int>> min_size = {};
  bool resizable = true;
  bool decorated = true;        // false: no title bar or frame
  bool window_buttons = false;  // close/minimise/maximise drawn over the page
  std::pair<int, int> window_buttons_at{16, 20};
  bool transparent = false;  // window and web view
  bool always_on_top = false;
  bool visible = true;
  // A floating helper window: never takes focus, on every workspace, out of the task bar.
  bool floating_helper = false;
};

// Maximises the window, or restores it when it is maximised, as a title bar's double click does.
void toggle_maximized(GtkWindow* window);

class Window {
 public:
  Window(const WindowConfig& config, GtkWindow* gtk, WebKitWebView* view, std::string nonce);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk() const { return gtk_; }
  WebKitWebView* view() const { return view_; }
  // Secret shared with the page's bridge script, so frames of other origins cannot post commands.
  const std::string& nonce() const { return nonce_; }

  // Whether the view shows a page of the app's own scheme (only those may call commands).
  bool shows_own_page() const;

  void show_and_focus();
  void hide();
  bool is_fullscreen() const;
  void set_window_buttons_hidden(bool hidden);
  void set_window_buttons(GtkWidget* box) { buttons_ = box; }

  // The last primary-button press on the page, as the page's own title bar reports a press to
  // the host only after it happened: whether it was the second of a double click.
  void note_press(bool second_of_double) { last_press_double_ = second_of_double; }
  bool last_press_double() const { return last_press_double_; }

  // Event subscriptions of the page, counted per event name; reset when the page reloads.
  void listen(const std::string& event) { ++listening_[event]; }
  void unlisten(const std::string& event);
  void forget_listeners() { listening_.clear(); }
  bool listens_to(const std::string& event) const { return listening_.contains(event); }
  void deliver(const std::string& event, const Json& payload);

 private:
  std::string label_;
  GtkWindow* gtk_;
  WebKitWebView* view_;
  GtkWidget* buttons_ = nullptr;
  bool last_press_double_ = false;
  std::string nonce_;
  std::map<std::string, int> listening_;
};

}  // namespace trovek::shell
