// The permission list for the framework's and plugins' commands, named "plugin:<module>|<command>".
// Such a command runs only when a grant of its key matches the invoking window (or web view) and the
// invocation comes from the app's own origin; otherwise it is refused with "Command {name} not allowed
// by ACL" before any plugin code runs. The program's own commands (any other name) are not subject to
// the list.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "json/writer.hpp"

namespace tamri::framework {

struct CommandGrant {
  bool local_only = true;             // pages served from the app's own asset table only
  std::vector<std::string> windows;   // window label patterns ("*" matches any text)
  std::vector<std::string> webviews;  // web-view label patterns
};

// Command key "plugin:<module>|<command>" -> its grants.
using CommandGrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// A plugin's scope: allowed and denied entries, each a JSON object such as {"url": "https://*"}.
struct PluginScope {
  std::vector<json::Value> allow;
  std::vector<json::Value> deny;
};
using GlobalScopeTable = std::map<std::string, PluginScope, std::less<>>;

// Where an invocation comes from.
struct InvokeOrigin {
  bool local = false;  // the invoking page is on the app's own origin
  std::string window_label;
  std::string webview_label;
};

inline constexpr std::string_view PLUGIN_PREFIX = "plugin:";

bool is_plugin_command(std::string_view command);

// Ok for the program's own commands and for granted plugin commands; else the refusal text.
Result<void> check_command_allowed(const CommandGrantTable& grants, std::string_view command,
                                   const InvokeOrigin& origin);

// Glob with "*" standing for any text (possibly empty); everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// True when the value of `field` matches some allow entry's pattern and no deny entry's pattern of
// the plugin's scope. A plugin without a scope allows nothing.
bool scope_allows(const GlobalScopeTable& scopes, std::string_view plugin, std::string_view field,
                  std::string_view value);

}  // namespace tamri::framework
