// Page, workspace, user and favorite records: reading arguments (object and array forms, with the
// JSON reader's messages), writing answers, and the stored form of page content.
#include <gtest/gtest.h>

#include <random>

#include "page_cache/favorites.hpp"
#include "page_cache/page_records.hpp"
#include "page_cache/workspaces.hpp"
#include "json/compact.hpp"

using namespace tamri;
using namespace tamri::page_cache;

namespace {

// Pins down how records are read and written by comparing whole strings, so a changed default,
// field order or message fails a case. Input text goes through parse_or_die, then a reader, then a
// writer, and round_trip folds success and failure into one string that a table of cases can list.
// The content tests look at the text a page keeps, and compare content_answer_text with an
// expectation computed by parsing and writing rather than spelled out. The tests share no state,
// and the random documents come from a fixed seed, so a failure repeats.
json::Value parse_or_die(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  // EXPECT_TRUE records a failure without leaving the function, so a text that does not parse
  // still needs a value to hand on.
  return v.value_or(json::Value());
}

// The record read and written back, or "ERR: " and the reader's message.
template <class Read, class Write>
std::string round_trip(const std::string& input, Read&& read, Write&& write) {
  auto r = read(parse_or_die(input));
  // The prefix keeps a message from being mistaken for written output, which lets one expected
  // string stand for either outcome.
  if (!r) return "ERR: " + r.error();
  std::string out;
  write(out, *r);
  return out;
}

}  // namespace

TEST(PageRecordReading, ObjectAndArrayFormsDefaultsAndMessages) {
  // The full answer when only the two required fields are given. Optional fields come out as null,
  // text fields as empty strings, and the page type, width and font have defaults of their own.
  const std::string minimal =
      R"({"id":"p1","workspace_id":"w1","parent_id":null,"title":"","icon":"","cover_image":"","content":null,)"
      R"("position":0.0,"page_type":"document","page_width":"lg","page_font":"default","created_by":"",)"
      R"("created_at":"","updated_at":"","locked_by":null,"locked_at":null,"locked_by_name":null,"has_collab_doc":false})";
  // Eighteen well-typed elements in field order plus a surplus 1, so the length is the one thing
  // wrong with it.
  const std::string nineteen = R"(["p1","w1",null,"","","",null,0,"d","lg","default","","","",null,null,null,false,1])";
  // Unknown keys are ignored, and an array may stop early once id and workspace_id are there. A
  // null title is an error although a missing one gets the default, so absent and null are
  // different things for this record.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"id":"p1","workspace_id":"w1"})", minimal},
      {R"(["p1","w1"])", minimal},
      {R"({"id":"p1","workspace_id":"w1","content_bytes":5,"extra":[1]})", minimal},
      {R"({"workspace_id":"w1"})", "ERR: missing field `id`"},
      {R"({"id":"p1"})", "ERR: missing field `workspace_id`"},
      {R"({})", "ERR: missing field `id`"},
      {R"({"id":"p1","workspace_id":"w1","title":null})", "ERR: invalid type: null, expected a string"},
      {R"({"id":"p1","workspace_id":"w1","position":"3"})", R"(ERR: invalid type: string "3", expected f64)"},
      {R"({"id":"p1","workspace_id":"w1","has_collab_doc":1})", "ERR: invalid type: integer `1`, expected a boolean"},
      // Keys are visited in byte order: has_collab_doc fails before title.
      {R"({"title":5,"id":"p1","workspace_id":"w1","has_collab_doc":1})",
       "ERR: invalid type: integer `1`, expected a boolean"},
      {R"(["p1"])", "ERR: invalid length 1, expected struct PageRecord with 18 elements"},
      {nineteen, "ERR: invalid length 19, expected fewer elements in array"},
      {R"("p1")", R"(ERR: invalid type: string "p1", expected struct PageRecord)"},
      {R"(5)", "ERR: invalid type: integer `5`, expected struct PageRecord"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(round_trip(input, read_page_record, [](std::string& o, const PageRecord& p) { write_page_record(o, p); }),
              expected)
        << input;
  }
  // The integer 3 must come back as 3.0 because position is a floating-point field, and the keys
  // of content must come back sorted.
  auto three = read_page_record(
      parse_or_die(R"({"id":"p1","workspace_id":"w1","position":3,"content":{"b":1,"a":2}})"));
  // Stops the test here on a failed read, since the next lines dereference the result.
  ASSERT_TRUE(three);
  std::string out;
  write_page_record(out, *three);
  EXPECT_NE(out.find(R"("content":{"a":2,"b":1},"position":3.0,)"), std::string::npos) << out;
}

