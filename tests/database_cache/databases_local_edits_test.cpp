// Local edits of databases, rows, properties and views: the rows they write, the exact queue payloads,
// next positions, cell merging, and that a failure anywhere leaves neither the change nor its entry.
#include "databases_fixture.hpp"

#include <functional>

#include "database_cache/store.hpp"

using namespace tamri::database_cache;
using tamri::json::Value;

namespace {

// Tests compare whole strings, either a snapshot of the tables or a queue entry, so a stray change
// in a listed column fails a test even when no assertion names that column.
class DatabaseLocalEdits : public tamri::test::DatabaseFile {
 protected:
  // Every table a local edit can touch, as text, to compare before and after a failed edit.
  std::string snapshot() {
    // In SQLite, joining NULL with || gives NULL and group_concat skips NULLs, so a page without a
    // parent would vanish from the snapshot if parent_id were not replaced by '-'. The outer
    // COALESCE turns the NULL that an empty table gives into ''.
    return text(
               "SELECT COALESCE(group_concat(id || '/' || COALESCE(parent_id, '-') || '/' || title || '/' || updated_at || '/' || dirty, ';'), '') FROM pages") +
           "|" +
           text("SELECT COALESCE(group_concat(id || '/' || title || '/' || updated_at, ';'), '') FROM databases") +
           "|" +
           text(
               "SELECT COALESCE(group_concat(id || '/' || name || '/' || type || '/' || config || '/' || position, ';'), '') FROM database_properties") +
           "|" +
           text(
               "SELECT COALESCE(group_concat(id || '/' || name || '/' || config || '/' || updated_at, ';'), '') FROM database_views") +
           "|" +
           text(
               "SELECT COALESCE(group_concat(id || '/' || cells || '/' || position || '/' || updated_at || '/' || dirty, ';'), '') FROM database_rows") +
           "|" + text("SELECT COALESCE(group_concat(id || '/' || payload, ';'), '') FROM sync_queue");
  }

  // The suffix goes into all five ids, so "-new" gives "db-new", "page-new" and so on, and two
  // calls with different suffixes never collide. parent_id is left unset, which the queue payload
  // shows as null.
  NewDatabase new_database(const std::string& suffix = "") {
    NewDatabase a;
    a.database_id = "db" + suffix;
    a.page_id = "page" + suffix;
    a.workspace_id = "w1";
    a.title = "Tasks";
    a.name_property_id = "name" + suffix;
    a.default_view_id = "view" + suffix;
    a.created_by = "u1";
    return a;
  }

  // Calling back() on an empty vector is undefined, so an empty queue is reported as a marker that
  // matches no expected entry.
  std::string last_entry() {
    auto q = queue();
    return q.empty() ? "<empty>" : q.back();
  }
};

Value J(const char* text) { return Value::parse(text); }

// The failure's message, or none on success.
template <class R>
std::optional<std::string> failure_of(const R& r) {
  // Edits return different result types; reducing each to an optional message lets one table hold
  // them all. Success gives nullopt, which compares unequal to any expected message.
  if (r) return std::nullopt;
  return r.error().message;
}

// The result is dereferenced unchecked here and in view_patch, so the text must be a patch the
// reader accepts.
PropertyPatch property_patch(const char* text) { return *read_property_patch(J(text)); }
ViewPatch view_patch(const char* text) { return *read_view_patch(J(text)); }

}  // namespace

