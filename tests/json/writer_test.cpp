/*
 * Pins the exact text that the JSON writers and the time formatter produce. Values go in as
 * numbers or parsed JSON and are compared as strings, and doubles are read back as well. Whole
 * values come out with sorted keys, while ObjectWriter keeps the order of its calls and appends to
 * a string its caller owns. The lenient parser must turn bad input into an empty object.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.hpp"
#include "json/time.hpp"
#include "json/writer.hpp"

using tamri::json::Value;

TEST(FormatDouble, ShortestFormThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  // 0.00001 and 1e15 stay in plain notation, while 1e-6 and 1e16 take an exponent. The last
  // literal is 2^53 + 1, which no double can hold, so it is already 9007199254740992 before
  // formatting.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {3.0, "3.0"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {9007199254740993.0, "9007199254740992.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tamri::json::format_double(c.value), c.text) << c.text;
    // -0.0 equals 0.0 here, so only the text comparison guards the sign of zero.
    EXPECT_EQ(std::stod(c.text), c.value) << c.text;
  }
}

TEST(WriteValue, CompactSortedAndEscaped) {
  auto v = Value::parse(R"({"b":1,"a":[true,null,2.0,-3,"x"],"c":{"z":{},"y":[]},"é":"\u0001\"\\\n\t\u001f\u007f"})");
  EXPECT_EQ(tamri::json::to_text(v),
            "{\"a\":[true,null,2.0,-3,\"x\"],\"b\":1,\"c\":{\"y\":[],\"z\":{}},"
            "\"\xc3\xa9\":\"\\u0001\\\"\\\\\\n\\t\\u001f\x7f\"}");
  // Keys are ordered by their bytes: upper case before lower case, multi-byte after ASCII.
  EXPECT_EQ(tamri::json::to_text(Value::parse(R"({"b":0,"B":0,"\u00e9":0,"a":0})")),
            "{\"B\":0,\"a\":0,\"b\":0,\"\xc3\xa9\":0}");
  EXPECT_EQ(tamri::json::to_text(Value(std::numeric_limits<double>::quiet_NaN())), "null");
  EXPECT_EQ(tamri::json::to_text(Value(std::numeric_limits<double>::infinity())), "null");
  // This is 2^64 - 1; passing through a double would print 1.8446744073709552e19 instead.
  EXPECT_EQ(tamri::json::to_text(Value::parse("18446744073709551615")), "18446744073709551615");
  // The length is given because a string built from the bare literal would end at the NUL.
  EXPECT_EQ(tamri::json::quoted(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(ObjectWriter, FieldsInCallOrder) {
  std::string out;
  tamri::json::ObjectWriter w(out);
  w.str("id", "p1").opt_str("parent_id", std::nullopt).f64("position", 3).i64("n", -2).boolean("b", false);
  w.value("content", Value::parse(R"({"type":"doc","content":[]})")).null("z").raw("r", "[1]");
  w.close();
  EXPECT_EQ(
      out,
      R"({"id":"p1","parent_id":null,"position":3.0,"n":-2,"b":false,"content":{"content":[],"type":"doc"},"z":null,"r":[1]})");
}

TEST(ParseJsonOrEmptyObject, AnyOneValueElseEmptyObject) {
  using tamri::json::parse_json_or_empty_object;
  EXPECT_EQ(parse_json_or_empty_object("[1,2]"), Value::parse("[1,2]"));
  EXPECT_EQ(parse_json_or_empty_object("  \"s\" \n"), Value("s"));
  EXPECT_EQ(parse_json_or_empty_object("7"), Value(7));
  EXPECT_EQ(parse_json_or_empty_object("null"), Value(nullptr));
  for (const char* bad : {"", "   ", "{oops", "{} {}", "[1,]", "// c\n{}", "NaN", "{\"a\":1}x"}) {
    EXPECT_EQ(parse_json_or_empty_object(bad), Value::object()) << bad;
  }
  // Nesting is accepted up to 128 levels; one more counts as bad input.
  std::string deep(129, '[');
  deep += std::string(129, ']');
  EXPECT_EQ(parse_json_or_empty_object(deep), Value::object());
  std::string ok(128, '[');
  ok += std::string(128, ']');
  EXPECT_TRUE(parse_json_or_empty_object(ok).is_array());
}

TEST(Rfc3339, FractionDigitsFollowPrecision) {
  using namespace std::chrono;
  const sys_seconds base = sys_days(year(2026) / 12 / 17) + hours(4) + minutes(5) + seconds(6);
  EXPECT_EQ(tamri::json::rfc3339(base), "2026-12-17T04:05:06+00:00");
  // Fraction digits come in groups of three: 120 ms gives .120, 1 µs gives six digits, 5 ns gives
  // nine.
  EXPECT_EQ(tamri::json::rfc3339(base + milliseconds(120)), "2026-12-17T04:05:06.120+00:00");
  EXPECT_EQ(tamri::json::rfc3339(base + microseconds(1)), "2026-12-17T04:05:06.000001+00:00");
  EXPECT_EQ(tamri::json::rfc3339(base + nanoseconds(5)), "2026-12-17T04:05:06.000000005+00:00");
  const auto now = tamri::json::now_rfc3339();
  EXPECT_EQ(now.substr(now.size() - 6), "+00:00");
  EXPECT_EQ(now[10], 'T');
}
