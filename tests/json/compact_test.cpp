#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "json/compact.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

using namespace tamri;

// A number is recognised as stored form exactly when writing its value gives its text back, whether
// its layout alone decides (plain decimals of up to 15 digits) or it is converted and written.
TEST(CompactNumbers, RecognisedExactlyWhenWritingGivesTheTextBack) {
  std::vector<std::string> texts = {
      "0.0", "-0.0", "0.00", "1.0", "1.00", "10.0", "100.0", "2.5", "2.50", "-2.5", "12.5", "0.5", "0.05",
      "0.0001", "0.00001", "0.000012", "0.000001", "0.10", "123456789012345.0", "1234567890123456.0",
      "12345678901234567.0", "1000000000000000.0", "10000000000000000.0", "100000000000000000.0",
      "12345678901234.5", "123456789012345.6", "0.123456789012345", "0.1234567890123456", "0.0000123456789012345",
      "9007199254740993.0", "0.30000000000000004", "0.1", "0.3", "1.7976931348623157", "-0.000015", "5.0e3"};
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string t = rng() % 4 == 0 ? "-" : "";
    const int int_len = static_cast<int>(rng() % 18);
    if (int_len == 0) {
      t += "0";
    } else {
      t += static_cast<char>('1' + rng() % 9);
      for (int k = 1; k < int_len; ++k) t += static_cast<char>('0' + rng() % 10);
    }
    t += '.';
    const int zeros = static_cast<int>(rng() % 7);
    const int frac_len = 1 + static_cast<int>(rng() % 18);
    for (int k = 0; k < frac_len; ++k) t += static_cast<char>(k < zeros ? '0' : '0' + rng() % 10);
    texts.push_back(t);
  }
  for (const auto& t : texts) {
    const auto parsed = json::parse(t, 128);
    ASSERT_TRUE(parsed) << t;
    EXPECT_EQ(json::is_compact_canonical(t), json::to_text(*parsed) == t) << t;
    const std::string in_array = "[" + t + "]";
    EXPECT_EQ(json::is_compact_canonical(in_array), json::to_text(json::parse(in_array, 128).value()) == in_array)
        << in_array;
  }
}
