#include "app/commands.hpp"

#include "app/identity.hpp"
#include "shell/shell.hpp"

namespace trovek {

using shell::Args;
using shell::Json;
using shell::Outcome;

void focus_main_window(shell::Shell& shell) {
  if (auto* pill = shell.window(kPillWindow)) pill->hide();
  if (auto* main = shell.window(kMainWindow)) main->show_and_focus();
}

namespace {

// Nothing in GTK hides the pointer while typing, but a page or a helper may have blanked the
// cursor of a window; make it visible again.
void show_pointer(shell::Shell& shell) {
  for (shell::Window* w : shell.windows()) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->view()));
    if (gdk == nullptr) continue;
    GdkCursor* cursor = gdk_window_get_cursor(gdk);
    if (cursor != nullptr && gdk_cursor_get_cursor_type(cursor) == GDK_BLANK_CURSOR) {
      gdk_window_set_cursor(gdk, nullptr);
    }
  }
}

}  // namespace

void register_commands(shell::Shell& shell) {
  auto& app = shell.router().app();
  app.add_sync("focus_main_window", [&shell](const Args&) -> Outcome {
    focus_main_window(shell);
    return Json(nullptr);
  });
  app.add_sync("show_pointer", [&shell](const Args&) -> Outcome {
    show_pointer(shell);
    return Json(nullptr);
  });
}

}  // namespace trovek