// The cases share one database and run in the order listed, and some need what earlier ones wrote:
// the deletes of r2, p3 and v2 remove records that cases above them created. Keep that order when
// adding a case.
TEST_F(DatabaseLocalEdits, QueuePayloadsAreExact) {
  seed_database("d1");
  ASSERT_TRUE(
      cache_database_row(conn(), "d1", *read_row_record(J(R"({"id":"srv","database_id":"d1","updated_at":"T0"})"))));
  // "srv" above came in as a server record stamped T0, while "loc" is made here and has no server
  // stamp. That is why only the update of "srv" carries base_updated_at in its payload.
  ASSERT_TRUE(create_row_locally(conn(), "loc", "d1", J("{}"), "u1"));
  ASSERT_TRUE(create_property_locally(conn(), "p1", "d1", "P", "text", J("{}")));
  ASSERT_TRUE(create_view_locally(conn(), "v1", "d1", "V", "table", J("{}"), "u1"));

  auto with_parent = new_database("2");
  with_parent.parent_id = "";
  with_parent.title = "Say \"hi\"\\\n\x01";
  struct Case {
    const char* what;
    // The edit is stored as a closure and runs in the loop below, not while the table is built. It
    // captures locals by reference, so with_parent must outlive the loop.
    std::function<bool()> edit;
    const char* entry;
  };
  auto ok = [](const auto& r) { return r.has_value(); };
  // Payload keys come out sorted at every depth, whatever order the input had: {"b":1,"a":2} is
  // queued as {"a":2,"b":1}. Numbers keep their kind, so 2.0 is not shortened to 2. An update
  // without a position leaves the key out instead of writing null.
  const Case cases[] = {
      {"database without parent", [&] { return ok(create_database_locally(conn(), new_database())); },
       R"(createDatabase|database|db|{"default_view_id":"view","name_property_id":"name","page_id":"page","parent_id":null,"title":"Tasks","workspace_id":"w1"})"},
      {"database with empty parent", [&] { return ok(create_database_locally(conn(), with_parent)); },
       R"(createDatabase|database|db2|{"default_view_id":"view2","name_property_id":"name2","page_id":"page2","parent_id":"","title":"Say \"hi\"\\\n\u0001","workspace_id":"w1"})"},
      {"row with nested cells",
       [&] { return ok(create_row_locally(conn(), "r1", "d1", J(R"({"b":1,"a":{"d":2.0,"c":[true]}})"), "u")); },
       R"(createRow|row|r1|{"cells":{"a":{"c":[true],"d":2.0},"b":1},"database_id":"d1"})"},
      {"row with null cells", [&] { return ok(create_row_locally(conn(), "r2", "d1", J("null"), "u")); },
       R"(createRow|row|r2|{"cells":null,"database_id":"d1"})"},
      {"update of a server row",
       [&] { return ok(update_row_locally(conn(), "d1", "srv", J(R"({"b":3,"c":null})"), 2.0)); },
       R"(updateRow|row|srv|{"base_updated_at":"T0","cells":{"b":3,"c":null},"database_id":"d1","position":2.0})"},
      {"update of a local row", [&] { return ok(update_row_locally(conn(), "d1", "loc", J("[1]"), std::nullopt)); },
       R"(updateRow|row|loc|{"cells":[1],"database_id":"d1"})"},
      {"update with a fractional position",
       [&] { return ok(update_row_locally(conn(), "other", "loc", J("{}"), 0.1)); },
       R"(updateRow|row|loc|{"cells":{},"database_id":"other","position":0.1})"},
      {"row delete", [&] { return ok(delete_row_locally(conn(), "d1", "r2")); },
       R"(deleteRow|row|r2|{"database_id":"d1"})"},
      {"property",
       [&] { return ok(create_property_locally(conn(), "p2", "d1", "Say \"hi\"\\", "select", J(R"({"b":1,"a":2})"))); },
       R"(createProperty|property|p2|{"config":{"a":2,"b":1},"database_id":"d1","name":"Say \"hi\"\\","type":"select"})"},
      {"property with null config", [&] { return ok(create_property_locally(conn(), "p3", "d1", "", "", J("null"))); },
       R"(createProperty|property|p3|{"config":null,"database_id":"d1","name":"","type":""})"},
      {"property update, everything",
       [&] {
         // The property is found by its own id alone. "dX" names no stored database, yet the edit
         // succeeds and the name is copied into the payload as given.
         return ok(update_property_locally(conn(), "dX", "p1",
                                           property_patch(R"({"type":"t","name":"N","config":{"y":[],"x":1}})")));
       },
       R"(updateProperty|property|p1|{"database_id":"dX","params":{"config":{"x":1,"y":[]},"name":"N","type":"t"},"property_id":"p1"})"},
      {"property update, nothing",
       [&] { return ok(update_property_locally(conn(), "d1", "p1", property_patch("{}"))); },
       R"(updateProperty|property|p1|{"database_id":"d1","params":{},"property_id":"p1"})"},
      {"property update, null config",
       [&] { return ok(update_property_locally(conn(), "d1", "p1", property_patch(R"({"config":null})"))); },
       R"(updateProperty|property|p1|{"database_id":"d1","params":{},"property_id":"p1"})"},
      {"property delete", [&] { return ok(delete_property_locally(conn(), "d1", "p3")); },
       R"(deleteProperty|property|p3|{"database_id":"d1"})"},
      {"view",
       [&] {
         // The creator goes to the local record only; "someone" does not appear in the queued
         // payload.
         return ok(create_view_locally(conn(), "v2", "d1", "Board", "board", J(R"({"group_by":"p1"})"), "someone"));
       },
       R"(createView|view|v2|{"config":{"group_by":"p1"},"database_id":"d1","name":"Board","type":"board"})"},
      {"view update, name and config",
       [&] { return ok(update_view_locally(conn(), "d1", "v1", view_patch(R"({"name":"N","config":false})"))); },
       R"(updateView|view|v1|{"database_id":"d1","params":{"config":false,"name":"N"},"view_id":"v1"})"},
      {"view update, type only",
       [&] { return ok(update_view_locally(conn(), "d1", "v1", view_patch(R"({"type":"board"})"))); },
       R"(updateView|view|v1|{"database_id":"d1","params":{},"view_id":"v1"})"},
      {"view delete", [&] { return ok(delete_view_locally(conn(), "d1", "v2")); },
       R"(deleteView|view|v2|{"database_id":"d1"})"},
  };
  for (const auto& c : cases) {
    // The setup edits queued entries too, so the size is taken afresh for each case. Growth by
    // exactly one, together with the check of the last entry, rules out both a missing and a
    // doubled entry.
    const auto before = queue().size();
    EXPECT_TRUE(c.edit()) << c.what;
    EXPECT_EQ(queue().size(), before + 1) << c.what;
    EXPECT_EQ(last_entry(), c.entry) << c.what;
  }
  // Every entry starts pending, with no retries and no error.
  EXPECT_EQ(count("sync_queue WHERE status = 'pending' AND retries = 0 AND last_error IS NULL"), count("sync_queue"));
}

