#include "shell/plugins/plugins.hpp"
#include "shell/shell.hpp"

namespace trovek::shell {

void register_window_plugin(Shell& shell) {
  shell.router().plugins().add_sync(
      "plugin:window|start_dragging", [&shell](const Args& args) -> Outcome {
        Window* w = shell.window(args.window());
        if (w == nullptr) throw CommandError("no window " + args.window());
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w->gtk()));
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // The page calls this from a primary-button press; the window manager takes over the move.
        gtk_window_begin_move_drag(w->gtk(), 1, x, y, GDK_CURRENT_TIME);
        return Json(nullptr);
      });
}

}  // namespace trovek::shell
