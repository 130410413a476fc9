/*
 * Checks that the quick ways to the stored form of JSON agree with the slow one, which parses the
 * text and writes the value back compactly. Numbers go through is_compact_canonical, which only
 * says whether a text is already in that form. Whole texts go through write_stored_form, which may
 * decline, and stored_form, which must match the slow way in every case. Three small helpers turn
 * each way into an optional string, so that a refusal can be compared like any result. Fixed texts
 * pin the known edge cases, and generators with fixed seeds add thousands more that are the same
 * on each run.
 */
#include <gtest/gtest.h>

#include <optional>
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
  // The list sits on both sides of the limits. "1.50" comes back as 1.5 and "0.000001" as 1e-6, so
  // neither is stored form, while "2.5" is. "9007199254740993.0" is 2^53 + 1, which no double can
  // hold, so its digits cannot come back. Several entries have 15, 16 or 17 digits, around the
  // point where layout alone stops deciding.
  std::vector<std::string> texts = {"0.0",
                                    "-0.0",
                                    "0.00",
                                    "1.0",
                                    "1.00",
                                    "10.0",
                                    "100.0",
                                    "2.5",
                                    "2.50",
                                    "-2.5",
                                    "12.5",
                                    "0.5",
                                    "0.05",
                                    "0.0001",
                                    "0.00001",
                                    "0.000012",
                                    "0.000001",
                                    "0.10",
                                    "123456789012345.0",
                                    "1234567890123456.0",
                                    "12345678901234567.0",
                                    "1000000000000000.0",
                                    "10000000000000000.0",
                                    "100000000000000000.0",
                                    "12345678901234.5",
                                    "123456789012345.6",
                                    "0.123456789012345",
                                    "0.1234567890123456",
                                    "0.0000123456789012345",
                                    "9007199254740993.0",
                                    "0.30000000000000004",
                                    "0.1",
                                    "0.3",
                                    "1.7976931348623157",
                                    "-0.000015",
                                    "5.0e3"};
  // The seed is fixed, so a failing text turns up again on the next run.
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string t = rng() % 4 == 0 ? "-" : "";
    // The integer part has 0 to 17 digits, which crosses the 15 digit limit. Zero digits stand for
    // a plain "0"; otherwise the first digit is 1 to 9, because JSON allows no leading zero and
    // the parse below must succeed.
    const int int_len = static_cast<int>(rng() % 18);
    if (int_len == 0) {
      t += "0";
    } else {
      t += static_cast<char>('1' + rng() % 9);
      for (int k = 1; k < int_len; ++k) t += static_cast<char>('0' + rng() % 10);
    }
    t += '.';
    // Up to six leading zeros in the fraction reach the small values that are written with an
    // exponent. When zeros is not below frac_len the whole fraction is zeros: "12" with zeros 3
    // and frac_len 2 gives "12.00", which is not stored form because one zero would do.
    const int zeros = static_cast<int>(rng() % 7);
    const int frac_len = 1 + static_cast<int>(rng() % 18);
    for (int k = 0; k < frac_len; ++k) t += static_cast<char>(k < zeros ? '0' : '0' + rng() % 10);
    texts.push_back(t);
  }
  for (const auto& t : texts) {
    const auto parsed = json::parse(t, 128);
    ASSERT_TRUE(parsed) << t;
    // Compared as two booleans, so a wrong yes and a wrong no both fail.
    EXPECT_EQ(json::is_compact_canonical(t), json::to_text(*parsed) == t) << t;
    // Inside an array the number ends at a bracket instead of at the end of the text, and the
    // answer must not depend on that.
    const std::string in_array = "[" + t + "]";
    EXPECT_EQ(json::is_compact_canonical(in_array), json::to_text(json::parse(in_array, 128).value()) == in_array)
        << in_array;
  }
}

namespace {

// What the general path stores for a text: the parsed value written compactly; none when it does not parse.
std::optional<std::string> general_form(std::string_view text, int max_depth = 128) {
  // This is the reference the other two helpers are measured against. The depth limit is passed
  // on, so too deep a text gives none just as broken text does.
  auto parsed = json::parse(text, max_depth);
  if (!parsed) return std::nullopt;
  return json::to_text(*parsed);
}

// None here means only that the direct writer declined, which can happen for valid JSON too.
// Whatever it had put into out by then is thrown away.
std::optional<std::string> direct_form(std::string_view text, int max_depth = 128) {
  std::string out;
  if (!json::write_stored_form(text, max_depth, out)) return std::nullopt;
  return out;
}

// The result is copied into a string of its own before scratch goes out of scope, so the caller
// never depends on that buffer.
std::optional<std::string> stored(std::string_view text, int max_depth = 128) {
  std::string scratch;
  auto form = json::stored_form(text, max_depth, scratch);
  if (!form) return std::nullopt;
  return std::string(*form);
}

}  // namespace

