// The permission check for framework and plugin commands, and the scope patterns.
#include <gtest/gtest.h>

#include "framework/permissions.hpp"

using namespace tamri::framework;

namespace {

// A small table keyed by the full command name. Its grants differ in whether remote pages are let
// in and in whether the window or the webview label has to match.
CommandGrantTable grants() {
  CommandGrantTable t;
  t["plugin:window|start_dragging"].push_back({.local_only = true, .windows = {"main"}, .webviews = {}});
  t["plugin:event|listen"].push_back({.local_only = true, .windows = {"main"}, .webviews = {}});
  // The one grant open to remote pages, and its "*" accepts any window label.
  t["plugin:path|join"].push_back({.local_only = false, .windows = {"*"}, .webviews = {}});
  // No window is listed, so this grant can match through the webview label alone.
  t["plugin:app|name"].push_back({.local_only = true, .windows = {}, .webviews = {"side-*"}});
  return t;
}

}  // namespace

TEST(Permissions, GrantsMatchWindowOriginAndKeyExactly) {
  const auto table = grants();
  const InvokeOrigin main_local{.local = true, .window_label = "main", .webview_label = "main"};
  const InvokeOrigin main_remote{.local = false, .window_label = "main", .webview_label = "main"};
  const InvokeOrigin other_window{.local = true, .window_label = "other", .webview_label = "other"};
  // Its window label is "other", which no grant names, so plugin:app|name is allowed just because
  // "side-panel" matches "side-*".
  const InvokeOrigin side_view{.local = true, .window_label = "other", .webview_label = "side-panel"};
  struct Case {
    std::string command;
    InvokeOrigin origin;
    bool allowed;
  };
  // Names starting with "plugin:" need a grant, and one without an entry is refused. The
  // comparison is exact: "plugin:event|Listen" finds no grant, while "Plugin:log|log" lacks the
  // prefix and passes as a command of the program.
  const std::vector<Case> cases = {
      {"plugin:window|start_dragging", main_local, true},
      {"plugin:window|start_dragging", main_remote, false},
      {"plugin:window|start_dragging", other_window, false},
      {"plugin:window|set_title", main_local, false},
      {"plugin:log|log", main_local, false},
      {"plugin:event|listen", main_local, true},
      {"plugin:event|Listen", main_local, false},
      {"plugin:event", main_local, false},
      {"plugin:", main_local, false},
      {"plugin:path|join", main_remote, true},
      {"plugin:app|name", side_view, true},
      {"plugin:app|name", main_local, false},
      // The program's own commands are not subject to the list, from any window or origin.
      {"greet", main_remote, true},
      {"get_cached_page", other_window, true},
      {"Plugin:log|log", main_remote, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = check_command_allowed(table, c.command, c.origin);
    EXPECT_EQ(r.has_value(), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(r.error().message, "Command " + c.command + " not allowed by ACL");
    }
  }
}

// A star stands for any run of characters, slashes and the empty run included, and the pattern
// must cover the whole text. So "main" does not match "main2", and "a*b*c" fails on "aXXbYY" for
// want of a final c.
TEST(Permissions, GlobPatternsAndScopes) {
  EXPECT_TRUE(glob_match("https://*", "https://example.com/a?b"));
  EXPECT_TRUE(glob_match("https://*", "https://"));
  EXPECT_FALSE(glob_match("https://*", "http://example.com"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));

  GlobalScopeTable scopes;
  scopes["opener"].allow = {{{"url", "https://*"}}, {{"url", "mailto:*"}}};
  scopes["opener"].deny = {{{"url", "https://blocked.example/*"}}};
  EXPECT_TRUE(scope_allows(scopes, "opener", "url", "https://tamri.app/docs"));
  EXPECT_TRUE(scope_allows(scopes, "opener", "url", "mailto:a@b.c"));
  EXPECT_FALSE(scope_allows(scopes, "opener", "url", "https://blocked.example/x"));
  EXPECT_FALSE(scope_allows(scopes, "opener", "url", "file:///etc/passwd"));
  EXPECT_FALSE(scope_allows(scopes, "opener", "url", "javascript:alert(1)"));
  // A scope name with no entry in the table allows nothing.
  EXPECT_FALSE(scope_allows(scopes, "dialog", "url", "https://tamri.app"));
}