// One call writes the page, the database, its name property and its default view. The test reads
// them back and checks that they share a single timestamp.
TEST_F(DatabaseLocalEdits, CreateDatabaseWritesEveryRowWithOneTime) {
  auto a = new_database();
  a.parent_id = "parent";
  a.default_view_id = a.name_property_id;  // different tables: the same id is fine
  auto r = create_database_locally(conn(), a);
  ASSERT_TRUE(r) << r.error().message;
  // The time comes from the clock and can't be known beforehand, so it is taken from the answer
  // and spliced into the expected texts. A second clock reading inside the edit could then show up
  // as a mismatch.
  const std::string now = r->created_at;
  ASSERT_FALSE(now.empty());
  // The default view lists the name property in visible_properties, so the id "name" appears there
  // as well as in the property. Both first positions are 0.0, and the answer has the properties
  // and views nested inside the database.
  EXPECT_EQ(
      record_text(*r),
      R"({"id":"db","workspace_id":"w1","page_id":"page","title":"Tasks","created_by":"u1","created_at":")" + now +
          R"(","updated_at":")" + now +
          R"(","properties":[{"id":"name","database_id":"db","name":"Name","type":"text","config":{},"position":0.0,"created_at":")" +
          now +
          R"("}],"views":[{"id":"name","database_id":"db","name":"Default view","type":"table","config":{"filters":[],"sorts":[],"visible_properties":["name"]},"position":0.0,"created_by":"u1","created_at":")" +
          now + R"(","updated_at":")" + now + R"("}]})");
  // The columns run together in select order: w1, parent, Tasks, an empty icon and cover, NULL
  // content, position 0.0, database, lg, u1, dirty 1, default, then N three times for the unset
  // stamps. Nullable columns need COALESCE, since one NULL would turn the whole text into NULL.
  EXPECT_EQ(
      text(
          "SELECT workspace_id || parent_id || title || icon || cover_image || COALESCE(content, 'NULL') || position || "
          "page_type || page_width || created_by || dirty || page_font || COALESCE(server_updated_at, 'N') || "
          "COALESCE(last_viewed_at, 'N') || COALESCE(cached_for, 'N') FROM pages WHERE id = 'page'"),
      "w1parentTasksNULL0.0databaselgu11defaultNNN");
  // Ties the page's two stamps to the time in the returned record, which does not show the page
  // itself.
  EXPECT_EQ(count("pages WHERE created_at = '" + now + "' AND updated_at = '" + now + "'"), 1);
  EXPECT_EQ(text("SELECT config FROM database_views"), R"({"filters":[],"sorts":[],"visible_properties":["name"]})");
  EXPECT_EQ(text("SELECT config FROM database_properties"), "{}");
}