// Text as the editor and the front end send it is written in stored form straight from the text: members
// sorted by key bytes at every depth, whitespace gone, strings and numbers as the compact writer writes
// them. Each expected text is also what parsing and writing gives.
TEST(StoredForm, WrittenStraightFromTheText) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"({"type":"doc","content":[]})", R"({"content":[],"type":"doc"})"},
      {R"({"type":"doc","content":[{"type":"paragraph","attrs":{"textAlign":"left"},"content":[{"type":"text","marks":[{"type":"link","attrs":{"href":"https://x.fr/é","target":"_blank","rel":null}}],"text":"Émile — 日本語 🚀 مرحبا"}]}]})",
       R"({"content":[{"attrs":{"textAlign":"left"},"content":[{"marks":[{"attrs":{"href":"https://x.fr/é","rel":null,"target":"_blank"},"type":"link"}],"text":"Émile — 日本語 🚀 مرحبا","type":"text"}],"type":"paragraph"}],"type":"doc"})"},
      {" { \"b\" : [ 1 , 2 ] ,\n\"a\":\t{ } , \"c\" : [ ] }\r\n", R"({"a":{},"b":[1,2],"c":[]})"},
      // Keys order by their bytes: "é" (0xC3 0xA9) after "z", "B" before "a"; an escaped key by what it decodes to.
      {R"({"é":1,"z":2,"a":3,"B":4,"\u0062":5})", R"({"B":4,"a":3,"b":5,"z":2,"é":1})"},
      {R"(["\u00e9\/\"\\\n\u0001\u001F\u0008\u000c\u007f\ud83d\ude00","\t"])",
       "[\"é/\\\"\\\\\\n\\u0001\\u001f\\b\\f\x7f😀\",\"\\t\"]"},
      {R"([1.50,1E2,-0,-0.0,0.1e1,6.02e+23,1.5e-7,1e21,2.5E-3,12345678901234567890,-9223372036854775808,100000000000000000000.0,0.000001])",
       R"([1.5,100.0,0,-0.0,1.0,6.02e23,1.5e-7,1e21,0.0025,12345678901234567890,-9223372036854775808,1e20,1e-6])"},
      // Cells in property order, one of every kind.
      {R"({"prop-name":"Fix the sync badge","prop-estimate":0.5,"prop-due":{"start":"2026-05-29","end":null},"prop-tags":["b","a"],"prop-done":true,"prop-owner":{"name":"Zoë","id":"u1"},"prop-empty":null,"prop-big":-1.25e+22})",
       R"({"prop-big":-1.25e22,"prop-done":true,"prop-due":{"end":null,"start":"2026-05-29"},"prop-empty":null,"prop-estimate":0.5,"prop-name":"Fix the sync badge","prop-owner":{"id":"u1","name":"Zoë"},"prop-tags":["b","a"]})"},
      {R"("x")", R"("x")"},
      {"  42 ", "42"},
      {"true", "true"},
      {"[null,false]", "[null,false]"},
      {R"({"a":{"c":{"e":1,"d":2},"b":[{"z":1,"y":2}]},"0":0})",
       R"({"0":0,"a":{"b":[{"y":2,"z":1}],"c":{"d":2,"e":1}}})"},
  };
  for (const auto& c : cases) {
    // An empty optional never equals a string, so this also demands that the direct writer takes
    // the text on instead of declining it.
    EXPECT_EQ(direct_form(c.text), c.expected) << c.text;
    EXPECT_EQ(general_form(c.text), c.expected) << c.text;
    EXPECT_EQ(stored(c.text), c.expected) << c.text;
  }
  // Twenty members in reverse order take the general sort, not the short one.
  std::string many = "{", many_sorted = "{";
  // Counting from 100 gives each key three digits, from k100 to k119, so byte order and number
  // order agree. With k9 and k10 they would not, as "k10" sorts before "k9". The last round has i
  // at 0 and closes the object instead of adding a comma.
  for (int i = 19; i >= 0; --i) many += "\"k" + std::to_string(100 + i) + "\":" + std::to_string(i) + (i ? "," : "}");
  for (int i = 0; i < 20; ++i)
    many_sorted += "\"k" + std::to_string(100 + i) + "\":" + std::to_string(i) + (i < 19 ? "," : "}");
  EXPECT_EQ(direct_form(many), many_sorted);
}

