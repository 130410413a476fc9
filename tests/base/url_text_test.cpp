#include <gtest/gtest.h>

#include "base/url_text.hpp"

TEST(RedactUrl, RemovesUserInfoFromTheAuthorityOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://u:p@h:1/health", "http://h:1/health"},
      {"https://user:secret@h:8443/latest.json", "https://h:8443/latest.json"},
      {"https://u@h/a@b", "https://h/a@b"},
      {"http://a@b@h?x=@", "http://h?x=@"},
      {"//u@h/x", "//h/x"},
      {"u:p@h/health", "h/health"},
      {"http://h/health", "http://h/health"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(tamri::redact_url(in), out) << in;
}