// Two ways of failing are tried: ids that already exist, and a trigger that aborts one table's
// insert. After each, the snapshot must equal the one taken after the first successful create.
TEST_F(DatabaseLocalEdits, CreateDatabaseIsAtomic) {
  ASSERT_TRUE(create_database_locally(conn(), new_database()));
  const std::string first = snapshot();

  // Duplicate ids name the table whose insert failed, and nothing of the attempt stays.
  struct Dup {
    std::function<void(NewDatabase&)> change;
    const char* message;
  };
  // Each case makes one more id fresh than the case before, so the attempt gets one table further
  // before it collides. The messages therefore also pin the insert order: pages, databases,
  // database_properties, database_views.
  const Dup dups[] = {
      {[](NewDatabase&) {}, "UNIQUE constraint failed: pages.id"},
      {[](NewDatabase& a) { a.page_id = "fresh"; }, "UNIQUE constraint failed: databases.id"},
      {[](NewDatabase& a) {
         a.page_id = "fresh";
         a.database_id = "fresh";
       },
       "UNIQUE constraint failed: database_properties.id"},
      {[](NewDatabase& a) {
         a.page_id = "fresh";
         a.database_id = "fresh";
         a.name_property_id = "fresh";
       },
       "UNIQUE constraint failed: database_views.id"},
  };
  for (const auto& d : dups) {
    auto a = new_database();
    d.change(a);
    auto r = create_database_locally(conn(), a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, d.message);
    EXPECT_EQ(snapshot(), first) << d.message;
    // Autocommit is back on only once the transaction has ended. If a failed edit left it open,
    // the next BEGIN on this connection would fail.
    EXPECT_TRUE(conn().is_autocommit());
  }

  // A failure injected into each table's insert in turn.
  for (const char* table : {"pages", "databases", "database_properties", "database_views", "sync_queue"}) {
    // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
    // open. Rows already inserted into earlier tables disappear only if the edit itself rolls
    // back, which is what the snapshot checks.
    sql(std::string("CREATE TRIGGER boom BEFORE INSERT ON ") + table + " BEGIN SELECT RAISE(ABORT, 'boom'); END");
    // The ids are unused, so the trigger is the only thing that can stop this create.
    auto r = create_database_locally(conn(), new_database("-new"));
    ASSERT_FALSE(r) << table;
    EXPECT_EQ(r.error().message, "boom");
    EXPECT_EQ(snapshot(), first) << table;
    // The next round creates a trigger of the same name, and the create after the loop needs all
    // the tables unblocked.
    sql("DROP TRIGGER boom");
  }
  // The ids of the failed attempts are used once more. Success shows that none of them stayed
  // behind in a table.
  ASSERT_TRUE(create_database_locally(conn(), new_database("-new")));
}

