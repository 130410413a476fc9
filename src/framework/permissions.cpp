/*
 * Decides whether a plugin command may run and whether a value lies within a plugin's scope. Both
 * checks look up a table by name, refuse when it has no entry, and compare text through
 * glob_match. They keep no state of their own.
 */
#include "framework/permissions.hpp"

namespace tamri::framework {

bool is_plugin_command(std::string_view command) { return command.starts_with(PLUGIN_PREFIX); }

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard matching with backtracking to the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Let the last "*" take one more character and retry what follows it. For "a*c" on "abcc",
      // the "*" first takes "b", then "bc" when text remains after the pattern's end, and the
      // final "c" matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<void> check_command_allowed(const CommandGrantTable& grants, std::string_view command,
                                   const InvokeOrigin& origin) {
  if (!is_plugin_command(command)) return ok();
  // The name is its own key: "plugin:<module>|<command>"; a name without "|" matches no grant.
  const std::string refusal = "Command " + std::string(command) + " not allowed by ACL";
  auto it = grants.find(command);
  if (it == grants.end()) return fail(refusal);
  for (const auto& grant : it->second) {
    // A grant that does not apply is passed over, as a later one may still match; one window or
    // web-view pattern is enough.
    if (grant.local_only && !origin.local) continue;
    for (const auto& w : grant.windows) {
      if (glob_match(w, origin.window_label)) return ok();
    }
    for (const auto& v : grant.webviews) {
      if (glob_match(v, origin.webview_label)) return ok();
    }
  }
  return fail(refusal);
}

bool scope_allows(const GlobalScopeTable& scopes, std::string_view plugin, std::string_view field,
                  std::string_view value) {
  auto it = scopes.find(plugin);
  if (it == scopes.end()) return false;
  auto matches = [&](const std::vector<json::Value>& entries) {
    for (const auto& e : entries) {
      if (!e.is_object()) continue;
      auto f = e.find(field);
      if (f != e.end() && f->is_string() && glob_match(f->get_ref<const std::string&>(), value)) return true;
    }
    return false;
  };
  // A deny match overrides any allow match, and an empty allow list permits nothing.
  return matches(it->second.allow) && !matches(it->second.deny);
}

}  // namespace tamri::framework
