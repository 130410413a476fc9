/*
 * Checks that the updater's URL parser normalises absolute addresses, hides user info in the
 * redacted form and refuses incomplete or malformed ones with a fixed message.
 */
#include <gtest/gtest.h>

#include "updater/url.hpp"

using tamri::updater::Url;

TEST(Url, NormalisesAbsoluteUrlsAndRedactsUserInfo) {
  struct Case {
    const char* text;
    const char* normalised;
    const char* scheme;
    const char* redacted;
  };
  // The scheme becomes lower case, an empty path becomes "/" and dot segments are resolved. Only
  // the redacted form drops the user and password; the normalised text keeps them, and both keep
  // the port.
  const Case cases[] = {
      {"HTTPS://releases.tamri.app", "https://releases.tamri.app/", "https", "https://releases.tamri.app/"},
      {"https://h/desktop/../desktop/./latest.json?x=1", "https://h/desktop/latest.json?x=1", "https",
       "https://h/desktop/latest.json?x=1"},
      {"https://user:secret@h:8443/latest.json", "https://user:secret@h:8443/latest.json", "https",
       "https://h:8443/latest.json"},
      {"http://h/x", "http://h/x", "http", "http://h/x"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->text, c.normalised);
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->redacted(), c.redacted);
  }
  // The first address has no scheme, so it counts as relative although it starts with a host name.
  for (const auto& [text, message] : std::initializer_list<std::pair<const char*, const char*>>{
           {"releases.tamri.app/desktop/latest.json", "relative URL without a base"},
           {"/desktop/latest.json", "relative URL without a base"},
           {"https://", "No host part in the URL"},
           {"https://h:99999/", "Port number was not a decimal number between 0 and 65535"}}) {
    const auto url = Url::parse(text);
    ASSERT_FALSE(url) << text;
    EXPECT_EQ(url.error().message, message);
  }
}