// The queue entry is made part of the same transaction as the change: when the entry is refused,
// the change must go too. Otherwise a local edit would stay in the tables with nothing queued for
// it.
TEST_F(DatabaseLocalEdits, EveryEditRollsBackWhenItsEntryCannotBeQueued) {
  seed_database("d1");
  ASSERT_TRUE(create_row_locally(conn(), "r1", "d1", J(R"({"a":1})"), "u"));
  ASSERT_TRUE(create_property_locally(conn(), "p1", "d1", "P", "text", J("{}")));
  ASSERT_TRUE(create_view_locally(conn(), "v1", "d1", "V", "table", J("{}"), "u"));
  // A fixed 'old' stamp makes restamping visible in the snapshot even if the edit runs within the
  // same clock tick as the setup.
  sql("UPDATE database_rows SET updated_at = 'old'; UPDATE database_views SET updated_at = 'old'");
  const std::string before = snapshot();
  // Created after the setup, because those edits queue entries of their own and would be stopped
  // as well.
  sql("CREATE TRIGGER boom BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'boom'); END");
  // Each edit would succeed without the trigger: the ids to create are unused and the ids to
  // change or delete exist. The message "boom" therefore shows that the edit got as far as the
  // queue.
  const std::vector<std::pair<const char*, std::function<std::optional<std::string>()>>> edits = {
      {"create row", [&] { return failure_of(create_row_locally(conn(), "r2", "d1", J("{}"), "u")); }},
      {"update row", [&] { return failure_of(update_row_locally(conn(), "d1", "r1", J(R"({"a":2})"), 5.0)); }},
      {"delete row", [&] { return failure_of(delete_row_locally(conn(), "d1", "r1")); }},
      {"create property", [&] { return failure_of(create_property_locally(conn(), "p2", "d1", "", "", J("{}"))); }},
      {"update property",
       [&] { return failure_of(update_property_locally(conn(), "d1", "p1", property_patch(R"({"name":"x"})"))); }},
      {"delete property", [&] { return failure_of(delete_property_locally(conn(), "d1", "p1")); }},
      {"create view", [&] { return failure_of(create_view_locally(conn(), "v2", "d1", "", "", J("{}"), "")); }},
      {"update view",
       [&] { return failure_of(update_view_locally(conn(), "d1", "v1", view_patch(R"({"name":"x"})"))); }},
      {"delete view", [&] { return failure_of(delete_view_locally(conn(), "d1", "v1")); }},
  };
  // All the edits start from the same state, because each one before has been rolled back. An edit
  // that leaked a change would fail the later snapshot checks too.
  for (const auto& [what, edit] : edits) {
    EXPECT_EQ(edit(), "boom") << what;
    EXPECT_EQ(snapshot(), before) << what;
    EXPECT_TRUE(conn().is_autocommit()) << what;
  }
}

// Rows "a", "x", "y" and "z" are reused down the test, so a new check in the middle can shift the
// positions or cells that later ones expect.
TEST_F(DatabaseLocalEdits, RowPositionsMergingAndFailures) {
  seed_database("d1");
  seed_database("d2");
  auto first = create_row_locally(conn(), "a", "d1", J(R"({"a":1,"b":2})"), "u");
  ASSERT_TRUE(first);
  // In a database without rows the first position is 1.0, not 0.
  EXPECT_EQ(first->position, 1.0);
  EXPECT_EQ(first->created_at, first->updated_at);
  // A row made here is marked dirty and has no server stamp, hence "1" followed by "NULL".
  EXPECT_EQ(text("SELECT dirty || COALESCE(server_updated_at, 'NULL') FROM database_rows WHERE id = 'a'"), "1NULL");
  // Row "z" sits at 100 in another database and must not count. The highest position in d1 is then
  // 7.5, and the next row gets 7.5 + 1 = 8.5.
  sql("INSERT INTO database_rows (id, database_id, position, created_by, created_at, updated_at) VALUES "
      "('x', 'd1', 2, '', '', ''), ('y', 'd1', 7.5, '', '', ''), ('z', 'd2', 100, '', '', '')");
  EXPECT_EQ(create_row_locally(conn(), "b", "d1", J("{}"), "u")->position, 8.5);

  // Merge one level deep; the queue keeps the patch, the answer the merged cells.
  auto merged = update_row_locally(conn(), "d1", "a", J(R"({"b":3,"c":null})"), std::nullopt);
  ASSERT_TRUE(merged);
  // From {"a":1,"b":2} with the patch {"b":3,"c":null}: "a" is kept, "b" is replaced, and "c" is
  // stored as null. A null in a patch sets the cell; it does not remove it.
  EXPECT_EQ(merged->cells.text(), R"({"a":1,"b":3,"c":null})");
  EXPECT_EQ(merged->position, 1.0);
  EXPECT_EQ(text("SELECT cells FROM database_rows WHERE id = 'a'"), R"({"a":1,"b":3,"c":null})");

  // A patch that is not an object changes nothing locally but still stamps and queues.
  sql("UPDATE database_rows SET updated_at = 'old', dirty = 0 WHERE id = 'a'");
  // The array can't be merged, so the cells stay as they were, but the given position 2 is still
  // applied.
  auto arr = update_row_locally(conn(), "d1", "a", J("[1]"), 2);
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->cells.text(), R"({"a":1,"b":3,"c":null})");
  // Position 2.0 followed by dirty 1 reads "2.01". The flag had been cleared just before, so this
  // edit set it again.
  EXPECT_EQ(text("SELECT position || dirty FROM database_rows WHERE id = 'a'"), "2.01");
  EXPECT_NE(arr->updated_at, "old");

  // Unreadable stored cells count as {}.
  sql("UPDATE database_rows SET cells = '{oops' WHERE id = 'x'");
  // The stored text '{oops' does not parse, so the patch is merged into an empty object and its
  // result replaces the broken text. The edit does not fail.
  EXPECT_EQ(update_row_locally(conn(), "d1", "x", J(R"({"k":"v"})"), std::nullopt)->cells.text(), R"({"k":"v"})");

  // The three edits that follow all fail: an update of a missing row, a duplicate id and an
  // unknown database. None of them may add an entry.
  const auto queued = queue().size();
  auto missing = update_row_locally(conn(), "d1", "nope", J("{}"), std::nullopt);
  EXPECT_EQ(missing.error().message, "Query returned no rows");
  EXPECT_EQ(create_row_locally(conn(), "a", "d1", J("{}"), "u").error().message,
            "UNIQUE constraint failed: database_rows.id");
  EXPECT_EQ(create_row_locally(conn(), "q", "nope", J("{}"), "u").error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(queue().size(), queued);
  // Deleting a missing row is not an error, unlike updating one, and it still queues its entry.
  ASSERT_TRUE(delete_row_locally(conn(), "d1", "nope"));
  EXPECT_EQ(last_entry(), R"(deleteRow|row|nope|{"database_id":"d1"})");
}

