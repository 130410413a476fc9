// The plugins of the platform layer: those that drive the window, its dialogs and GLib themselves, and
// so need the whole `Shell` rather than the framework's `PluginHost` (framework/plugin.hpp). They see
// the host as the running `Shell`, the platform's only host.
#pragma once

#include <memory>
#include <string_view>

#include "framework/plugin.hpp"

namespace tamri::framework::gtk {

class Shell;

class ShellPlugin : public Plugin {
 public:
  Result<void> initialize(PluginHost& host) final;
  bool invoke(std::string_view command, Invocation& invocation, PluginHost& host) final;

 protected:
  // As Plugin::initialize and Plugin::invoke, given the running shell.
  virtual Result<void> initialize_shell(Shell&) { return ok(); }
  virtual bool invoke_shell(std::string_view command, Invocation& invocation, Shell& shell) = 0;
};

// The core module of the window, always present.
std::unique_ptr<Plugin> window_plugin();

// The platform's plugins the program registers.
std::unique_ptr<Plugin> log_plugin();
std::unique_ptr<Plugin> opener_plugin();
std::unique_ptr<Plugin> dialog_plugin();

}  // namespace tamri::framework::gtk
