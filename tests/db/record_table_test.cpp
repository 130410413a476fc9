// Record descriptions: one table of fields gives the column list, the row mapper, the answer writer
// and the argument readers' field table, over rows of a real SQLite connection.
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/record_fields.hpp"
#include "db/record_table.hpp"

namespace tamri::db {
namespace {

// A record with a member of every kind a description knows.
struct Sample {
  std::string id;
  std::optional<std::string> note;
  double weight = 0;
  std::int64_t count = 0;
  bool done = false;
  json::Value config = json::Value::object();
  json::CompactText body;
  std::optional<json::CompactText> extra;
};

inline constexpr auto SAMPLE_TABLE = record_table<Sample>(
    column<&Sample::id, REQUIRED>("id"), column<&Sample::note>("note"), column<&Sample::weight>("weight"),
    column<&Sample::count>("count"), column<&Sample::done>("done"), column<&Sample::config>("config"),
    column<&Sample::body, UNCHECKED>("body"), column<&Sample::extra, OWN_MAPPER>("extra"));

TEST(RecordTable, ColumnListJoinsTheNamesInDeclaredOrder) {
  EXPECT_EQ(column_list<SAMPLE_TABLE>, "id, note, weight, count, done, config, body, extra");
  static_assert(SAMPLE_TABLE.size == 8);
  static_assert(SAMPLE_TABLE.names()[6] == "body");
}

TEST(RecordTable, WritesEveryFieldInDeclaredOrderWithItsKind) {
  Sample s;
  s.id = "a\"1";
  s.weight = 2;
  s.count = -7;
  s.done = true;
  s.config = json::Value::parse(R"({"z":1,"a":[true,null]})");
  s.body = json::CompactText::written(R"({"k":"ä"})");
  std::string out;
  SAMPLE_TABLE.write(out, s);
  EXPECT_EQ(out, R"({"id":"a\"1","note":null,"weight":2.0,"count":-7,"done":true,"config":{"a":[true,null],"z":1},)"
                 R"("body":{"k":"ä"},"extra":null})");

  s.note = "n";
  s.extra = json::CompactText::written("[1]");
  out.clear();
  json::ObjectWriter w(out);
  w.str("first", "x");
  SAMPLE_TABLE.write_fields(w, s);
  w.close();
  EXPECT_EQ(out, R"({"first":"x","id":"a\"1","note":"n","weight":2.0,"count":-7,"done":true,)"
                 R"("config":{"a":[true,null],"z":1},"body":{"k":"ä"},"extra":[1]})");
}

Result<Sample> map_row(const Row& row) {
  Sample s;
  s.extra = json::CompactText::written("\"kept\"");
  if (auto done = SAMPLE_TABLE.read_row(row, s); !done) return std::unexpected(done.error());
  return s;
}

TEST(RecordTable, ReadsARowColumnByColumnLeavingItsOwnColumnsToTheCaller) {
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn) << conn.error().message;
  auto s = conn->query_row("SELECT 'id1', NULL, 3, 4, 1, '{\"b\": 2, \"a\": 1}', '{\"y\": [1, 2], \"x\": \"é\"}', 'x'",
                           {}, map_row);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->id, "id1");
  EXPECT_EQ(s->note, std::nullopt);
  EXPECT_EQ(s->weight, 3.0);  // an INTEGER column read as a double
  EXPECT_EQ(s->count, 4);
  EXPECT_TRUE(s->done);
  EXPECT_EQ(json::to_text(s->config), R"({"a":1,"b":2})");
  EXPECT_EQ(s->body.text(), R"({"x":"é","y":[1,2]})");  // put in stored form
  ASSERT_TRUE(s->extra);
  EXPECT_EQ(s->extra->text(), "\"kept\"");  // OWN_MAPPER: left as the caller set it

  // Stored JSON text that does not parse reads back as {}.
  auto broken = conn->query_row("SELECT 'id2', 'n', 0.5, 0, 0, 'not json', '', NULL", {}, map_row);
  ASSERT_TRUE(broken) << broken.error().message;
  EXPECT_EQ(broken->note, "n");
  EXPECT_EQ(json::to_text(broken->config), "{}");
  EXPECT_EQ(broken->body.text(), "{}");
}

