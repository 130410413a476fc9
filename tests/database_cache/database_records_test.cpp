// Database records: reading from arguments (object and array forms, the reader's messages), writing in
// declared order, and mapping result rows with the stored-JSON fallback.
#include <gtest/gtest.h>

#include "database_cache/records.hpp"
#include "db/connection.hpp"

using namespace tamri::database_cache;
using tamri::json::Value;

namespace {

// "ok:" and the written record, or the reader's message.
template <class Read>
std::string read_and_write(Read read, const char* text) {
  // The text is parsed first, so the reader under test gets a JSON value and the messages in the
  // tables are the reader's own, not the parser's.
  auto r = read(Value::parse(text));
  if (!r) return r.error();
  return "ok:" + record_text(*r);
}

}  // namespace

TEST(DatabaseRecords, ReadingAndWritingCases) {
  // One table serves all four record types because each case carries the function that reads and
  // writes its type.
  struct Case {
    // A plain function pointer is enough: the lambdas below capture nothing and therefore convert
    // to it.
    std::string (*run)(const char*);
    const char* input;
    const char* expected;
  };
  auto row = [](const char* t) { return read_and_write(read_row_record, t); };
  auto prop = [](const char* t) { return read_and_write(read_property_record, t); };
  auto view = [](const char* t) { return read_and_write(read_view_record, t); };
  auto database = [](const char* t) { return read_and_write(read_database_record, t); };
  // An array gives the fields in declared order and may stop early once the required ones are
  // there: ["r1","d1"] is filled up with defaults, ["r1"] is too short and eight elements are too
  // many. A null is not the same as a missing field: cells keeps it, while position and the text
  // fields refuse it. Unknown keys are skipped. Wrong types are reported before missing fields, so
  // {"id":5,"created_by":7} never gets to complain about database_id. Nested properties and views
  // follow the same rules, in both forms.
  const Case cases[] = {
      {row, R"({"id":"r1","database_id":"d1"})",
       R"(ok:{"id":"r1","database_id":"d1","cells":{},"position":0.0,"created_by":"","created_at":"","updated_at":""})"},
      {row, R"(["r1","d1"])",
       R"(ok:{"id":"r1","database_id":"d1","cells":{},"position":0.0,"created_by":"","created_at":"","updated_at":""})"},
      {row, R"(["r1"])", "invalid length 1, expected struct RowRecord with 7 elements"},
      {row, R"(["r1","d1",{},1,"u","c","u",8])", "invalid length 8, expected fewer elements in array"},
      {row, R"({})", "missing field `id`"},
      {row, R"({"id":"r1"})", "missing field `database_id`"},
      {row, R"({"id":"r1","database_id":"d1","position":3,"cells":null,"dirty":1,"server_updated_at":"x"})",
       R"(ok:{"id":"r1","database_id":"d1","cells":null,"position":3.0,"created_by":"","created_at":"","updated_at":""})"},
      {row, R"({"id":"r1","database_id":"d1","position":null})", "invalid type: null, expected f64"},
      {row, R"({"id":"r1","database_id":"d1","position":"3"})", R"(invalid type: string "3", expected f64)"},
      {row, R"({"id":5,"database_id":"d1"})", "invalid type: integer `5`, expected a string"},
      {row, R"({"id":"r1","database_id":"d1","created_by":null})", "invalid type: null, expected a string"},
      // Keys are visited in byte order: created_by comes before id.
      {row, R"({"id":5,"created_by":7})", "invalid type: integer `7`, expected a string"},
      {row, R"("r1")", R"(invalid type: string "r1", expected struct RowRecord)"},
      {row, R"({"id":"r\"1","database_id":"d1","cells":{"b":[1.5,true],"a":"é\n"},"position":0.5})",
       R"(ok:{"id":"r\"1","database_id":"d1","cells":{"a":"é\n","b":[1.5,true]},"position":0.5,"created_by":"","created_at":"","updated_at":""})"},
      {prop, R"({"id":"p","database_id":"d","config":{"b":1,"a":2},"position":1000})",
       R"(ok:{"id":"p","database_id":"d","name":"","type":"","config":{"a":2,"b":1},"position":1000.0,"created_at":""})"},
      {prop, R"(["p"])", "invalid length 1, expected struct PropertyRecord with 7 elements"},
      {prop, R"(null)", "invalid type: null, expected struct PropertyRecord"},
      {view, R"(["v","d","n","table",[1],2.5,"u","c","m"])",
       R"(ok:{"id":"v","database_id":"d","name":"n","type":"table","config":[1],"position":2.5,"created_by":"u","created_at":"c","updated_at":"m"})"},
      {view, R"(["v"])", "invalid length 1, expected struct ViewRecord with 9 elements"},
      {database, R"({"id":"d","workspace_id":"w"})",
       R"(ok:{"id":"d","workspace_id":"w","page_id":"","title":"","created_by":"","created_at":"","updated_at":"","properties":[],"views":[]})"},
      {database, R"({"id":"d","workspace_id":"w","properties":null})", "invalid type: null, expected a sequence"},
      {database, R"({"id":"d","workspace_id":"w","properties":[{"id":"p"}]})", "missing field `database_id`"},
      {database, R"(["d"])", "invalid length 1, expected struct DatabaseRecord with 9 elements"},
      {database, R"(["d","w","p","t","u","c","m",[["p1","x"]],[["v1","x","n"]]])",
       R"(ok:{"id":"d","workspace_id":"w","page_id":"p","title":"t","created_by":"u","created_at":"c","updated_at":"m","properties":[{"id":"p1","database_id":"x","name":"","type":"","config":{},"position":0.0,"created_at":""}],"views":[{"id":"v1","database_id":"x","name":"n","type":"","config":{},"position":0.0,"created_by":"","created_at":"","updated_at":""}]})"},
      {database, R"(true)", "invalid type: boolean `true`, expected struct DatabaseRecord"},
  };
  // The input is printed on failure, since the cases have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(c.run(c.input), c.expected) << c.input;
}

