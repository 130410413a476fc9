// The window stays the app: every navigation the web view asks about passes the rules of
// framework/navigation.hpp. Links to other sites (and anything that would open a second window) go to
// the desktop's default handler through the opener; forms and scripts cannot move the window. The
// view does not say which frame a navigation is for, so the top frame is held to its rule once its
// response arrives, a failed load of another address keeps the app's page instead of an error page,
// and a document of another address that still gets committed is left at once.
#include <string>

#include "base/log.hpp"
#include "base/url_text.hpp"
#include "framework/channel.hpp"
#include "framework/gtk/shell.hpp"
#include "framework/navigation.hpp"
#include "framework/permissions.hpp"

namespace tamri::framework::gtk {
namespace {

constexpr std::string_view LOG_TARGET = "tamri::navigation";

// An address as the log shows it: without user information, and a mail link without its address.
std::string shown(std::string_view uri) {
  if (uri.starts_with("mailto:")) return "mailto:";
  return redact_url(uri);
}

NavigationCause cause_of(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationCause::Link;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationCause::Form;
    default: return NavigationCause::Other;
  }
}

// Hands the address to the desktop (on the runtime: the launcher may take a while), within the
// opener's scope like every other address the app opens.
void open_outside(Shell& shell, const std::string& url) {
  if (!scope_allows(shell.context.scopes, "opener", "url", url)) {
    log::warn(LOG_TARGET, "navigation: not opening {} outside the app (not in the opener's scope)", shown(url));
    return;
  }
  log::info(LOG_TARGET, "navigation: opening {} outside the app", shown(url));
  shell.app.runtime().spawn([app = shell.app, url] {
    if (auto opened = app.opener().open_url(url); !opened) {
      log::warn(LOG_TARGET, "navigation: could not open {}: {}", shown(url), opened.error().message);
    }
  });
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (uri != nullptr && top_frame_may_show(shell.navigation_rules, uri, shell.sign_in_running)) return FALSE;
    log::info(LOG_TARGET, "navigation: the window stays on the app (refused {})", shown(uri != nullptr ? uri : ""));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri != nullptr ? uri : "";
  const NavigationRequest request{.target = target,
                                  .cause = cause_of(action),
                                  .new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                                  .sign_in_running = shell.sign_in_running};
  log::debug(LOG_TARGET, "navigation: {}{} to {}{}",
             type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new window " : "",
             static_cast<int>(request.cause), shown(target),
             webkit_navigation_action_is_redirect(action) ? " (redirect)" : "");
  // The provider's redirect back to the app's callback: the engine follows no redirect from the web to
  // the app's own scheme, so the window goes there itself.
  if (shell.sign_in_running && webkit_navigation_action_is_redirect(action) && is_on_origin(target, APP_ORIGIN)) {
    log::info(LOG_TARGET, "navigation: back from the sign-in page");
    webkit_policy_decision_ignore(decision);
    webkit_web_view_load_uri(view, target.c_str());
    return TRUE;
  }
  switch (decide_navigation(shell.navigation_rules, request)) {
    case NavigationVerdict::Allow:
      if (is_sign_in_entry(shell.navigation_rules, target)) shell.sign_in_running = true;
      webkit_policy_decision_use(decision);
      return TRUE;
    case NavigationVerdict::OpenOutside:
      webkit_policy_decision_ignore(decision);
      open_outside(shell, target);
      return TRUE;
    case NavigationVerdict::Refuse: break;
  }
  log::info(LOG_TARGET, "navigation: refused {}", shown(target));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A refused or failed load of another address keeps the app's page: no error page in its place (a
// sign-in page that cannot be reached while offline included: the sign-in has then ended).
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  log::debug(LOG_TARGET, "navigation: loading {} failed: {}", shown(uri != nullptr ? uri : ""),
             error != nullptr ? error->message : "");
  if (uri == nullptr || is_on_origin(uri, APP_ORIGIN) || !shell.showing_app) return FALSE;
  shell.sign_in_running = false;
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  const std::string address = uri != nullptr ? uri : "";
  shell.showing_app = is_on_origin(address, APP_ORIGIN);
  if (top_frame_may_show(shell.navigation_rules, address, shell.sign_in_running)) {
    // Back on the app's own pages: a sign-in that left the app has ended.
    if (shell.showing_app) shell.sign_in_running = false;
    return;
  }
  // A document no rule let in (an address the web view loads without asking, such as about:blank):
  // back to where the window was, or to the app's start.
  log::warn(LOG_TARGET, "navigation: left {} for the app", shown(address));
  if (webkit_web_view_can_go_back(view)) {
    webkit_web_view_go_back(view);
  } else {
    const std::string start = shell.app_url();
    webkit_web_view_load_uri(view, start.c_str());
  }
}

}  // namespace

void install_navigation_policy(Shell& shell, WebKitWebView* view) {
  shell.navigation_rules = NavigationRules{.app_origin = std::string(APP_ORIGIN),
                                           .sign_in_endpoint = shell.context.config.security.sign_in_endpoint};
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
}

}  // namespace tamri::framework::gtk
