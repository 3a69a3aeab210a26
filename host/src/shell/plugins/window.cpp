#include "shell/plugins/plugins.hpp"
#include "shell/shell.hpp"

namespace trovek::shell {

void register_window_plugin(Shell& shell) {
  shell.router().plugins().add_sync(
      "plugin:window|start_dragging", [&shell](const Args& args) -> Outcome {
        Window* w = shell.window(args.window());
        if (w == nullptr) throw CommandError("no window " + args.window());
        // The page calls this from a primary-button press on its own title bar. A double click
        // there maximises or restores, as on any title bar.
        if (w->last_press_double()) {
          toggle_maximized(w->gtk());
          return Json(nullptr);
        }
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->gtk()));
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        auto buttons = static_cast<GdkModifierType>(0);
        gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(w->gtk())), nullptr,
                             &buttons);
        // A press let go before this call arrived (a quick click) would leave the window
        // manager moving the window until the next click.
        if ((buttons & GDK_BUTTON1_MASK) == 0) return Json(nullptr);
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // The window manager takes over the move.
        gtk_window_begin_move_drag(w->gtk(), 1, x, y, GDK_CURRENT_TIME);
        return Json(nullptr);
      });
}

}  // namespace trovek::shell
