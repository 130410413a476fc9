// The main window from its settings: title, default and minimum size, decorations, icon and its web
// view (with resize bands along the edges when it has no frame, and no tooltips of the engine's own: the
// page draws them). Closing it ends the event loop. Size
// and maximized-state changes go to the page as the resized event; the last primary-button press on
// the page is kept for window dragging.
#include <chrono>
#include <cstdlib>
#include <optional>

#include "base/log.hpp"
#include "framework/gtk/shell.hpp"
#include "json/writer.hpp"

namespace tamri::framework::gtk {
namespace {

void emit_resized(Shell& shell, int width, int height) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(shell.window));
  std::string payload;
  json::ObjectWriter(payload).i64("width", width * scale).i64("height", height * scale).close();
  shell.deliver_event(RESIZED_EVENT, payload);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  auto& state = shell.geometry;
  if (event->width != state.width || event->height != state.height) {
    state.width = event->width;
    state.height = event->height;
    emit_resized(shell, event->width, event->height);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (maximized != shell.geometry.maximized) {
    shell.geometry.maximized = maximized;
    emit_resized(shell, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
  }
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  shell.window = nullptr;
  shell.webview = nullptr;
  shell.quit(shell.exit_code);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    shell.last_press = PointerPress{event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                                    event->time};
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has none of the old one's callbacks: its listeners start afresh.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Shell*>(data)->listeners.clear();
}

// The page draws its own tooltips (where they cover nothing the user is choosing from, and gone with
// their control). The engine's would show as well, over the page's menus, and stay on screen after
// their element is gone until the pointer moves again: they are never shown.
gboolean on_query_tooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer) {
  // The engine answers this query in its own class handler, which runs after this one: stop it there.
  g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    default: return "was ended";
  }
}

// The page's process is gone: the window would keep its last picture and answer nothing. Load the
// page again; what the user wrote is kept on the device and comes back with it. A page whose process
// ends again within a few seconds of that is left alone rather than reloaded in a loop.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  static std::optional<std::chrono::steady_clock::time_point> last_reload;
  const auto now = std::chrono::steady_clock::now();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (last_reload && now - *last_reload < std::chrono::seconds(10)) {
    log::error(log::target::LIB, "window: the page's process {} again; not loading the page again",
               termination_text(reason));
    return;
  }
  last_reload = now;
  log::error(log::target::LIB, "window: the page's process {}; loading the page again", termination_text(reason));
  webkit_web_view_reload(view);
}

void set_icon(GtkWindow* window, const WindowIcon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return;
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                icon.width * 4);
  g_bytes_unref(bytes);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

}  // namespace

Result<void> create_main_window(Shell& shell) {
  const MainWindowSettings& settings = shell.window_settings();
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, settings.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(window, settings.resizable ? TRUE : FALSE);
  if (settings.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  set_icon(window, shell.context.default_window_icon);

  auto* webview = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context.get(),
                                               "user-content-manager", shell.content_manager.get(), nullptr));
  WebKitSettings* web_settings = webkit_web_view_get_settings(webview);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  // At the debug level the page's console messages go to the terminal beside the program's own records.
  const std::string level_variable(log::CONSOLE_LEVEL_VARIABLE);
  if (log::console_level_from(std::getenv(level_variable.c_str())) == log::Level::Debug)
    webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, TRUE);
  // The page fills the window; a frameless resizable window gets resize bands over its edges.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(webview));
  gtk_container_add(GTK_CONTAINER(window), overlay);
  if (!settings.decorations && settings.resizable) add_resize_border(window, GTK_OVERLAY(overlay));
  shell.window = window;
  shell.webview = webview;

  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), &shell);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), &shell);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), &shell);
  g_signal_connect(webview, "button-press-event", G_CALLBACK(on_button_press), &shell);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), &shell);
  install_navigation_policy(shell, webview);
  g_signal_connect(webview, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  g_signal_connect(webview, "query-tooltip", G_CALLBACK(on_query_tooltip), nullptr);

  if (settings.visible) gtk_widget_show_all(widget);
  gtk_widget_grab_focus(GTK_WIDGET(webview));
  return ok();
}

}  // namespace tamri::framework::gtk
