// The window module, as far as a front end that draws its own title bar needs it: whether the window
// is maximized, dragging it from the bar, maximizing or restoring, minimizing and closing.
#include "framework/call.hpp"
#include "framework/gtk/plugin.hpp"
#include "framework/plugin_args.hpp"
#include "framework/gtk/shell.hpp"

namespace tamri::framework::gtk {
namespace {

bool is_maximized(GtkWindow* window) { return gtk_window_is_maximized(window) != FALSE; }

// Starts a move of the window by the pointer, but only while the primary button is still held: a
// click that has already ended must not leave the window stuck to the pointer.
void start_dragging(Shell& shell) {
  GtkWidget* widget = GTK_WIDGET(shell.window);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr) return;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  GdkModifierType mask{};
  gdk_device_get_state(pointer, gdk_window, nullptr, &mask);
  if ((mask & GDK_BUTTON1_MASK) == 0) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const guint32 time = shell.last_press.time != 0 ? shell.last_press.time : GDK_CURRENT_TIME;
  gtk_window_begin_move_drag(shell.window, GDK_BUTTON_PRIMARY, x, y, time);
}

class WindowPlugin final : public ShellPlugin {
 public:
  std::string_view name() const override { return "window"; }

  bool invoke_shell(std::string_view command, Invocation& invocation, Shell& shell) override {
    if (command != "is_maximized" && command != "start_dragging" && command != "toggle_maximize" &&
        command != "internal_toggle_maximize" && command != "minimize" && command != "close") {
      return false;
    }
    const auto label = peek_string(invocation, "label");
    Call call(std::move(invocation), shell.app);
    if (shell.window == nullptr || (label && *label != shell.window_settings().label)) {
      call.reject("window not found");
      return true;
    }
    if (command == "is_maximized") {
      call.resolve(is_maximized(shell.window) ? "true" : "false");
      return true;
    }
    if (command == "start_dragging") {
      start_dragging(shell);
    } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
      if (is_maximized(shell.window)) {
        gtk_window_unmaximize(shell.window);
      } else {
        gtk_window_maximize(shell.window);
      }
    } else if (command == "minimize") {
      gtk_window_iconify(shell.window);
    } else if (command == "close") {
      call.resolve_null();
      gtk_window_close(shell.window);
      return true;
    }
    call.resolve_null();
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace tamri::framework::gtk
