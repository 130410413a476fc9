// The web context of the main window: persistent website data in the application's folders, the app's
// own scheme and the program's schemes (secure and CORS-enabled, so the page is a secure context and
// may fetch them), and the page scripts: the channel bridge and the plugins' scripts, injected only at
// document start of the top frame of the app's own origin.
#include <filesystem>

#include "base/log.hpp"
#include "framework/gtk/plugin.hpp"
#include "framework/gtk/shell.hpp"

namespace tamri::framework::gtk {

void register_schemes(Shell& shell);  // scheme_bridge.cpp

namespace {

WebKitWebsiteDataManager* make_data_manager(const Shell& shell) {
  auto data_dir = shell.app.app_data_dir();
  if (!data_dir) {
    log::warn("tamri::webview", "webview: no data folder ({}); website data is not kept", data_dir.error().message);
    return webkit_website_data_manager_new_ephemeral();
  }
  const std::filesystem::path data = *data_dir / "webview";
  const std::filesystem::path cache = std::filesystem::path(g_get_user_cache_dir()) / shell.core->identifier /
                                      "webview";
  return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                         nullptr);
}

void add_page_script(WebKitUserContentManager* manager, const std::string& source) {
  const std::string pattern = std::string(APP_ORIGIN) + "/*";
  const gchar* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

Result<void> create_web_context(Shell& shell) {
  WebKitWebsiteDataManager* data_manager = make_data_manager(shell);
  shell.web_context = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager));
  g_object_unref(data_manager);
  if (!shell.web_context) return fail("failed to create the web context");
  webkit_web_context_set_cache_model(shell.web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_schemes(shell);

  shell.content_manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  add_page_script(shell.content_manager.get(),
                  channel_init_script(CHANNEL_HANDLER, shell.ipc_key, shell.window_settings().label));
  for (const auto& plugin : shell.plugins) {
    for (const auto& script : plugin->page_scripts()) add_page_script(shell.content_manager.get(), script);
  }
  return ok();
}

}  // namespace tamri::framework::gtk