TEST(RecordTable, TheFirstFailingColumnIsTheMappingsError) {
  auto conn = Connection::open(":memory:");
  ASSERT_TRUE(conn) << conn.error().message;
  // Each case breaks one column (a later column is broken too where there is one): the error is that of
  // the first broken column, the same as the column's own read gives.
  struct Case {
    const char* sql;
    int first_bad;
  };
  const Case cases[] = {
      {"SELECT NULL, NULL, 'heavy', 0, 0, '{}', '{}', NULL", 0},
      {"SELECT 'i', NULL, 'heavy', 'many', 0, '{}', '{}', NULL", 2},
      {"SELECT 'i', NULL, 1.5, 'many', 0, '{}', '{}', NULL", 3},
      {"SELECT 'i', NULL, 1.5, 2, 'yes', NULL, '{}', NULL", 4},
      {"SELECT 'i', NULL, 1.5, 2, 1, NULL, '{}', NULL", 5},
      {"SELECT 'i', NULL, 1.5, 2, 1, '{}', x'00ff', NULL", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto mapped = conn->query_row(c.sql, {}, map_row);
    ASSERT_FALSE(mapped);
    // The broken column's own error, read alone.
    auto expected = conn->query_row(c.sql, {}, [&](const Row& row) -> Result<std::string> {
      auto message = [](const auto& read) { return read ? std::string() : read.error().message; };
      switch (c.first_bad) {
        case 0: return message(row.text(0));
        case 2: return message(row.f64(2));
        case 3: return message(row.i64(3));
        case 4: return message(row.boolean(4));
        case 5: return message(row.text(5));
        default: return message(row.text(6));
      }
    });
    ASSERT_TRUE(expected) << expected.error().message;
    ASSERT_FALSE(expected->empty());
    EXPECT_EQ(mapped.error().message, *expected);
  }
}

TEST(RecordTable, GivesTheArgumentReadersTheirFieldTable) {
  constexpr auto fields = json_fields(SAMPLE_TABLE);
  static_assert(fields.size() == SAMPLE_TABLE.size);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i].name, SAMPLE_TABLE.names()[i]);
    EXPECT_EQ(fields[i].required, i == 0) << fields[i].name;
    EXPECT_NE(fields[i].fast, nullptr) << fields[i].name;
  }

  // The checked reader: the required id, values of each kind, keys in any order.
  auto read = json::read_record(json::Value::parse(R"({"weight":1,"body":{"b":1,"a":2},"id":"x","done":true})"),
                                "Sample", fields);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->id, "x");
  EXPECT_TRUE(read->done);
  EXPECT_EQ(read->body.text(), R"({"a":2,"b":1})");
  auto missing = json::read_record(json::Value::parse(R"({"weight":1})"), "Sample", fields);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `id`");
  auto wrong = json::read_record(json::Value::parse(R"({"id":"x","count":"3"})"), "Sample", fields);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), R"(invalid type: string "3", expected i64)");

  // The reader in place keeps the UNCHECKED field's text as it came, to be checked where it is stored.
  std::string text = R"({"id":"y","body":{"b":1,"a":[2]},"count":5})";
  text.append(json::TEXT_PADDING, ' ');
  Sample fast;
  const std::string_view json_text(text.data(), text.size() - json::TEXT_PADDING);
  const bool read_fast = json::read_in_place(
      json_text, 128, [&](json::FastValue& root) { return json::fast_record(root, fields, fast); });
  ASSERT_TRUE(read_fast);
  EXPECT_EQ(fast.id, "y");
  EXPECT_EQ(fast.count, 5);
  EXPECT_TRUE(fast.body.is_unchecked());
  std::string scratch;
  auto stored = fast.body.stored(scratch);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, R"({"a":[2],"b":1})");
}

}  // namespace
}  // namespace tamri::db
