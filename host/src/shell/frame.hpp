#pragma once
// What a window manager's frame gives a decorated window, for undecorated ones: grips along the
// edges and corners that resize it. The window manager runs the resize, so the window's minimum
// size and the screen's limits hold as they do for any window.

#include <gtk/gtk.h>

namespace trovek::shell {

// Lays the grips over `overlay`, the window's content; they stand aside while the window is
// maximised, tiled or full screen.
void add_resize_grips(GtkWindow* window, GtkOverlay* overlay);

}  // namespace trovek::shell
