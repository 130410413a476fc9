// A plugin of the platform layer: commands named "plugin:<name>|<command>" (checked against the
// permission list before they get here), optional scripts run in the app's pages, and set-up when the
// application is built. Plugins run on the main thread; one that answers later (from a worker or a
// dialog) keeps the invocation's responder, which hops to the main loop by itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "framework/invocation.hpp"

namespace tamri::framework::gtk {

class Shell;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Runs once when the application is built, in registration order; an error fails the build.
  virtual Result<void> initialize(Shell&) { return ok(); }
  // Scripts injected, after the bridge, at document start of the app's own top-level pages.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // Takes the command; false when the plugin has no command of that name (the invocation is then
  // answered "Command {name} not found").
  virtual bool invoke(std::string_view command, Invocation& invocation, Shell& shell) = 0;
};

// The core modules, always present.
std::unique_ptr<Plugin> event_plugin();
std::unique_ptr<Plugin> window_plugin();
std::unique_ptr<Plugin> app_plugin();

// The plugins the program registers.
std::unique_ptr<Plugin> log_plugin();
std::unique_ptr<Plugin> opener_plugin();
std::unique_ptr<Plugin> updater_plugin();
std::unique_ptr<Plugin> dialog_plugin();
std::unique_ptr<Plugin> process_plugin();

}  // namespace tamri::framework::gtk
