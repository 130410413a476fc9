// Server copies of databases and rows: re-caching never loses rows (dirty ones never change), bundles
// replace properties and views wholesale, failures leave the previous state, and the reads.
#include "databases_fixture.hpp"

#include "database_cache/store.hpp"

using namespace tamri::database_cache;
using tamri::json::Value;

namespace {

// Adds nothing to the base class; it only gives the tests below their own suite name.
class DatabaseCache : public tamri::test::DatabaseFile {};

// A fatal assertion cannot be used in a function that returns a value. A bad literal is therefore
// recorded as a failure, and the test goes on with an empty record.
DatabaseRecord bundle(const char* json_text) {
  auto r = read_database_record(Value::parse(json_text));
  EXPECT_TRUE(r) << r.error();
  return r.value_or(DatabaseRecord{});
}

// Mostly called with the array form, where fields left out at the end get their defaults:
// ["gone","d1"] has empty cells and position 0.
RowRecord row(const char* json_text) {
  auto r = read_row_record(Value::parse(json_text));
  EXPECT_TRUE(r) << r.error();
  return r.value_or(RowRecord{});
}

}  // namespace

TEST_F(DatabaseCache, RecachingUpdatesInPlaceAndKeepsEveryRow) {
  ASSERT_TRUE(cache_database(conn(), bundle(R"({"id":"d1","workspace_id":"w1","page_id":"pg1","title":"Old",
      "properties":[{"id":"a","database_id":"d1","position":1},{"id":"b","database_id":"d1","position":0}],
      "views":[{"id":"v","database_id":"d1","config":{"z":1,"a":[]}}]})")));
  ASSERT_TRUE(cache_database_rows(conn(), "d1", {row(R"(["r1","d1",{"x":1},1])"), row(R"(["r2","d1",{},2])")}));
  // The local edit is made with plain SQL, so the test does not depend on the code that normally
  // marks a row as dirty.
  sql("UPDATE database_rows SET dirty = 1, cells = '{\"local\":true}' WHERE id = 'r2'");
  // The bundle gave z before a; the stored text has its keys sorted.
  EXPECT_EQ(text("SELECT config FROM database_views WHERE id = 'v'"), R"({"a":[],"z":1})");

  // The new bundle: other properties, no views, a child naming another database, a new title.
  ASSERT_TRUE(cache_database(conn(), bundle(R"({"id":"d1","workspace_id":"w2","page_id":"pg1","title":"New",
      "created_at":"c2","properties":[{"id":"c","database_id":"elsewhere","position":1},
      {"id":"e","database_id":"d1","position":0.5},{"id":"f","database_id":"d1","position":0}]})")));
  // The second bundle says nothing about rows, so both must still be there, the dirty r2 with its
  // local cells and the clean r1 with those of the server.
  EXPECT_EQ(count("database_rows WHERE database_id = 'd1'"), 2);
  EXPECT_EQ(text("SELECT cells FROM database_rows WHERE id = 'r2'"), R"({"local":true})");
  EXPECT_EQ(text("SELECT cells FROM database_rows WHERE id = 'r1'"), R"({"x":1})");

  auto loaded = load_cached_database(conn(), DatabaseKey::Id, "d1");
  ASSERT_TRUE(loaded) << loaded.error().message;
  // Properties come back by position, f at 0, e at 0.5 and c at 1, although the bundle listed them
  // the other way round. The old a and b and the view are gone, and c belongs to d1 although it
  // named another database.
  EXPECT_EQ(
      record_text(*loaded),
      R"({"id":"d1","workspace_id":"w2","page_id":"pg1","title":"New","created_by":"","created_at":"c2","updated_at":"",)"
      R"("properties":[{"id":"f","database_id":"d1","name":"","type":"","config":{},"position":0.0,"created_at":""},)"
      R"({"id":"e","database_id":"d1","name":"","type":"","config":{},"position":0.5,"created_at":""},)"
      R"({"id":"c","database_id":"d1","name":"","type":"","config":{},"position":1.0,"created_at":""}],"views":[]})");
  // Both keys must lead to the same record, properties and views included.
  auto by_page = load_cached_database(conn(), DatabaseKey::PageId, "pg1");
  ASSERT_TRUE(by_page);
  EXPECT_EQ(record_text(*by_page), record_text(*loaded));
}

TEST_F(DatabaseCache, AFailedBundleLeavesThePreviousOne) {
  ASSERT_TRUE(cache_database(conn(), bundle(R"({"id":"d1","workspace_id":"w1","title":"Old",
      "properties":[{"id":"a","database_id":"d1"}],"views":[{"id":"v","database_id":"d1"}]})")));
  // The whole record is kept as text, so one comparison later covers the title, the properties and
  // the views.
  const std::string before = record_text(*load_cached_database(conn(), DatabaseKey::Id, "d1"));
  // The first p is acceptable and only the second breaks the unique id, so the failure comes in
  // the middle of the work. Neither the new title nor the first p may remain.
  auto r = cache_database(conn(), bundle(R"({"id":"d1","workspace_id":"w1","title":"New",
      "properties":[{"id":"p","database_id":"d1"},{"id":"p","database_id":"d1"}]})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "UNIQUE constraint failed: database_properties.id");
  EXPECT_EQ(record_text(*load_cached_database(conn(), DatabaseKey::Id, "d1")), before);
  // Autocommit is on again only when no transaction is open. One left behind by the failure would
  // swallow the writes that follow.
  EXPECT_TRUE(conn().is_autocommit());

  // A property id stored under another database fails likewise and leaves that database alone.
  seed_database("d2");
  // Property ids are unique across all databases, and a still belongs to d1. The bundle must fail
  // instead of taking the property over.
  r = cache_database(conn(), bundle(R"({"id":"d2","workspace_id":"w1","properties":[{"id":"a","database_id":"d2"}]})"));
  EXPECT_EQ(r.error().message, "UNIQUE constraint failed: database_properties.id");
  EXPECT_EQ(record_text(*load_cached_database(conn(), DatabaseKey::Id, "d1")), before);
}

TEST_F(DatabaseCache, RowListsReplaceCleanRowsOnly) {
  seed_database("d1");
  seed_database("d2");
  ASSERT_TRUE(cache_database_rows(
      conn(), "d1",
      {row(R"(["clean","d1",{"v":1},1,"u","c","t1"])"), row(R"(["dirty","d1",{"v":1},2])"), row(R"(["gone","d1"])")}));
  ASSERT_TRUE(cache_database_rows(conn(), "d2", {row(R"(["mover","d2"])")}));
  // The values differ from both server copies, so any overwriting of the dirty row shows up in the
  // checks below.
  sql("UPDATE database_rows SET dirty = 1, cells = '{\"mine\":1}', server_updated_at = 'S' WHERE id = 'dirty'");
  // The server's updated_at is also stored as server_updated_at.
  EXPECT_EQ(text("SELECT server_updated_at FROM database_rows WHERE id = 'clean'"), "t1");

  // A second copy: the dirty row is offered with other values, a duplicate id (the later one wins), a
  // row of another database moves here, and "gone" is not in the list any more.
  ASSERT_TRUE(cache_database_rows(
      conn(), "d1",
      {row(R"(["dirty","d1",{"server":1},9,"x","y","z"])"), row(R"(["clean","other",{"v":2},3,"u","c","t2"])"),
       row(R"(["clean","d1",{"v":3},4,"u","c","t3"])"), row(R"(["mover","d2",{},5])")}));
  auto rows = get_cached_database_rows(conn(), "d1");
  ASSERT_TRUE(rows);
  // The list is ordered by position. The dirty row keeps position 2 and not the offered 9, clean
  // has the values of its second entry, and mover now names d1.
  EXPECT_EQ(
      list_text(*rows),
      R"([{"id":"dirty","database_id":"d1","cells":{"mine":1},"position":2.0,"created_by":"","created_at":"","updated_at":""},)"
      R"({"id":"clean","database_id":"d1","cells":{"v":3},"position":4.0,"created_by":"u","created_at":"c","updated_at":"t3"},)"
      R"({"id":"mover","database_id":"d1","cells":{},"position":5.0,"created_by":"","created_at":"","updated_at":""}])");
  // Two columns are joined into one text: "S1" is the untouched stamp S with dirty 1, and "t30"
  // below is the stamp t3 with dirty 0.
  EXPECT_EQ(text("SELECT server_updated_at || dirty FROM database_rows WHERE id = 'dirty'"), "S1");
  EXPECT_EQ(text("SELECT server_updated_at || dirty FROM database_rows WHERE id = 'clean'"), "t30");
  // An id exists once in the table, so storing mover under d1 takes it away from d2.
  EXPECT_EQ(count("database_rows WHERE database_id = 'd2'"), 0);

  // An empty list deletes every clean row and keeps the dirty one.
  ASSERT_TRUE(cache_database_rows(conn(), "d1", std::vector<RowRecord>{}));
  EXPECT_EQ(count("database_rows"), 1);
  EXPECT_EQ(text("SELECT id FROM database_rows"), "dirty");
}

TEST_F(DatabaseCache, RowsOfAnUncachedDatabaseFailWithoutTrace) {
  seed_database("d1");
  ASSERT_TRUE(cache_database_rows(conn(), "d1", {row(R"(["keep","d1"])")}));
  // The database must be cached before its rows. The foreign key reports a missing one, and
  // storing a single row fails in the same way.
  auto r = cache_database_rows(conn(), "nope", {row(R"(["r1","nope"])")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "FOREIGN KEY constraint failed");
  r = cache_database_row(conn(), "nope", row(R"(["r1","nope"])"));
  EXPECT_EQ(r.error().message, "FOREIGN KEY constraint failed");
  // A later element failing undoes the deletion of clean rows and the earlier elements.
  r = cache_database_rows(conn(), "d1", {row(R"(["new","d1"])"), row(R"(["keep","nope"])")});
  ASSERT_TRUE(r);  // every row is stored under the argument, so this one succeeds
  // The trigger lets every row pass except second, so the failure comes after the clean rows were
  // deleted and first was inserted.
  sql("CREATE TRIGGER fail_second BEFORE INSERT ON database_rows WHEN NEW.id = 'second' BEGIN SELECT RAISE(ABORT, 'boom'); END");
  r = cache_database_rows(conn(), "d1", {row(R"(["first","d1"])"), row(R"(["second","d1"])")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "boom");
  // Both rows are clean and absent from the failed list, so they survive only because the deletion
  // was rolled back together with the insert of first.
  EXPECT_EQ(count("database_rows WHERE id IN ('new', 'keep')"), 2);
  EXPECT_EQ(count("database_rows WHERE id = 'first'"), 0);
  // With no rows to insert there is nothing for the foreign key to refuse, so an empty list
  // succeeds even for an unknown database.
  EXPECT_TRUE(cache_database_rows(conn(), "nope", std::vector<RowRecord>{}));
}

TEST_F(DatabaseCache, SingleRowCopy) {
  seed_database("d1");
  // The row names database x but is stored under the argument d1, as with lists. A null cell is
  // kept and not dropped.
  ASSERT_TRUE(cache_database_row(conn(), "d1",
                                 row(R"({"id":"r","database_id":"x","cells":{"b":1,"a":null},"updated_at":"T"})")));
  // The joined text reads as database d1, the cells with sorted keys, dirty 0 and the server stamp
  // T.
  EXPECT_EQ(text("SELECT database_id || cells || dirty || server_updated_at FROM database_rows"),
            R"(d1{"a":null,"b":1}0T)");
  sql("UPDATE database_rows SET dirty = 1");
  // Offering a copy of a dirty row counts as success although nothing is written. A caller cannot
  // tell from the result that the row was skipped.
  ASSERT_TRUE(cache_database_row(conn(), "d1", row(R"({"id":"r","database_id":"d1","cells":{},"updated_at":"U"})")));
  // The stamp must stay at T along with the cells; moving it to U would claim a server version
  // that the row never took over.
  EXPECT_EQ(text("SELECT cells || server_updated_at FROM database_rows"), R"({"a":null,"b":1}T)");
}

TEST_F(DatabaseCache, Reads) {
  // Loading a single record that does not exist is an error, while the list reads further down
  // return an empty list.
  auto missing = load_cached_database(conn(), DatabaseKey::Id, "nope");
  EXPECT_EQ(missing.error().message, "Query returned no rows");
  missing = load_cached_database(conn(), DatabaseKey::PageId, "nope");
  EXPECT_EQ(missing.error().message, "Query returned no rows");
  EXPECT_EQ(load_cached_row(conn(), "nope").error().message, "Query returned no rows");
  EXPECT_EQ(load_cached_property(conn(), "nope").error().message, "Query returned no rows");
  EXPECT_EQ(load_cached_view(conn(), "nope").error().message, "Query returned no rows");
  EXPECT_TRUE(get_cached_databases(conn(), "w1")->empty());
  EXPECT_TRUE(get_cached_database_rows(conn(), "nope")->empty());

  // A key value that looks like SQL is only ever a bound value.
  EXPECT_EQ(load_cached_database(conn(), DatabaseKey::Id, "x' OR '1'='1").error().message, "Query returned no rows");

  seed_database("d1");
  seed_database("d2");
  // d3 lies in another workspace, so the list for w1 must leave it out. The row gets cells that
  // are not valid JSON.
  sql("INSERT INTO databases (id, workspace_id, page_id, created_by, created_at, updated_at) VALUES ('d3', 'w9', 'p', '', '', '');"
      "INSERT INTO database_rows (id, database_id, cells, created_by, created_at, updated_at) VALUES ('r', 'd1', '{broken', '', '', '');");
  auto list = get_cached_databases(conn(), "w1");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // Broken cells do not fail the read; the row comes back with an empty object instead.
  EXPECT_EQ(get_cached_database_rows(conn(), "d1")->at(0).cells.text(), "{}");

  // One unreadable property fails the whole read.
  sql("INSERT INTO database_properties (id, database_id, name, type, position, created_at) VALUES ('p', 'd2', 'n', 't', 'text', '')");
  // SQLite stores the text in the position column without complaint, so the error appears only on
  // reading. The fault lies in d2, yet the caller does not get d1 either.
  EXPECT_EQ(get_cached_databases(conn(), "w1").error().message, "Invalid column type Text at index: 5, name: position");
}
