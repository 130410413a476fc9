/*
 * Checks how parsed JSON is read into typed records, and the exact wording when that fails. A
 * table of fields drives read_record: each entry ties a key to a reader for one member and says
 * whether the key is required. The same table serves a record given as an object, matched by key,
 * and one given as an array, matched by position. Results hold either the record or an error text,
 * so the tests compare whole messages.
 */
#include <gtest/gtest.h>

#include "json/reader.hpp"

using tamri::json::Field;
using tamri::json::Value;

namespace {

// A record shaped like the program's records: two required ids, optional and defaulted fields.
struct Sample {
  std::string id;
  std::string workspace_id;
  std::optional<std::string> parent_id;
  std::string title;
  std::optional<Value> content;
  double position = 0;
  // The value set here is what a record keeps when the key is absent, so "document" is the default
  // that the tests look for.
  std::string page_type = "document";
  std::int64_t content_bytes = 0;
  bool has_collab_doc = false;
};

namespace j = tamri::json;
// The order of the entries is part of the format: the array form fills them from first to last, so
// moving one changes what existing arrays mean. The number of entries also appears in the error
// for an array that is too short.
const std::array<Field<Sample>, 9> SAMPLE_FIELDS{{
    {"id", true, j::string_field<Sample, &Sample::id>},
    {"workspace_id", true, j::string_field<Sample, &Sample::workspace_id>},
    {"parent_id", false, j::opt_string_field<Sample, &Sample::parent_id>},
    {"title", false, j::string_field<Sample, &Sample::title>},
    {"content", false, j::opt_value_field<Sample, &Sample::content>},
    {"position", false, j::f64_field<Sample, &Sample::position>},
    {"page_type", false, j::string_field<Sample, &Sample::page_type>},
    {"content_bytes", false, j::i64_field<Sample, &Sample::content_bytes>},
    {"has_collab_doc", false, j::bool_field<Sample, &Sample::has_collab_doc>},
}};

// The name given here ends up in the messages, as in "expected struct Sample".
j::Read<Sample> read_sample(const Value& v) { return j::read_record(v, "Sample", SAMPLE_FIELDS); }

struct Patch {
  std::optional<std::string> title;
  std::optional<double> position;
  std::optional<bool> clear_parent;
};
// No field is required, so both {} and [] are valid patches that change nothing. The patch readers
// treat null as absent, where string_field would refuse it.
const std::array<Field<Patch>, 3> PATCH_FIELDS{{
    {"title", false, j::patch_string_field<Patch, &Patch::title>},
    {"position", false, j::patch_f64_field<Patch, &Patch::position>},
    {"clear_parent", false, j::patch_bool_field<Patch, &Patch::clear_parent>},
}};

// Gives "ok" on success, so that good and bad inputs fit in one table of expected texts.
std::string error_of(const char* text) {
  auto r = read_sample(Value::parse(text));
  return r ? std::string("ok") : r.error();
}

}  // namespace

TEST(RecordReader, ObjectFormDefaultsAndIgnoredKeys) {
  // Keys are matched exactly: "Title" is not "title", so it is ignored like "extra" and the title
  // stays empty.
  auto r = read_sample(Value::parse(R"({"id":"p1","workspace_id":"w1","Title":"x","extra":[1]})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->id, "p1");
  EXPECT_EQ(r->workspace_id, "w1");
  EXPECT_FALSE(r->parent_id);
  EXPECT_EQ(r->title, "");
  EXPECT_FALSE(r->content);
  EXPECT_EQ(r->position, 0.0);
  EXPECT_EQ(r->page_type, "document");
  EXPECT_FALSE(r->has_collab_doc);

  // A whole number is accepted for a floating point field, so 3 is read as 3.0; the other way
  // round is refused, as the next test shows for 5.0.
  auto full = read_sample(Value::parse(
      R"({"id":"p","workspace_id":"w","parent_id":null,"content":{"a":1},"position":3,"content_bytes":-1,"has_collab_doc":true})"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->position, 3.0);
  EXPECT_EQ(full->content_bytes, -1);
  EXPECT_EQ(*full->content, Value::parse(R"({"a":1})"));
  EXPECT_TRUE(full->has_collab_doc);
}

TEST(RecordReader, FailureMessages) {
  // Values are read before absent keys are looked for: {"id":false} reports the wrong type, not
  // the missing workspace_id. For an i64 field, 9223372036854775808 is still an integer but out of
  // range, while 18446744073709551616 no longer fits 64 bits and is reported as floating point. In
  // the array form the reported length is where a required field was lacking, so ["p1"] gives 1.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"workspace_id":"w1"})", "missing field `id`"},
      {R"({"id":"p1"})", "missing field `workspace_id`"},
      {R"({})", "missing field `id`"},
      {R"({"id":"p1","workspace_id":"w1","title":null})", "invalid type: null, expected a string"},
      {R"({"id":"p1","workspace_id":"w1","position":"3"})", "invalid type: string \"3\", expected f64"},
      {R"({"id":"p1","workspace_id":"w1","content_bytes":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"id":"p1","workspace_id":"w1","content_bytes":5.0})", "invalid type: floating point `5.0`, expected i64"},
      {R"({"id":"p1","workspace_id":"w1","content_bytes":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"p1","workspace_id":"w1","content_bytes":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected i64"},
      {R"({"id":"p1","workspace_id":"w1","has_collab_doc":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"p1","workspace_id":"w1","parent_id":7})", "invalid type: integer `7`, expected a string"},
      {R"({"id":["x"],"workspace_id":"w1"})", "invalid type: sequence, expected a string"},
      {R"({"id":{},"workspace_id":"w1"})", "invalid type: map, expected a string"},
      {R"({"id":false})", "invalid type: boolean `false`, expected a string"},
      // Keys are visited in byte order: "has_collab_doc" fails before "title".
      {R"({"title":1,"has_collab_doc":"no","id":"p","workspace_id":"w"})",
       "invalid type: string \"no\", expected a boolean"},
      {R"("p1")", "invalid type: string \"p1\", expected struct Sample"},
      {R"(5)", "invalid type: integer `5`, expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
      {R"(["p1"])", "invalid length 1, expected struct Sample with 9 elements"},
      {R"([])", "invalid length 0, expected struct Sample with 9 elements"},
      {R"(["p","w",null,"t",null,1,"document",0,false,"extra"])",
       "invalid length 10, expected fewer elements in array"},
      {R"(["p","w",null,"t",null,"x"])", "invalid type: string \"x\", expected f64"},
      {R"({"id":"a\"b\\c\n\u0001é","workspace_id":1})", "invalid type: integer `1`, expected a string"},
      {R"({"id":1,"workspace_id":"a\"b\\c\n\u0001\té"})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"p","workspace_id":"w","title":"q\"\\\n\u0001\u0000é"})", "ok"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(error_of(input), message) << input;
  EXPECT_EQ(
      read_sample(Value::parse(R"({"id":"p","workspace_id":"w","position":"a\"b\\\n\t\u0001\u0000\u0085é"})")).error(),
      "invalid type: string \"a\\\"b\\\\\\n\\t\\u{1}\\0\\u{85}\xc3\xa9\", expected f64");
}

