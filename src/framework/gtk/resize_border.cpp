// Resize handles of a frameless window: a band a few pixels wide along each of the four edges, laid
// over the web view. Over a band the pointer shows the matching resize cursor (diagonal near the
// corners) and a primary-button press hands the window to the window manager's resize drag, which
// keeps the window's minimum size. Only the bands take pointer events: a press just inside them
// reaches the page. The bands are hidden while the window is maximized or fullscreen.
#include "framework/gtk/shell.hpp"

namespace tamri::framework::gtk {
namespace {

constexpr int BAND = 5;     // thickness of each edge's band, logical pixels
constexpr int CORNER = 16;  // how far from a corner, along either edge, the resize is diagonal

enum class Side { top, bottom, left, right };

struct Band {
  Side side;
  GtkWindow* window;
};

// The edge that a point of a band resizes; x and y are relative to the band, which spans its side.
GdkWindowEdge edge_at(Side side, double x, double y, int length) {
  const double along = side == Side::top || side == Side::bottom ? x : y;
  const bool near_start = along < CORNER;  // the left end of a horizontal band, the top end of a vertical one
  const bool near_end = along >= length - CORNER;
  switch (side) {
    case Side::top:
      return near_start ? GDK_WINDOW_EDGE_NORTH_WEST : near_end ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH;
    case Side::bottom:
      return near_start ? GDK_WINDOW_EDGE_SOUTH_WEST : near_end ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH;
    case Side::left:
      return near_start ? GDK_WINDOW_EDGE_NORTH_WEST : near_end ? GDK_WINDOW_EDGE_SOUTH_WEST : GDK_WINDOW_EDGE_WEST;
    case Side::right:
      return near_start ? GDK_WINDOW_EDGE_NORTH_EAST : near_end ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_EAST;
  }
  return GDK_WINDOW_EDGE_EAST;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  return "default";
}

GdkWindowEdge edge_under(GtkWidget* widget, const Band& band, double x, double y) {
  const bool horizontal = band.side == Side::top || band.side == Side::bottom;
  const int length = horizontal ? gtk_widget_get_allocated_width(widget) : gtk_widget_get_allocated_height(widget);
  return edge_at(band.side, x, y, length);
}

void show_cursor(GtkWidget* widget, GdkWindowEdge edge) {
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return;
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), cursor_name(edge));
  gdk_window_set_cursor(gdk_window, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  show_cursor(widget, edge_under(widget, *static_cast<Band*>(data), event->x, event->y));
  return TRUE;
}

gboolean on_enter(GtkWidget* widget, GdkEventCrossing* event, gpointer data) {
  show_cursor(widget, edge_under(widget, *static_cast<Band*>(data), event->x, event->y));
  return FALSE;
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  const auto& band = *static_cast<Band*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return TRUE;
  gtk_window_begin_resize_drag(band.window, edge_under(widget, band, event->x, event->y),
                               static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

GtkWidget* make_band(GtkWindow* window, Side side) {
  GtkWidget* box = gtk_event_box_new();
  // No window of its own to paint: the band is an input-only area over the page.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
  gtk_widget_add_events(
      box, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK);
  const bool horizontal = side == Side::top || side == Side::bottom;
  gtk_widget_set_halign(box, horizontal ? GTK_ALIGN_FILL : side == Side::left ? GTK_ALIGN_START : GTK_ALIGN_END);
  gtk_widget_set_valign(box, !horizontal ? GTK_ALIGN_FILL : side == Side::top ? GTK_ALIGN_START : GTK_ALIGN_END);
  gtk_widget_set_size_request(box, horizontal ? -1 : BAND, horizontal ? BAND : -1);
  auto* band = new Band{side, window};
  g_object_set_data_full(G_OBJECT(box), "tamri-resize-band", band, [](gpointer p) { delete static_cast<Band*>(p); });
  g_signal_connect(box, "motion-notify-event", G_CALLBACK(on_motion), band);
  g_signal_connect(box, "enter-notify-event", G_CALLBACK(on_enter), band);
  g_signal_connect(box, "button-press-event", G_CALLBACK(on_press), band);
  return box;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* bands = static_cast<GPtrArray*>(data);
  const bool hidden = (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  for (guint i = 0; i < bands->len; ++i) gtk_widget_set_visible(GTK_WIDGET(g_ptr_array_index(bands, i)), !hidden);
  return FALSE;
}

}  // namespace

void add_resize_border(GtkWindow* window, GtkOverlay* overlay) {
  GPtrArray* bands = g_ptr_array_new();
  for (Side side : {Side::top, Side::bottom, Side::left, Side::right}) {
    GtkWidget* band = make_band(window, side);
    gtk_overlay_add_overlay(overlay, band);
    g_ptr_array_add(bands, band);
  }
  // The bands live as long as the overlay; the list of them goes with the window.
  g_object_set_data_full(G_OBJECT(window), "tamri-resize-bands", bands,
                         [](gpointer p) { g_ptr_array_unref(static_cast<GPtrArray*>(p)); });
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), bands);
}

}  // namespace tamri::framework::gtk