// Properties and views follow the same position rule but differ on empty patches: a property is
// left untouched, while a view gets a new updated_at.
TEST_F(DatabaseLocalEdits, PropertiesAndViews) {
  seed_database("d1");
  seed_database("d2");
  // Positions are counted within one database, so this property in d2 gets 1.0 and has no effect
  // on d1 below.
  EXPECT_EQ(create_property_locally(conn(), "p0", "d2", "", "", J("{}"))->position, 1.0);
  sql("INSERT INTO database_properties (id, database_id, name, type, position, created_at) VALUES "
      "('a', 'd1', 'A', 't', 0, ''), ('b', 'd1', 'B', 't', 2.5, '')");
  auto p = create_property_locally(conn(), "p1", "d1", "S", "select", J("null"));
  ASSERT_TRUE(p);
  // The highest position in d1 is 2.5, so the new property gets 3.5.
  EXPECT_EQ(p->position, 3.5);
  EXPECT_TRUE(p->config.is_null());
  // Lower-case "null" is the JSON text. A SQL NULL would have come back from text() as "NULL", so
  // this tells the two apart.
  EXPECT_EQ(text("SELECT config FROM database_properties WHERE id = 'p1'"), "null");

  // An empty patch runs no UPDATE at all; a non-empty one does.
  sql("CREATE TRIGGER no_update BEFORE UPDATE ON database_properties BEGIN SELECT RAISE(ABORT, 'updated'); END");
  // A null config counts as not given, which leaves the patch empty. Had an UPDATE touched the
  // row, the trigger would have made this call fail.
  auto same = update_property_locally(conn(), "d1", "p1", property_patch(R"({"config":null})"));
  ASSERT_TRUE(same);
  EXPECT_EQ(record_text(*same), record_text(*p));
  // Shows that the trigger does fire, without which the success just above would prove nothing.
  EXPECT_EQ(update_property_locally(conn(), "d1", "p1", property_patch(R"({"name":"x"})")).error().message, "updated");
  sql("DROP TRIGGER no_update");
  // The database id given here does not have to match. The property is found by its id, and the
  // returned record still says d1.
  auto changed = update_property_locally(conn(), "elsewhere", "p1",
                                         property_patch(R"({"name":"N","type":"t","config":{"o":1}})"));
  ASSERT_TRUE(changed);
  EXPECT_EQ(record_text(*changed),
            R"({"id":"p1","database_id":"d1","name":"N","type":"t","config":{"o":1},"position":3.5,"created_at":")" +
                p->created_at + R"("})");
  const auto queued = queue().size();
  // Even a patch that changes nothing fails for an unknown id; it is not passed over as a harmless
  // no-op.
  EXPECT_EQ(update_property_locally(conn(), "d1", "nope", property_patch("{}")).error().message,
            "Query returned no rows");
  EXPECT_EQ(create_property_locally(conn(), "p1", "d1", "", "", J("{}")).error().message,
            "UNIQUE constraint failed: database_properties.id");
  EXPECT_EQ(create_property_locally(conn(), "q", "nope", "", "", J("{}")).error().message,
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(queue().size(), queued);

  // Views: placed after the highest position, one time in both stamps, updates always restamp.
  sql("INSERT INTO database_views (id, database_id, name, type, position, created_by, created_at, updated_at) VALUES "
      "('v0', 'd1', 'V', 'table', 0, '', '', '')");
  auto v = create_view_locally(conn(), "v1", "d1", "Board", "board", J(R"({"b":1,"a":2})"), "u9");
  ASSERT_TRUE(v);
  // The highest view position in d1 is 0, held by "v0", so the next is 1.0.
  EXPECT_EQ(v->position, 1.0);
  EXPECT_EQ(v->created_at, v->updated_at);
  EXPECT_EQ(v->created_by, "u9");
  sql("UPDATE database_views SET updated_at = 'old' WHERE id = 'v1'");
  // Neither field takes effect: the type is not changed by a view update, and a null config counts
  // as not given. Only the stamp moves.
  auto restamped = update_view_locally(conn(), "d1", "v1", view_patch(R"({"type":"list","config":null})"));
  ASSERT_TRUE(restamped);
  EXPECT_NE(restamped->updated_at, "old");
  // With the stamp set back to its earlier value, comparing the whole records shows that no other
  // field changed.
  restamped->updated_at = v->updated_at;
  EXPECT_EQ(record_text(*restamped), record_text(*v));
  // Only null means "not given" for a config; an empty array is a value and is stored as "[]".
  auto renamed = update_view_locally(conn(), "d1", "v1", view_patch(R"({"name":"N","config":[]})"));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "N");
  EXPECT_EQ(renamed->type, "board");
  EXPECT_EQ(text("SELECT config FROM database_views WHERE id = 'v1'"), "[]");
  const auto queued_views = queue().size();
  EXPECT_EQ(update_view_locally(conn(), "d1", "nope", view_patch("{}")).error().message, "Query returned no rows");
  EXPECT_EQ(create_view_locally(conn(), "v1", "d1", "", "", J("{}"), "").error().message,
            "UNIQUE constraint failed: database_views.id");
  EXPECT_EQ(queue().size(), queued_views);
  ASSERT_TRUE(delete_view_locally(conn(), "d1", "nope"));
  ASSERT_TRUE(delete_property_locally(conn(), "d1", "p1"));
  EXPECT_EQ(count("database_properties WHERE id = 'p1'"), 0);
  // Two deletes, two entries: the view that did not exist is queued just like the property that
  // did.
  EXPECT_EQ(queue().size(), queued_views + 2);
}

// Here every statement succeeds and only the COMMIT fails. SQLite keeps the transaction open after
// such a failure, so the edit must roll back explicitly; otherwise its row and queue entry would
// stay pending on the connection.
TEST_F(DatabaseLocalEdits, AFailedCommitLeavesNothing) {
  // With foreign keys deferred, the missing database is only noticed by the COMMIT.
  const std::string before = snapshot();
  // The setting lasts for one transaction: SQLite switches it off at the next COMMIT or ROLLBACK.
  // That is why it is turned on again before the view edit below.
  sql("PRAGMA defer_foreign_keys=ON");
  auto r = create_row_locally(conn(), "r1", "nope", J("{}"), "u");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "FOREIGN KEY constraint failed");
  // Confirms that the failed COMMIT was followed by a rollback, since the transaction would
  // otherwise still be open.
  EXPECT_TRUE(conn().is_autocommit());
  EXPECT_EQ(snapshot(), before);
  sql("PRAGMA defer_foreign_keys=ON");
  auto v = create_view_locally(conn(), "v1", "nope", "", "", J("{}"), "");
  EXPECT_EQ(v.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(snapshot(), before);
}
