/*
 * Lays transparent event boxes over the window's content along each side and corner, and a primary
 * press on one hands the window manager a resize from that edge. Each box carries a pointer to its
 * kEdges entry as object data. The press handler reads it for the edge, and the realize handler
 * reads it for the cursor name. The window-state handler uses it to tell grips from other overlay
 * children, hiding them while the window is maximised, tiled or full screen.
 */
#include "shell/frame.hpp"

namespace trovek::shell {
namespace {

constexpr int kThickness = 6;  // as thin as a pointer can still find, to take little of the page
constexpr int kCornerReach = 16;
// Key under which each grip stores its Edge; kEdges has static storage, so the stored pointer
// stays valid for the program's life.
constexpr const char* kGripKey = "trovek-resize-grip";

struct Edge {
  GdkWindowEdge edge;
  const char* cursor;
  GtkAlign halign;  // FILL: the grip runs along that whole side
  GtkAlign valign;
};

// Corners come after the sides so their grips lie above them.
constexpr Edge kEdges[] = {
    {GDK_WINDOW_EDGE_NORTH, "n-resize", GTK_ALIGN_FILL, GTK_ALIGN_START},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize", GTK_ALIGN_FILL, GTK_ALIGN_END},
    {GDK_WINDOW_EDGE_WEST, "w-resize", GTK_ALIGN_START, GTK_ALIGN_FILL},
    {GDK_WINDOW_EDGE_EAST, "e-resize", GTK_ALIGN_END, GTK_ALIGN_FILL},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", GTK_ALIGN_START, GTK_ALIGN_START},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", GTK_ALIGN_END, GTK_ALIGN_START},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", GTK_ALIGN_START, GTK_ALIGN_END},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize", GTK_ALIGN_END, GTK_ALIGN_END},
};

gboolean on_grip_pressed(GtkWidget* grip, GdkEventButton* event, gpointer) {
  // Only a single primary press starts a resize; double clicks and other buttons return FALSE and
  // pass on.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const auto* g = static_cast<const Edge*>(g_object_get_data(G_OBJECT(grip), kGripKey));
  gtk_window_begin_resize_drag(GTK_WINDOW(gtk_widget_get_toplevel(grip)), g->edge,
                               static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  // TRUE keeps the press from reaching the content beneath the grip.
  return TRUE;
}

void on_grip_realized(GtkWidget* grip, gpointer) {
  const auto* g = static_cast<const Edge*>(g_object_get_data(G_OBJECT(grip), kGripKey));
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(grip), g->cursor);
  gdk_window_set_cursor(gtk_widget_get_window(grip), cursor);
  // A theme without that cursor name gives null, which leaves the grip with its parent's cursor.
  if (cursor != nullptr) g_object_unref(cursor);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer overlay) {
  constexpr auto kFixed = static_cast<GdkWindowState>(
      GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED);
  const bool resizable = (event->new_window_state & kFixed) == 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  for (GList* c = children; c != nullptr; c = c->next) {
    auto* child = static_cast<GtkWidget*>(c->data);
    if (g_object_get_data(G_OBJECT(child), kGripKey) != nullptr) {
      gtk_widget_set_visible(child, resizable);
    }
  }
  g_list_free(children);
  // FALSE lets other window-state handlers run as well.
  return FALSE;
}

void add_grip(GtkOverlay* overlay, const Edge& edge, int width, int height) {
  GtkWidget* grip = gtk_event_box_new();
  g_object_set_data(G_OBJECT(grip), kGripKey, const_cast<Edge*>(&edge));
  gtk_widget_set_halign(grip, edge.halign);
  gtk_widget_set_valign(grip, edge.valign);
  gtk_widget_set_size_request(grip, width, height);
  g_signal_connect(grip, "button-press-event", G_CALLBACK(on_grip_pressed), nullptr);
  // Connected after the default handler, since the grip's GdkWindow exists only once it is
  // realized.
  g_signal_connect_after(grip, "realize", G_CALLBACK(on_grip_realized), nullptr);
  gtk_overlay_add_overlay(overlay, grip);
}

}  // namespace

void add_resize_grips(GtkWindow* window, GtkOverlay* overlay) {
  for (const Edge& e : kEdges) {
    const bool along_width = e.halign == GTK_ALIGN_FILL;
    const bool along_height = e.valign == GTK_ALIGN_FILL;
    if (along_width || along_height) {
      // -1 leaves the size along a FILL side unset so the grip stretches; e.g. the north grip
      // spans the width and is 6 pixels tall.
      add_grip(overlay, e, along_width ? -1 : kThickness, along_height ? -1 : kThickness);
    } else {
      // A corner is two short strips, one along each side it joins.
      add_grip(overlay, e, kCornerReach, kThickness);
      add_grip(overlay, e, kThickness, kCornerReach);
    }
  }
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), overlay);
}

}  // namespace trovek::shell
