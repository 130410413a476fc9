// Plugins: commands named "plugin:<name>|<command>" (routed by framework/router.hpp after the permission
// list lets them through), optional scripts run in the app's pages, and set-up when the application is
// built. A plugin sees the application through `PluginHost`, the few things of the running program it
// may use; plugins that drive the window itself live in the platform layer (framework/gtk/plugin.hpp).
// Plugins run on the main thread; one that answers later (from a worker or a dialog) keeps the
// invocation's responder, which hops to the main loop by itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "framework/event_listeners.hpp"
#include "framework/invocation.hpp"

namespace tamri::framework {

class Plugin;

// What a plugin may use of the running application. Used on the main thread only.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  virtual const AppContext& app_context() const = 0;
  virtual const AppHandle& app_handle() const = 0;
  // The label of the main window (and of its web view), where invocations come from.
  virtual const std::string& main_window_label() const = 0;
  virtual EventListeners& event_listeners() = 0;
  // Sends the event to the page's listeners; nothing when the page is not the app's own.
  virtual void deliver_event(std::string_view event, std::string_view payload_json) = 0;
  // Ends the event loop; the process then exits with `code`.
  virtual void quit(int code) = 0;
  // The registered plugin of that name, or null.
  virtual Plugin* plugin(std::string_view name) const = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs once when the application is built, in registration order; an error fails the build.
  virtual Result<void> initialize(PluginHost&) { return ok(); }
  // Scripts injected, after the bridge, at document start of the app's own top-level pages.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // Takes the command; false when the plugin has no command of that name (the invocation is then
  // answered "Command {name} not found").
  virtual bool invoke(std::string_view command, Invocation& invocation, PluginHost& host) = 0;
};

// The core modules, always present.
std::unique_ptr<Plugin> event_plugin();
std::unique_ptr<Plugin> app_plugin();

// Plugins the program registers that need no window.
std::unique_ptr<Plugin> updater_plugin();
std::unique_ptr<Plugin> process_plugin();

}  // namespace tamri::framework