TEST(DatabaseRecords, Patches) {
  auto prop = [](const char* text) { return read_property_patch(Value::parse(text)); };
  auto p = prop(R"({"config":null})");
  ASSERT_TRUE(p);
  // A null config counts as not given, unlike in a full record, where null is kept as the value. A
  // patch therefore cannot set config to null.
  EXPECT_FALSE(p->name || p->type || p->config);
  p = prop(R"({"name":"Status","other":1})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "Status");
  EXPECT_FALSE(p->type || p->config);
  EXPECT_EQ(prop(R"({"name":5})").error(), "invalid type: integer `5`, expected a string");
  // No patch field is required, so an array may stop after the first element, where a record would
  // report an invalid length.
  p = prop(R"(["Status"])");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "Status");
  // In the array form, null holds the place of a field that stays unchanged, so config can be
  // given without name and type.
  p = prop(R"([null,null,{"x":1}])");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->name || p->type);
  EXPECT_EQ(*p->config, Value::parse(R"({"x":1})"));
  // Three fields are accepted, and a fourth element is refused even though it is null.
  EXPECT_EQ(prop(R"([null,null,null,null])").error(), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(prop(R"("x")").error(), R"(invalid type: string "x", expected struct PropertyPatch)");

  // A view patch has no type field, so the key is skipped like any unknown one and the patch comes
  // out empty.
  auto v = read_view_patch(Value::parse(R"({"type":"board"})"));
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->name || v->config);
  v = read_view_patch(Value::parse(R"(["n",false])"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->name, "n");
  // The optional holds a JSON false, so code must ask whether config is present and not whether
  // its value is true.
  EXPECT_EQ(*v->config, Value(false));
  // With only name and config, the limit here is two elements, one less than for a property patch.
  EXPECT_EQ(read_view_patch(Value::parse(R"(["n",1,2])")).error(),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(read_view_patch(Value::parse("3")).error(), "invalid type: integer `3`, expected struct ViewPatch");
}

TEST(DatabaseRecords, RowMappersReadStoredJsonLeniently) {
  // The database stays empty: the queries select literals, so the mappers see exactly the column
  // types and texts written in each case.
  auto conn = tamri::db::Connection::open(":memory:");
  ASSERT_TRUE(conn);
  struct Case {
    const char* stored_sql;
    const char* cells;
  };
  // Only text that does not parse falls back to an empty object. Valid JSON of another kind, such
  // as an array or null, is kept as it is, and object keys come out sorted.
  const Case cases[] = {
      {"''", "{}"},
      {"'{'", "{}"},
      {"'{oops'", "{}"},
      {"'[1,2]'", "[1,2]"},
      {"'  {}  '", "{}"},
      {"'null'", "null"},
      {"'{\"b\":1,\"a\":2}'", "{\"a\":2,\"b\":1}"},
  };
  for (const auto& c : cases) {
    // The mapper reads by position, so the literals must stand in the order id, database_id,
    // cells, position, created_by, created_at, updated_at.
    const std::string sql = std::string("SELECT 'r1', 'd1', ") + c.stored_sql + ", 5, 'u', 'c', 'm'";
    auto r = conn->query_row(sql, {}, row_record_from_row);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->cells.text(), c.cells) << c.stored_sql;
    // The literal 5 is an SQL integer, so the mapper has to accept integers for a floating-point
    // field.
    EXPECT_EQ(r->position, 5.0);
  }
  // The empty text in the fifth column is the config, which gets the same fallback as the cells of
  // a row.
  auto p = conn->query_row("SELECT 'p', 'd', 'n', 't', '', 0.5, 'c'", {}, property_record_from_row);
  ASSERT_TRUE(p);
  EXPECT_EQ(record_text(*p),
            R"({"id":"p","database_id":"d","name":"n","type":"t","config":{},"position":0.5,"created_at":"c"})");

  // Column errors: the first failing column in order ends the mapping.
  auto bad = conn->query_row("SELECT 'r1', NULL AS database_id, '{}', 'x' AS position, 'u', 'c', 'm'", {},
                             row_record_from_row);
  ASSERT_FALSE(bad);
  // Columns count from zero and the name is the alias from the query. The text in position is
  // wrong too, but column 1 is read first and ends the mapping.
  EXPECT_EQ(bad.error().message, "Invalid column type Null at index: 1, name: database_id");
  // With column 1 repaired, the same query gets as far as position. Text is not converted to a
  // number there.
  bad = conn->query_row("SELECT 'r1', 'd', '{}', 'x' AS position, 'u', 'c', 'm'", {}, row_record_from_row);
  EXPECT_EQ(bad.error().message, "Invalid column type Text at index: 3, name: position");
  // The integer position passes, so the only fault is the last of the nine columns, index 8. Text
  // fields do not accept integers either.
  auto bad_view = conn->query_row("SELECT 'v', 'd', 'n', 't', '{}', 1, 'u', 'c', 7 AS updated_at", {},
                                  view_record_from_row);
  ASSERT_FALSE(bad_view);
  EXPECT_EQ(bad_view.error().message, "Invalid column type Integer at index: 8, name: updated_at");
}
