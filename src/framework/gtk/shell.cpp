/*
 * Builds the address of the start page, passes events to the page only while it is on the app's
 * origin, and ends the main loop with a stored exit code. It also lets platform plugins receive
 * the shell itself by downcasting the host they are given.
 */
#include "framework/gtk/shell.hpp"

#include "framework/channel.hpp"
#include "framework/gtk/plugin.hpp"

namespace tamri::framework::gtk {

std::string Shell::app_url() const {
  std::string url(APP_ORIGIN);
  const std::string& page = window_settings().url;
  if (!page.starts_with('/')) url += '/';
  url += page;
  return url;
}

bool Shell::page_on_app_origin() const {
  if (webview == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(webview);
  return uri != nullptr && is_on_origin(uri, APP_ORIGIN);
}

void Shell::deliver_event(std::string_view event, std::string_view payload_json) {
  if (!page_on_app_origin()) return;
  const auto targets = listeners.listeners(event);
  if (targets.empty()) return;
  const std::string script = event_delivery_script(event, payload_json, targets);
  webkit_web_view_evaluate_javascript(webview, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Shell::quit(int code) {
  exit_code = code;
  // Outside a running main loop there is nothing to quit, so only the code is kept.
  if (gtk_main_level() > 0) gtk_main_quit();
}

Result<void> ShellPlugin::initialize(PluginHost& host) {
  auto* shell = dynamic_cast<Shell*>(&host);
  if (shell == nullptr) return fail("plugin " + std::string(name()) + " needs the window");
  return initialize_shell(*shell);
}

// A host that is not the shell yields false, the same answer as an unknown command.
bool ShellPlugin::invoke(std::string_view command, Invocation& invocation, PluginHost& host) {
  auto* shell = dynamic_cast<Shell*>(&host);
  return shell != nullptr && invoke_shell(command, invocation, *shell);
}

Plugin* Shell::plugin(std::string_view name) const {
  for (const auto& p : plugins) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

}  // namespace tamri::framework::gtk
