// Where the window may go: a table of navigations (what started them, where to) with the verdict each
// gets, and what the top frame may show with and without a sign-in running.
#include <gtest/gtest.h>

#include "framework/navigation.hpp"

using namespace tamri::framework;

namespace {

// The endpoint serves two purposes: its full path marks the page where a sign-in may begin, and
// its origin marks the site that stays usable while one is running.
const NavigationRules RULES{.app_origin = "tamri://localhost",
                            .sign_in_endpoint = "https://github.com/login/oauth/authorize"};

// The cause and the new-window flag are separate inputs, because the same link gets another
// verdict when it asks for a new window: the app's own address is allowed in place and refused as
// a new window.
struct Case {
  const char* what;
  const char* target;
  NavigationCause cause;
  bool new_window;
  bool sign_in_running;
  NavigationVerdict verdict;
};

// Turns a verdict into words so that a failed row reads as "allow" or "refuse" instead of a raw
// enum value.
const char* name(NavigationVerdict v) {
  switch (v) {
    case NavigationVerdict::Allow: return "allow";
    case NavigationVerdict::Refuse: return "refuse";
    case NavigationVerdict::OpenOutside: return "open outside";
  }
  // Reached only by a value outside the three enumerators; without it the function could end with
  // no return value.
  return "?";
}

}  // namespace

TEST(Navigation, VerdictForEachKindOfNavigation) {
  using enum NavigationCause;
  using enum NavigationVerdict;
  // The target's origin, the cause and the two flags decide together. Links and new windows to
  // http, https or mail addresses open outside, and other foreign schemes are refused there. A
  // form to another site is refused, never opened outside, except to the sign-in site while a
  // sign-in runs. Navigations with the cause Other are mostly allowed, but a file address is
  // refused even then.
  const Case cases[] = {
      {"an app route", "tamri://localhost/app/files", Link, false, false, Allow},
      {"the app's entry by script", "tamri://localhost/index.html", Other, false, false, Allow},
      {"a form of the app", "tamri://localhost/app?x=1", Form, false, false, Allow},
      {"a link to another site", "https://example.com/docs?q=1", Link, false, false, OpenOutside},
      {"a link to a plain http site", "http://127.0.0.1:8080/api/v1/files/f1/content", Link, false, false, OpenOutside},
      {"a mail link", "mailto:someone@example.com", Link, false, false, OpenOutside},
      {"a phone link", "tel:+49301234567", Link, false, false, Refuse},
      {"a link to a cached file", "tamri-local://localhost/f1.png", Link, false, false, Refuse},
      {"a link to a local file", "file:///etc/passwd", Link, false, false, Refuse},
      {"a dropped local file", "file:///home/ada/photo.png", Other, false, false, Refuse},
      {"a form to another site", "https://example.com/collect", Form, false, false, Refuse},
      {"a form to the sign-in page's site", "https://github.com/session", Form, false, false, Refuse},
      {"a new window to another site", "https://example.com/", Other, true, false, OpenOutside},
      {"a new window by link", "https://example.com/terms", Link, true, false, OpenOutside},
      {"a new window to the app", "tamri://localhost/app", Link, true, false, Refuse},
      {"a new window to a cached file", "tamri-local://localhost/f1.png", Link, true, false, Refuse},
      {"a new mail window", "mailto:a@example.com", Other, true, false, OpenOutside},
      {"a new window of javascript", "javascript:alert(1)", Link, true, false, Refuse},
      // Scripts and redirects may load frames; the top frame is held back at its response.
      {"a script to another site", "https://example.com/", Other, false, false, Allow},
      {"a script to a cached file", "tamri-local://localhost/f1.png", Other, false, false, Allow},
      // The in-window sign-in: its page from the app, then its own site until it comes back.
      {"the sign-in page by script", "https://github.com/login/oauth/authorize?client_id=gh&state=s", Other, false,
       false, Allow},
      {"the sign-in page by link", "https://github.com/login/oauth/authorize", Link, false, false, Allow},
      {"another page of its site without a sign-in", "https://github.com/login", Link, false, false, OpenOutside},
      {"its site's sign-in form during a sign-in", "https://github.com/session", Form, false, true, Allow},
      {"its site's link during a sign-in", "https://github.com/password_reset", Link, false, true, Allow},
      {"another site from the sign-in page", "https://docs.github.com/en", Link, false, true, OpenOutside},
      {"another site by script during a sign-in", "https://evil.example/", Other, false, true, Allow},
      {"a form elsewhere during a sign-in", "https://evil.example/", Form, false, true, Refuse},
      {"a look-alike host", "https://github.com.evil.example/login/oauth/authorize", Link, false, true, OpenOutside},
      {"the same path over plain http", "http://github.com/login/oauth/authorize", Link, false, false, OpenOutside},
      {"user information before the host", "https://github.com@evil.example/login/oauth/authorize", Link, false, false,
       OpenOutside},
      {"a look-alike of the app's origin", "tamri://localhost.evil/app", Link, false, false, Refuse},
  };
  for (const auto& c : cases) {
    // Fields are set by name, so the two neighbouring flags cannot be swapped unnoticed.
    const NavigationRequest request{
        .target = c.target, .cause = c.cause, .new_window = c.new_window, .sign_in_running = c.sign_in_running};
    // One side is made a std::string so that the text is compared; two char pointers would be
    // compared by address.
    EXPECT_EQ(name(decide_navigation(RULES, request)), std::string(name(c.verdict))) << c.what << ": " << c.target;
  }
}