TEST(PageSummaryReading, ContentBytesMustBeAnI64) {
  const auto write = [](std::string& o, const PageSummaryRecord& s) { write_page_summary_record(o, s); };
  // A fraction is refused as a wrong type, not rounded to 1 or 2.
  EXPECT_EQ(round_trip(R"({"id":"p","workspace_id":"w","content_bytes":1.5})", read_page_summary_record, write),
            "ERR: invalid type: floating point `1.5`, expected i64");
  // This is 2 to the power 63, one more than the largest i64. It is an integer, so the message
  // speaks of an invalid value where 1.5 gave an invalid type.
  EXPECT_EQ(round_trip(R"({"id":"p","workspace_id":"w","content_bytes":9223372036854775808})", read_page_summary_record,
                       write),
            "ERR: invalid value: integer `9223372036854775808`, expected i64");
  // Negative sizes are accepted, as the reader checks the type and not the sign. The content key
  // counts as unknown in a summary and is dropped from the answer.
  EXPECT_EQ(round_trip(R"({"id":"p","workspace_id":"w","content_bytes":-1,"content":{"a":1}})",
                       read_page_summary_record, write),
            R"({"id":"p","workspace_id":"w","parent_id":null,"title":"","icon":"","cover_image":"","position":0.0,)"
            R"("page_type":"document","page_width":"lg","page_font":"default","created_by":"","created_at":"",)"
            R"("updated_at":"","locked_by":null,"locked_at":null,"locked_by_name":null,"content_bytes":-1,)"
            R"("has_collab_doc":false})");
  // One element gives id but not workspace_id. The count is 18, as for a full page, because
  // content_bytes is added and content is left out.
  EXPECT_EQ(round_trip(R"(["p"])", read_page_summary_record, write),
            "ERR: invalid length 1, expected struct PageSummaryRecord with 18 elements");
}