// What the direct writer does not take on is left to the general path, which gives the stored form (or
// refuses the text) as before; text that is not JSON is never taken.
TEST(StoredForm, LeavesWhatItDoesNotTakeOnToTheGeneralPath) {
  // The limits are exact: -9223372036854775809 is one below the smallest signed 64 bit integer. A
  // string with a quote inside is fine as a value, but as a key it is left to the general path.
  const std::vector<std::string> left = {
      R"({"a":1,"b":2,"a":3})",  // a repeated key: the parser keeps one
      R"({"a":1,"a":2})",
      R"({"a\"b":1,"a":2})",  // keys whose stored form needs an escape
      "{\"\\n\":1}",
      "[123456789012345678901234]",  // beyond 64 bits: read as a double
      "[-9223372036854775809]",
      "[1e400]",
      "[[[[1]]]]",  // deeper than the limit below
  };
  for (const auto& text : left) {
    // Only the nested text gets a small limit; with 128 it would be an ordinary text that the
    // direct writer could take on.
    const int depth = text == "[[[[1]]]]" ? 3 : 128;
    EXPECT_EQ(direct_form(text, depth), std::nullopt) << text;
    // Both sides may be a text or none; what counts is that stored_form ends where the general
    // path does after the direct writer has declined.
    EXPECT_EQ(stored(text, depth), general_form(text, depth)) << text;
  }
  // The last value of a repeated key wins, so "a" is 3 and not 1.
  EXPECT_EQ(stored(R"({"a":1,"b":2,"a":3})"), R"({"a":3,"b":2})");
  // The limit counts nested arrays and the limit itself is still allowed: four levels are refused
  // at 3 and accepted at 4.
  EXPECT_EQ(stored("[[[[1]]]]", 3), std::nullopt);
  EXPECT_EQ(stored("[[[[1]]]]", 4), "[[[[1]]]]");

  const std::vector<std::string> not_json = {"",
                                             " ",
                                             R"({"a":1,})",
                                             "[1 2]",
                                             R"({"a" 1})",
                                             "tru",
                                             "nul",
                                             R"("abc)",
                                             R"("\x")",
                                             R"("\u12")",
                                             R"("\ud800")",
                                             R"("\udc00x")",
                                             R"("\ud800\u0041")",
                                             "01",
                                             "1.",
                                             "-",
                                             "1e",
                                             "+1",
                                             "[1]x",
                                             "{\"a\":1}}",
                                             "\"a\tb\"",
                                             "\"\xff\"",
                                             "\"\xc0\xaf\"",
                                             "\"\xed\xa0\x80\"",
                                             "[",
                                             "{",
                                             "{\"a\"}",
                                             "[,1]",
                                             "{,}",
                                             std::string("[1,\0]", 5)};
  for (const auto& text : not_json) {
    // All three must refuse: if the direct writer took one of these on, invalid text would pass as
    // a stored form.
    EXPECT_EQ(direct_form(text), std::nullopt) << text;
    EXPECT_EQ(stored(text), std::nullopt) << text;
    EXPECT_EQ(general_form(text), std::nullopt) << text;
  }
}

namespace {

// Random JSON text in many spellings: keys in any order (some repeated, some escaped), whitespace,
// escapes the writer does not use, numbers in every layout, non-ASCII text.
class RandomJson {
 public:
  explicit RandomJson(std::uint32_t seed) : rng_(seed) {}

  // The top level can be any kind of value, not only an object or array. Whitespace is added only
  // inside objects and arrays, so the text never begins or ends with added whitespace.
  std::string text() {
    std::string out;
    value(out, 0);
    return out;
  }

 private:
  // Gives 0 to n - 1; n must be above zero, since it is the divisor.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  void space(std::string& out) {
    // One call in six adds one character. The plain space is in the list twice, so it comes up
    // twice as often as each of the others.
    if (pick(6) == 0) out += std::string_view(" \n\t\r ").substr(static_cast<std::size_t>(pick(5)), 1);
  }

  void string(std::string& out, bool key) {
    static const std::vector<std::string> pieces = {"type",
                                                    "attrs",
                                                    "content",
                                                    "text",
                                                    "a",
                                                    "b",
                                                    "é",
                                                    "日本",
                                                    "🚀",
                                                    "z",
                                                    "A",
                                                    " ",
                                                    "-",
                                                    "_",
                                                    "\\\"",
                                                    "\\\\",
                                                    "\\/",
                                                    "\\n",
                                                    "\\t",
                                                    "\\u00e9",
                                                    "\\u0001",
                                                    "\\u001F",
                                                    "\\ud83d\\ude00",
                                                    "\\u0062",
                                                    "\\u007f",
                                                    "\\b",
                                                    "\\f",
                                                    "\\r",
                                                    "مرحبا",
                                                    "0",
                                                    "10"};
    out.push_back('"');
    // A key has one or two pieces and so is never empty; few pieces also make repeated keys
    // likely. A value has zero to four, so the empty string occurs.
    const int n = key ? 1 + pick(2) : pick(5);
    for (int i = 0; i < n; ++i)
      out += pieces[static_cast<std::size_t>(pick(key ? 20 : static_cast<int>(pieces.size())))];
    out.push_back('"');
  }

