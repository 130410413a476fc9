#include <gtest/gtest.h>

#include "base/semver.hpp"

using tamri::SemVer;

TEST(SemVer, PrecedenceFollowsSemanticVersioning) {
  // Each version is lower than the next.
  const char* ordered[] = {"0.2.9",
                           "0.2.55-alpha",
                           "0.2.55-alpha.1",
                           "0.2.55-alpha.beta",
                           "0.2.55-beta",
                           "0.2.55-beta.2",
                           "0.2.55-beta.11",
                           "0.2.55-rc.1",
                           "0.2.55",
                           "0.2.56",
                           "0.10.0",
                           "1.0.0",
                           "18446744073709551615.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    const auto a = SemVer::parse(ordered[i]);
    const auto b = SemVer::parse(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_LT(*a, *b) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_GT(*b, *a);
  }
  // Build metadata does not count.
  EXPECT_EQ(*SemVer::parse("0.2.55+build.7"), *SemVer::parse("0.2.55"));
}

TEST(SemVer, MalformedVersionsAreRefused) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                           "1.2.x", " 1.2.3", "18446744073709551616.0.0"}) {
    const auto v = SemVer::parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_TRUE(v.error().message.starts_with("invalid version `" + std::string(text) + "`: ")) << v.error().message;
  }
}