TEST(PagePatchReading, NullIsAbsentAndPresentFieldsAreWrittenInKeyOrder) {
  // Goes through a JSON value instead of a field-by-field writer, which is why the output is in
  // key order rather than in the order of the array form.
  const auto write = [](std::string& o, const PagePatch& p) { o = json::to_text(page_patch_to_value(p)); };
  // No field of a patch is required, so both {} and [] are valid and give an empty patch. The
  // array form has eight places, from title to clear_parent, and nine nulls are therefore refused
  // even though null by itself means absent. A clear_parent of false is a present value and is
  // written.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"title":null,"content":null,"clear_parent":false})", R"({"clear_parent":false})"},
      {R"({})", "{}"},
      {R"([])", "{}"},
      {R"({"title":"A","position":1})", R"({"position":1.0,"title":"A"})"},
      {R"(["T","I","C",{"z":1,"a":0},2.5,"md","p",true])",
       R"({"clear_parent":true,"content":{"a":0,"z":1},"cover_image":"C","icon":"I","page_width":"md","parent_id":"p","position":2.5,"title":"T"})"},
      {R"({"position":"x"})", R"(ERR: invalid type: string "x", expected f64)"},
      {R"({"clear_parent":"yes"})", R"(ERR: invalid type: string "yes", expected a boolean)"},
      {R"({"icon":7})", "ERR: invalid type: integer `7`, expected a string"},
      {R"([null,null,null,null,null,null,null,null,null])", "ERR: invalid length 9, expected fewer elements in array"},
      {R"("x")", R"(ERR: invalid type: string "x", expected struct PagePatch)"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(round_trip(input, read_page_patch, write), expected) << input;
}

TEST(OtherRecords, WorkspaceUserAndFavoriteReadAndWrite) {
  const auto ws = [](std::string& o, const WorkspaceRecord& w) { write_workspace_record(o, w); };
  const auto user = [](std::string& o, const UserRecord& u) { write_user_record(o, u); };
  const auto fav = [](std::string& o, const FavoriteRecord& f) { write_favorite_record(o, f); };
  // Only id has to be given for a workspace; the other fields fall back to empty strings and the
  // unknown x is ignored.
  EXPECT_EQ(round_trip(R"({"id":"w","x":1})", read_workspace_record, ws),
            R"({"id":"w","name":"","slug":"","owner_id":"","role":"","created_at":"","updated_at":""})");
  EXPECT_EQ(round_trip(R"([])", read_workspace_record, ws),
            "ERR: invalid length 0, expected struct WorkspaceRecord with 7 elements");
  EXPECT_EQ(round_trip(R"(["a","b","c","d","e","f","g","h"])", read_workspace_record, ws),
            "ERR: invalid length 8, expected fewer elements in array");
  EXPECT_EQ(round_trip(R"({"id":"w","name":null})", read_workspace_record, ws),
            "ERR: invalid type: null, expected a string");
  EXPECT_EQ(round_trip(R"({"id":"u","is_admin":1})", read_user_record, user),
            "ERR: invalid type: integer `1`, expected a boolean");
  // Four of six elements are enough here: the missing trailing dates take their defaults.
  EXPECT_EQ(round_trip(R"(["u","e","n",true])", read_user_record, user),
            R"({"id":"u","email":"e","name":"n","is_admin":true,"created_at":"","updated_at":""})");
  EXPECT_EQ(round_trip(R"([])", read_user_record, user),
            "ERR: invalid length 0, expected struct UserRecord with 6 elements");
  EXPECT_EQ(
      round_trip(R"({"id":"f","page_id":"p","position":2})", read_favorite_record, fav),
      R"({"id":"f","user_id":"","page_id":"p","position":2.0,"page_title":"","page_icon":"","page_type":"document","page_workspace_id":"","created_at":""})");
  EXPECT_EQ(round_trip(R"({"id":"f"})", read_favorite_record, fav), "ERR: missing field `page_id`");
  // The array form fills fields by place, and the required page_id is third, so two elements are
  // too few. In the object form above user_id may be left out, since keys are matched by name.
  EXPECT_EQ(round_trip(R"(["f","u"])", read_favorite_record, fav),
            "ERR: invalid length 2, expected struct FavoriteRecord with 9 elements");
  EXPECT_EQ(round_trip(R"({"id":"f","page_id":"p","position":"1"})", read_favorite_record, fav),
            R"(ERR: invalid type: string "1", expected f64)");
}

TEST(StoredContent, CompactTextWithSortedKeysCountedInBytes) {
  // Splices the content into a minimal record and reads it, so the text tested is what the reader
  // itself produced. The text is copied into a string because the page ends with this call.
  const auto stored = [](const std::string& content) {
    auto page = read_page_record(parse_or_die(R"({"id":"p","workspace_id":"w","content":)" + content + "}"));
    return std::string(page->content->text());
  };
  EXPECT_EQ(stored(R"({"b":1,"a":[true,null]})"), R"({"a":[true,null],"b":1})");
  // The spaces-free text {"a":[true,null],"b":1} has 23 characters, all ASCII, so 23 bytes.
  EXPECT_EQ(stored(R"({"b":1,"a":[true,null]})").size(), 23u);
  // The letter takes two bytes in UTF-8 and the quotes one each, which makes 4; counting
  // characters would give 3.
  EXPECT_EQ(stored("\"\xc3\xa9\"").size(), 4u);
  EXPECT_EQ(stored(R"({"type":"doc","content":[]})"), R"({"content":[],"type":"doc"})");
}

// Answers carry stored text unchanged only when parsing and writing it again would give the same
// bytes; every other text takes that round trip. Either way the answer is the round trip's.
TEST(StoredContent, AnswerTextEqualsTheParseAndWriteRoundTrip) {
  // Each group aims at one way a text can differ from its rewritten form: broken or empty input,
  // number spelling, key order and duplicates, spaces, escapes, ill-formed UTF-8, and nesting of
  // 129 against 128 levels.
  std::vector<std::string> texts = {
      "",
      " ",
      "{oops",
      "[1,2]",
      "{}",
      "[]",
      "null",
      "true",
      "0",
      "-0",
      "01",
      "1.0",
      "1",
      "-5",
      "2.5",
      "1e21",
      "1E5",
      "1.5e-7",
      "0.001",
      "1e999",
      "-0.0",
      "123456789012345678",
      "1234567890123456789",
      "12345678901234567890123",
      R"({"a":1,"b":2})",
      R"({"b":1,"a":2})",
      R"({"a":1,"a":2})",
      R"({ "a":1})",
      R"({"a":1} )",
      R"(["\u00e9"])",
      "[\"\xc3\xa9\"]",
      "[\"\xc3\"]",
      "[\"\xed\xa0\x80\"]",
      R"(["\/"])",
      R"(["\n\t\"\\"])",
      R"(["\u000a"])",
      R"(["\u001f"])",
      R"(["\u001F"])",
      "[\"\x7f\"]",
      "[\"a\x01\"]",
      R"({"\u0041":1,"B":2})",
      R"({"é":1,"z":2})",
      R"({"z":1,"é":2})",
      R"({"a":{"d":[{"c":1,"b":2}]}})",
      R"({"content":[{"type":"paragraph","content":[{"type":"text","text":"Hi"}]}],"type":"doc"})",
      std::string(129, '[') + std::string(129, ']'),
      std::string(128, '[') + std::string(128, ']'),
  };
  // Random documents written canonically, and mangled copies of them.
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    json::Value v = json::Value::object();
    for (int k = 0; k < 5; ++k) {
      // Keys are drawn from 50 names, so a repeat overwrites and an object may hold fewer than
      // five members. Numbers are eighths, such as 999 / 8 = 124.875, which binary floating point
      // holds exactly; the strings have zero to four letters.
      v["k" + std::to_string(rng() % 50)] = k % 3 == 0 ? json::Value(static_cast<double>(rng() % 1000) / 8)
                                                       : json::Value(std::string(rng() % 5, 'a' + k));
    }
    std::string t = json::to_text(v);
    texts.push_back(t);
    std::string mangled = t;
    // Overwrites one byte with one of ten characters that mostly carry meaning in JSON. The text
    // is never empty, since it has at least its braces, so the modulus is not zero. The result may
    // still parse, or even be unchanged; both are fair cases.
    mangled[rng() % mangled.size()] = "{}[]\",:1 \\"[rng() % 10];
    texts.push_back(mangled);
  }
  for (const auto& t : texts) {
    // The expectation always takes the slow way, so a shortcut that lets through a text needing a
    // rewrite shows up as a difference.
    const std::string expected = json::to_text(json::parse_json_or_empty_object(t));
    EXPECT_EQ(content_answer_text(t), expected) << t;
  }
  // Compact text this program wrote is recognised as such (the fast path is taken).
  for (const char* t : {R"({"a":[true,null],"b":1})", "1.5e-7", R"(["\n","\u0001"])", "[\"\xc3\xa9\"]"}) {
    // The comparison above would also hold if no text ever took the shortcut, so the recogniser is
    // asked directly.
    EXPECT_TRUE(json::is_compact_canonical(t)) << t;
  }
}
