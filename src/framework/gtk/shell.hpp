// The platform state of the running application: its context, the launch's channel key, the window
// and its web view, the page's event listeners and the plugins. It lives until the process ends and
// is used on the main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app.hpp"
#include "framework/context.hpp"
#include "framework/event_listeners.hpp"
#include "framework/gtk/gobject_ptr.hpp"
#include "framework/navigation.hpp"
#include "framework/plugin.hpp"
#include "framework/router.hpp"
#include "framework/scheme.hpp"

namespace tamri::framework::gtk {

// The app's own origin, from which the asset table is served and the only one the channel serves.
inline constexpr std::string_view APP_SCHEME = "tamri";
// (APP_ORIGIN, "tamri://localhost", is the framework's: framework/scheme.hpp.)
// The script-message handler the page's bridge posts to.
inline constexpr std::string_view CHANNEL_HANDLER = "ipc";
// Emitted to the page when the window's size or maximized state changes; payload {width, height}.
inline constexpr std::string_view RESIZED_EVENT = "tamri://resize";

using SetupHook = std::function<Result<void>(const AppHandle&)>;

// The last primary-button press on the web view, where a window drag starts from.
struct PointerPress {
  guint button = 0;
  gint root_x = 0;
  gint root_y = 0;
  guint32 time = 0;
};

// The window's last reported size (logical pixels) and maximized state.
struct WindowGeometry {
  int width = 0;
  int height = 0;
  bool maximized = false;
};

// The host of every plugin: plugins of the framework see it through `PluginHost`, the platform's own
// (gtk/plugin.hpp) as itself.
class Shell final : public PluginHost {
 public:
  AppContext context;
  std::string ipc_key;
  std::shared_ptr<AppCore> core;
  AppHandle app;
  InvokeHandler invoke_handler;
  SetupHook setup;
  std::vector<std::unique_ptr<Plugin>> plugins;  // in registration order
  struct SchemeRegistration {
    std::string name;
    SchemeHandler handler;
    bool app_pages_only = false;  // requests from pages of other origins get 404 without the handler
  };
  std::vector<SchemeRegistration> schemes;
  GObjectPtr<WebKitWebContext> web_context;
  GObjectPtr<WebKitUserContentManager> content_manager;
  // The engine's context of the last message, kept (with any the engine replaced) so no JavaScript
  // machine that served the page is torn down while the window lives (channel_bridge.cpp).
  GObjectPtr<JSCContext> script_context;
  std::vector<GObjectPtr<JSCContext>> retired_script_contexts;
  GtkWindow* window = nullptr;       // owned by GTK's list of toplevels
  WebKitWebView* webview = nullptr;  // owned by the window
  EventListeners listeners;
  PointerPress last_press;
  WindowGeometry geometry;
  // Where the window may go (navigation_policy.cpp); the sign-in flag is set while the window shows a
  // provider's sign-in page, and `showing_app` while its last committed document is the app's.
  NavigationRules navigation_rules;
  bool sign_in_running = false;
  bool showing_app = false;
  bool first_command_seen = false;  // the launch's first accepted message has been logged
  int exit_code = 0;

  const MainWindowSettings& window_settings() const { return context.config.windows.front(); }
  const AppContext& app_context() const override { return context; }
  const AppHandle& app_handle() const override { return app; }
  const std::string& main_window_label() const override { return window_settings().label; }
  EventListeners& event_listeners() override { return listeners; }
  // The page the window opens: the app's origin followed by "/" and the window's url.
  std::string app_url() const;
  bool page_on_app_origin() const;
  void deliver_event(std::string_view event, std::string_view payload_json) override;
  void quit(int code) override;
  Plugin* plugin(std::string_view name) const override;
};

// Steps of building the application, each in its own file.
Result<void> create_web_context(Shell& shell);                      // web context, data folders, schemes, page scripts
Result<void> create_main_window(Shell& shell);                      // the window and its web view
void install_channel(Shell& shell);                                 // the script-message handler of the bridge
void install_navigation_policy(Shell& shell, WebKitWebView* view);  // where the window may go
// Resize bands along the edges of a frameless window, laid over the overlay's main child (the page).
void add_resize_border(GtkWindow* window, GtkOverlay* overlay);
std::shared_ptr<Emitter> make_emitter(std::weak_ptr<Shell> shell);

}  // namespace tamri::framework::gtk