// This is the second half of the decision: a navigation by script that decide_navigation lets
// through is still judged here by the address the top frame would show.
TEST(Navigation, TopFrameShowsOnlyTheAppOrARunningSignIn) {
  const struct {
    const char* uri;
    bool during_sign_in;
    bool shown;
  } cases[] = {
      {"tamri://localhost/index.html", false, true},
      {"tamri://localhost", false, true},
      {"tamri://localhost/auth/callback/github?code=c&state=s", true, true},
      {"tamri://localhost.evil/", false, false},
      {"https://github.com/login/oauth/authorize?x=1", false, false},
      {"https://github.com/login/oauth/authorize?x=1", true, true},
      {"https://github.com/sessions/two-factor", true, true},
      {"https://GitHub.com/login", true, true},
      {"http://github.com/login", true, false},
      {"https://example.com/", true, false},
      {"http://localhost:8080/api/v1/files/f1/content", false, false},
      {"tamri-local://localhost/f1.png", false, false},
      {"about:blank", false, false},
      {"data:text/html,hi", false, false},
      {"blob:tamri://localhost/1b4e28ba", false, false},
  };
  for (const auto& c : cases) {
    // The flag is printed too, because the same address appears twice in the table with opposite
    // results.
    EXPECT_EQ(top_frame_may_show(RULES, c.uri, c.during_sign_in), c.shown) << c.uri << " sign-in " << c.during_sign_in;
  }
  // Without an in-window sign-in nothing but the app is ever shown.
  const NavigationRules app_only{.app_origin = "tamri://localhost", .sign_in_endpoint = ""};
  EXPECT_FALSE(top_frame_may_show(app_only, "https://github.com/login", true));
  EXPECT_EQ(decide_navigation(app_only,
                              {.target = "https://github.com/login/oauth/authorize", .cause = NavigationCause::Other}),
            NavigationVerdict::Allow);  // a script elsewhere: refused for the top frame at its response
  EXPECT_FALSE(is_sign_in_entry(app_only, "https://github.com/login/oauth/authorize"));
}

TEST(Navigation, OriginsAndOpenableAddresses) {
  // Scheme and host are lowercased but a written port is kept, even 443, so this result differs as
  // text from the origin of the same address without a port.
  EXPECT_EQ(origin_of("https://GitHub.com:443/login?x=1"), "https://github.com:443");
  EXPECT_EQ(origin_of("https://user:pw@example.com/a"), "https://example.com");
  EXPECT_EQ(origin_of("tamri://localhost"), "tamri://localhost");
  // A fragment ends the host just as a slash would, so "#top" does not become part of it.
  EXPECT_EQ(origin_of("HTTP://Example.com#top"), "http://example.com");
  // Addresses without a host have no origin and give an empty text, as do file addresses and text
  // that is no address at all.
  EXPECT_EQ(origin_of("mailto:a@example.com"), "");
  EXPECT_EQ(origin_of("file:///etc/passwd"), "");
  EXPECT_EQ(origin_of("not a url"), "");
  // The scheme is compared without regard to case, and a plain http address with a port is
  // accepted as well.
  for (const char* yes :
       {"https://example.com", "http://127.0.0.1:8080/x", "mailto:a@example.com", "HTTPS://EXAMPLE.COM/"}) {
    EXPECT_TRUE(openable_outside(yes)) << yes;
  }
  for (const char* no : {"tel:+49301234567", "file:///tmp/x", "ftp://example.com/f", "javascript:alert(1)",
                         "mailto:", "https://", "tamri-local://localhost/f1.png", "", "//example.com"}) {
    EXPECT_FALSE(openable_outside(no)) << no;
  }
  // A query or a fragment may follow the endpoint, but the path itself must match in full:
  // /authorize/extra is longer and /login is shorter, so neither starts a sign-in.
  EXPECT_TRUE(is_sign_in_entry(RULES, "https://github.com/login/oauth/authorize?client_id=a"));
  EXPECT_TRUE(is_sign_in_entry(RULES, "https://github.com/login/oauth/authorize#x"));
  EXPECT_FALSE(is_sign_in_entry(RULES, "https://github.com/login/oauth/authorize/extra"));
  EXPECT_FALSE(is_sign_in_entry(RULES, "https://github.com/login"));
}
