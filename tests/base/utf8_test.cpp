#include <gtest/gtest.h>

#include "base/os_error.hpp"
#include "base/utf8.hpp"

using namespace tamri;

TEST(Utf8, LossyReplacesEachIllFormedSubsequenceOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\xff"
       "b\xc3\xa9\xe2\x82",
       "a\xef\xbf\xbd"
       "b\xc3\xa9\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate: three bytes, none a character
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
  EXPECT_TRUE(valid_utf8(utf8_lossy("\xc0\xaf\xfe")));
}

TEST(OsError, TheSystemsTextWithItsNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::error_code(98, std::system_category())), "Address already in use (os error 98)");
}
