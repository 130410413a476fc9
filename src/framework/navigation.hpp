// Where the window may go. The window shows the app's own origin and nothing else: a link to another
// site opens in the system browser, a form or a script cannot take the window elsewhere. The one
// exception is a provider's sign-in that runs inside the window (its authorization page and the pages
// of its origin, until the provider sends the window back to the app).
#pragma once

#include <string>
#include <string_view>

namespace tamri::framework {

struct NavigationRules {
  std::string app_origin;        // "tamri://localhost"
  std::string sign_in_endpoint;  // the in-window sign-in page (scheme, host, path); empty: none
};

// What started a navigation, as the web view reports it.
enum class NavigationCause {
  Link,   // a click on a link
  Form,   // a form submitted or resubmitted
  Other,  // a script, a redirect, a reload, the history
};

struct NavigationRequest {
  std::string_view target;  // the address the frame would load
  NavigationCause cause = NavigationCause::Other;
  bool new_window = false;       // a link with target "_blank" or window.open
  bool sign_in_running = false;  // the window left the app for the sign-in page and has not come back
};

enum class NavigationVerdict {
  Allow,
  Refuse,
  OpenOutside,  // refused here; the address goes to the desktop's default handler
};

// The decision for a navigation of any frame. A link (or a new window) to an http, https or mailto
// address elsewhere opens outside; forms to other origins and local files are refused; other
// navigations of other origins are left to `top_frame_may_show`, which the window applies once it is
// known that the top frame is the one that would change.
NavigationVerdict decide_navigation(const NavigationRules& rules, const NavigationRequest& request);

// Whether the window's top frame may show the address: the app's origin, and while a sign-in runs the
// origin of the sign-in page.
bool top_frame_may_show(const NavigationRules& rules, std::string_view uri, bool sign_in_running);

// Whether the address is the sign-in page itself (its query aside): a navigation there starts a sign-in.
bool is_sign_in_entry(const NavigationRules& rules, std::string_view uri);

// "scheme://host[:port]" of an address with an authority (user information left out), in lower case;
// empty for an address without one.
std::string origin_of(std::string_view uri);

// Whether the address is one the desktop may open outside the app: http, https or mailto.
bool openable_outside(std::string_view uri);

}  // namespace tamri::framework