  void number(std::string& out) {
    // Several entries are neighbours at a limit: 18446744073709551615 is the largest unsigned 64
    // bit integer, and the next one, ending in 616, no longer fits. The others mix spellings that
    // come back unchanged, such as 1.5, with spellings that do not, such as 1.50 or 1E+2.
    static const std::vector<std::string> numbers = {"0",
                                                     "-0",
                                                     "1",
                                                     "-1",
                                                     "42",
                                                     "1.5",
                                                     "1.50",
                                                     "-2.25",
                                                     "0.1",
                                                     "0.0001",
                                                     "0.00001",
                                                     "1e2",
                                                     "1E+2",
                                                     "1e-7",
                                                     "6.02e+23",
                                                     "1.5e-7",
                                                     "1e21",
                                                     "123456789012345678",
                                                     "1234567890123456789",
                                                     "18446744073709551615",
                                                     "18446744073709551616",
                                                     "-9223372036854775808",
                                                     "-9223372036854775809",
                                                     "0.30000000000000004",
                                                     "3.0",
                                                     "100000000000000000000",
                                                     "1e400",
                                                     "-0.0",
                                                     "2.5e0",
                                                     "12345678901234567.5"};
    out += numbers[static_cast<std::size_t>(pick(static_cast<int>(numbers.size())))];
  }

  void value(std::string& out, int depth) {
    // From depth 5 on, only kinds 2 to 5 are possible, which are strings, numbers, booleans and
    // null. This ends the recursion: at most five containers are nested, far below the limit of
    // 128. Above that depth objects hold two of the seven kinds, 0 and 6, and so are twice as
    // likely as arrays.
    const int kind = depth >= 5 ? 2 + pick(4) : pick(7);
    switch (kind) {
      case 0:
      case 6: {
        out.push_back('{');
        space(out);
        // Zero to five members, so empty objects occur, with or without a space between the
        // braces.
        const int n = pick(6);
        for (int i = 0; i < n; ++i) {
          if (i > 0) {
            out.push_back(',');
            space(out);
          }
          string(out, true);
          space(out);
          out.push_back(':');
          space(out);
          value(out, depth + 1);
          space(out);
        }
        out.push_back('}');
        return;
      }
      case 1: {
        out.push_back('[');
        space(out);
        const int n = pick(5);
        for (int i = 0; i < n; ++i) {
          if (i > 0) {
            out.push_back(',');
            space(out);
          }
          value(out, depth + 1);
          space(out);
        }
        out.push_back(']');
        return;
      }
      case 2: string(out, false); return;
      case 3: number(out); return;
      case 4: out += pick(2) ? "true" : "false"; return;
      default: out += "null"; return;
    }
  }

  std::mt19937 rng_;
};

}  // namespace

// Thousands of random texts, and each with one byte changed, inserted or removed: whenever the direct
// writer takes a text on it gives the general path's bytes, and the stored form is always the general
// path's (none exactly when the text does not parse).
TEST(StoredForm, SameBytesAsTheGeneralPathOnRandomText) {
  RandomJson random(2024);
  // The changes draw from an engine of their own, so altering how texts are damaged does not alter
  // which texts are generated.
  std::mt19937 rng(5);
  // These counts keep the test from passing without checking anything: a direct writer that
  // declined everything would never reach the comparison. With 20000 texts in two variants total
  // is 40000, so more than 13333 must be taken on.
  int taken = 0, total = 0;
  // Characters that matter to the grammar, plus a control byte and 0xc3, which starts a two byte
  // UTF-8 character and breaks the text when no fitting byte follows.
  const std::string bytes = "{}[],:\"\\ 0-1eE.tfnu\x01\xc3";
  for (int i = 0; i < 20000; ++i) {
    std::string text = random.text();
    // The first round uses the text as generated, the second changes that same string in place. A
    // changed text may still be valid JSON, and a replaced byte may even be the same as before.
    for (int variant = 0; variant < 2; ++variant) {
      if (variant == 1 && !text.empty()) {
        const std::size_t at = rng() % text.size();
        switch (rng() % 3) {
          case 0: text[at] = bytes[rng() % bytes.size()]; break;
          case 1: text.insert(at, 1, bytes[rng() % bytes.size()]); break;
          default: text.erase(at, 1); break;
        }
      }
      const auto general = general_form(text);
      const auto direct = direct_form(text);
      if (direct) {
        ++taken;
        // general may be none here, and then this fails too, so the direct writer is also caught
        // accepting text that does not parse.
        ASSERT_EQ(direct, general) << text;
      }
      ASSERT_EQ(stored(text), general) << text;
      ++total;
    }
  }
  // Most texts are taken on directly (the rest hold repeated keys, escaped keys or huge numbers).
  EXPECT_GT(taken, total / 3);
}
