/*
 * Turns a compile-time list of module and command pairs into the table of commands the front end
 * is granted, and builds the URL patterns that go with the opener module. Both tables are built
 * afresh on each call and returned by value, so they share no state and can be built in either
 * order. build_app_context stores them in the context as grants and scopes. A command is granted
 * by adding its pair to the list, whose declared length has to grow with it.
 */
#include "config/permissions.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace tamri::config {
namespace {

// The commands of the granted permission sets: the nine core default sets, the default sets of the
// dialog, opener, process and updater plugins, and four window commands (close, minimize,
// start_dragging, toggle_maximize). Not granted, among others: the log plugin's command, the
// opener's open_path and every window or web-view command that changes them beyond those four.
constexpr std::array<std::pair<std::string_view, std::string_view>, 107> GRANTED{{
    {"app", "bundle_type"},
    {"app", "identifier"},
    {"app", "name"},
    {"app", "register_listener"},
    {"app", "remove_listener"},
    {"app", "supports_multiple_windows"},
    {"app", "framework_version"},
    {"app", "version"},
    {"dialog", "message"},
    {"dialog", "open"},
    {"dialog", "save"},
    {"event", "emit"},
    {"event", "emit_to"},
    {"event", "listen"},
    {"event", "unlisten"},
    {"image", "from_bytes"},
    {"image", "from_path"},
    {"image", "new"},
    {"image", "rgba"},
    {"image", "size"},
    {"menu", "append"},
    {"menu", "create_default"},
    {"menu", "get"},
    {"menu", "insert"},
    {"menu", "is_checked"},
    {"menu", "is_enabled"},
    {"menu", "items"},
    {"menu", "new"},
    {"menu", "popup"},
    {"menu", "prepend"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "set_accelerator"},
    {"menu", "set_as_app_menu"},
    {"menu", "set_as_help_menu_for_nsapp"},
    {"menu", "set_as_window_menu"},
    {"menu", "set_as_windows_menu_for_nsapp"},
    {"menu", "set_checked"},
    {"menu", "set_enabled"},
    {"menu", "set_icon"},
    {"menu", "set_text"},
    {"menu", "text"},
    {"opener", "open_url"},
    {"opener", "reveal_item_in_dir"},
    {"path", "basename"},
    {"path", "dirname"},
    {"path", "extname"},
    {"path", "is_absolute"},
    {"path", "join"},
    {"path", "normalize"},
    {"path", "resolve"},
    {"path", "resolve_directory"},
    {"process", "exit"},
    {"process", "restart"},
    {"resources", "close"},
    {"tray", "get_by_id"},
    {"tray", "new"},
    {"tray", "remove_by_id"},
    {"tray", "set_icon"},
    {"tray", "set_icon_as_template"},
    {"tray", "set_icon_with_as_template"},
    {"tray", "set_menu"},
    {"tray", "set_show_menu_on_left_click"},
    {"tray", "set_temp_dir_path"},
    {"tray", "set_title"},
    {"tray", "set_tooltip"},
    {"tray", "set_visible"},
    {"updater", "check"},
    {"updater", "download"},
    {"updater", "download_and_install"},
    {"updater", "install"},
    {"webview", "get_all_webviews"},
    {"webview", "internal_toggle_devtools"},
    {"webview", "webview_position"},
    {"webview", "webview_size"},
    {"window", "activity_name"},
    {"window", "available_monitors"},
    {"window", "close"},
    {"window", "current_monitor"},
    {"window", "cursor_position"},
    {"window", "get_all_windows"},
    {"window", "inner_position"},
    {"window", "inner_size"},
    {"window", "internal_toggle_maximize"},
    {"window", "is_always_on_top"},
    {"window", "is_closable"},
    {"window", "is_decorated"},
    {"window", "is_enabled"},
    {"window", "is_focused"},
    {"window", "is_fullscreen"},
    {"window", "is_maximizable"},
    {"window", "is_maximized"},
    {"window", "is_minimizable"},
    {"window", "is_minimized"},
    {"window", "is_resizable"},
    {"window", "is_visible"},
    {"window", "minimize"},
    {"window", "monitor_from_point"},
    {"window", "outer_position"},
    {"window", "outer_size"},
    {"window", "primary_monitor"},
    {"window", "scale_factor"},
    {"window", "scene_identifier"},
    {"window", "start_dragging"},
    {"window", "theme"},
    {"window", "title"},
    {"window", "toggle_maximize"},
}};

}  // namespace

// Builds one key per listed pair and attaches a single grant to it. A command that is not in the
// list gets no key at all, rather than an entry that refuses it.
framework::CommandGrantTable command_grants() {
  framework::CommandGrantTable table;
  // The array's length is written by hand: a pair too many does not compile, but a length too
  // large leaves empty pairs at the end, and this loop would turn them into the key "plugin:|".
  for (const auto& [module, command] : GRANTED) {
    // The pair {"app", "version"} becomes "plugin:app|version".
    std::string key = "plugin:" + std::string(module) + "|" + std::string(command);
    // The window name has to equal the label set in main_window_settings, "main"; renaming one
    // without the other leaves the grants naming a window that does not exist. Indexing creates
    // the empty list on first use, so a pair listed twice would give its key two equal grants.
    table[std::move(key)].push_back(framework::CommandGrant{.local_only = true, .windows = {"main"}, .webviews = {}});
  }
  return table;
}

// Holds an entry for the opener module only. The patterns cover four URL schemes; another one,
// such as file:, matches none of them.
framework::GlobalScopeTable global_scopes() {
  framework::GlobalScopeTable scopes;
  // The key here is the bare module name, not the "plugin:opener|open_url" form used for grants.
  // The assignment replaces the whole allow list, so further patterns belong inside these braces.
  scopes["opener"].allow = {
      {{"url", "mailto:*"}},
      {{"url", "tel:*"}},
      {{"url", "http://*"}},
      {{"url", "https://*"}},
  };
  return scopes;
}

}  // namespace tamri::config