TEST(RecordReader, ArrayFormFillsInOrder) {
  // Two elements are enough, because the fields after the two required ones fall back to their
  // defaults.
  auto r = read_sample(Value::parse(R"(["p1","w1"])"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->id, "p1");
  EXPECT_EQ(r->page_type, "document");
  auto full = read_sample(Value::parse(R"(["p","w","parent","t",[1],2.5,"database",10,true])"));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->parent_id, "parent");
  EXPECT_EQ(*full->content, Value::parse("[1]"));
  EXPECT_EQ(full->position, 2.5);
  EXPECT_EQ(full->content_bytes, 10);
}

TEST(PatchReader, NullIsAbsentAndShapesAreChecked) {
  auto read_patch = [](const char* text) { return j::read_record(Value::parse(text), "Patch", PATCH_FIELDS); };
  auto p = read_patch(R"({"title":null,"clear_parent":false,"other":1})");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->title);
  EXPECT_FALSE(p->position);
  // Compared with the optional itself: an empty one would not equal false, so this tells a given
  // false from an absent value.
  EXPECT_EQ(p->clear_parent, false);
  EXPECT_TRUE(read_patch("{}"));
  EXPECT_TRUE(read_patch("[]"));
  EXPECT_EQ(read_patch(R"({"position":"x"})").error(), "invalid type: string \"x\", expected f64");
  // Four elements for three fields: too long an array is refused even when each element is null.
  EXPECT_EQ(read_patch(R"([null,null,null,null])").error(), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(read_patch("\"x\"").error(), "invalid type: string \"x\", expected struct Patch");
}

TEST(ListReader, SequencesOnly) {
  auto read = [](const char* text) { return j::read_list<Sample>(Value::parse(text), read_sample); };
  EXPECT_EQ(read("[]")->size(), 0u);
  // Each element goes through read_sample on its own, so object and array forms can be mixed in
  // one list.
  EXPECT_EQ(read(R"([{"id":"a","workspace_id":"w"},["b","w"]])")->size(), 2u);
  EXPECT_EQ(read("null").error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(read(R"({"id":"a"})").error(), "invalid type: map, expected a sequence");
  // One bad element fails the whole list, and its message is passed on without saying which
  // element it was.
  EXPECT_EQ(read(R"([{"id":"a","workspace_id":"w"},{"id":"b"}])").error(), "missing field `workspace_id`");
}

TEST(ValueReaders, IntegerRange) {
  EXPECT_EQ(*j::read_i64(Value::parse("-9223372036854775808")), INT64_MIN);
  EXPECT_EQ(*j::read_i64(Value::parse("9223372036854775807")), INT64_MAX);
  // One below the smallest i64 is already a double after parsing, so the message shows it rounded
  // and calls it floating point.
  EXPECT_EQ(j::read_i64(Value::parse("-9223372036854775809")).error(),
            "invalid type: floating point `-9.223372036854776e18`, expected i64");
  EXPECT_EQ(j::read_i64(Value::parse("\"5\"")).error(), "invalid type: string \"5\", expected i64");
  // The largest unsigned 64 bit integer has no exact double and rounds to 2^64. The literal on the
  // right rounds the same way, so the two are equal.
  EXPECT_EQ(*j::read_f64(Value::parse("18446744073709551615")), 18446744073709551615.0);
}
