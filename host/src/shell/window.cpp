/*
 * Implements the Window's actions on its GtkWindow and WebKitWebView: showing and focusing,
 * hiding, the fullscreen query, the overlay of window buttons, the origin check that gates
 * commands, and event delivery to the page. Event subscriptions are counts in listening_: listen
 * adds one, unlisten takes one away and drops the name at zero, and deliver runs a script in the
 * view only for names still present, so a page that never listened receives nothing.
 */
#include "shell/window.hpp"

#include <cstring>

#include "shell/bridge_script.hpp"

namespace trovek::shell {

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

Window::Window(const WindowConfig& config, GtkWindow* gtk, WebKitWebView* view, std::string nonce)
    : label_(config.label), gtk_(gtk), view_(view), nonce_(std::move(nonce)) {}

bool Window::shows_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr) return false;
  // uri[n] is only read when strncmp matched all n characters, so at worst it is uri's terminating
  // NUL.
  const std::size_t n = std::strlen(kOwnOrigin);
  // "trovek://localhost" followed by the path, never a longer host such as "localhost.evil".
  return std::strncmp(uri, kOwnOrigin, n) == 0 && (uri[n] == '/' || uri[n] == '\0');
}

// Showing alone leaves a minimised window iconified; deiconify restores it, then present raises it
// and asks for focus.
void Window::show_and_focus() {
  gtk_widget_show(GTK_WIDGET(gtk_));
  gtk_window_deiconify(gtk_);
  gtk_window_present(gtk_);
}

void Window::hide() { gtk_widget_hide(GTK_WIDGET(gtk_)); }

bool Window::is_fullscreen() const {
  // The GdkWindow is null until the widget is realized, and such a window counts as not
  // fullscreen.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_));
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

void Window::set_window_buttons_hidden(bool hidden) {
  // Does nothing when no button box was set with set_window_buttons.
  if (buttons_ != nullptr) gtk_widget_set_visible(buttons_, !hidden);
}

void Window::unlisten(const std::string& event) {
  auto it = listening_.find(event);
  // Unlisten of a name never listened to is ignored; a count reaching zero erases the name, so
  // listens_to turns false.
  if (it != listening_.end() && --it->second <= 0) listening_.erase(it);
}

void Window::deliver(const std::string& event, const Json& payload) {
  if (!listens_to(event)) return;
  const std::string script = event_script(event, payload.dump());
  // Evaluated in the default world with no cancellable and no callback, so any result or script
  // error is ignored.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace trovek::shell
