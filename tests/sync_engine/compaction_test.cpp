// Queue compaction over a real database: the cancellation and merge rules as a table of cases, and a
// failing local delete that rolls the whole run back.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "db/db_test_support.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "db/transaction.hpp"
#include "json/reader.hpp"
#include "sync_engine/compaction.hpp"
#include "sync_engine/queue.hpp"

using namespace tamri;
using db::testing::query_i64;
using db::testing::query_text;
using db::testing::query_texts;

namespace {

// Checks queue compaction against a migrated SQLite database in a temporary folder. The table of
// cases starts from the same local rows each time, fills the queue, compacts it, and compares the
// count of removed entries, the entries left and the local rows that went. Other tests take the
// payload merge by itself, the rollback after a failing delete, keys that cannot be read as text,
// and the local delete. The last one runs a second, plain implementation beside the real one on
// random queues, so a change to the rules has to be made in both.
class Compaction : public ::testing::Test {
 protected:
  void SetUp() override {
    conn_ = db::testing::open_or_die(dir_ / "tamri.db");
    // The order matters: the connection is set up first, the migrations create the tables, and
    // reset() then fills them.
    ASSERT_TRUE(db::init_connection(conn_));
    ASSERT_TRUE(db::run_migrations(conn_));
    reset();
  }

  // An empty queue numbered from 1, and the same local rows again.
  void reset() {
    // Clearing the sqlite_sequence row restarts the numbering, which lets the expected texts name
    // ids such as 1 and 3. Rows, properties and views have no DELETE here: they have to go with
    // their database, or inserting r1, pr1 and v1 again would clash.
    ASSERT_TRUE(conn_.execute_batch(
        "DELETE FROM sync_queue; DELETE FROM sqlite_sequence WHERE name = 'sync_queue';"
        "DELETE FROM pages; DELETE FROM databases; DELETE FROM favorites;"
        "INSERT INTO pages (id, workspace_id, created_by, created_at, updated_at, dirty) VALUES"
        " ('p1', 'w', 'u', '', '', 1), ('dbpage', 'w', 'u', '', '', 1), ('other', 'w', 'u', '', '', 0);"
        "INSERT INTO databases (id, workspace_id, page_id, created_by, created_at, updated_at) VALUES"
        " ('d1', 'w', 'dbpage', 'u', '', '');"
        "INSERT INTO database_rows (id, database_id, created_by, created_at, updated_at) VALUES ('r1', 'd1', 'u', '', '');"
        "INSERT INTO database_properties (id, database_id, name, type, created_at) VALUES ('pr1', 'd1', 'n', 't', '');"
        "INSERT INTO database_views (id, database_id, name, type, created_by, created_at, updated_at) VALUES"
        " ('v1', 'd1', 'n', 't', 'u', '', '');"
        "INSERT INTO favorites (id, user_id, page_id, page_workspace_id, created_at) VALUES ('f1', 'u', 'p1', 'w', '');"));
  }

  void queue(const char* operation, const char* type, const char* id, const char* payload,
             const char* status = "pending") {
    // No id is given, so SQLite numbers the entries in the order of the calls. Bound parameters
    // let a payload hold quotes or broken JSON.
    ASSERT_TRUE(conn_.execute(
        "INSERT INTO sync_queue (operation, entity_type, entity_id, payload, status) VALUES (?1, ?2, ?3, ?4, ?5)",
        {operation, type, id, payload, status}));
  }

  // "id operation entity_id payload status" for every entry, in id order.
  std::vector<std::string> entries() {
    // The entity type is left out of the text, so a changed type alone would not show in a
    // comparison.
    return query_texts(conn_,
                       "SELECT id || ' ' || operation || ' ' || entity_id || ' ' || payload || ' ' || status "
                       "FROM sync_queue ORDER BY id");
  }
  std::vector<std::string> local_ids() {
    // The prefix tells apart equal ids of different tables, and the sort is on the prefixed text:
    // "database:d1" comes before "favorite:f1" and "page:p1".
    return query_texts(conn_,
                       "SELECT 'page:' || id FROM pages UNION ALL SELECT 'database:' || id FROM databases "
                       "UNION ALL SELECT 'row:' || id FROM database_rows UNION ALL SELECT 'property:' || id FROM "
                       "database_properties UNION ALL SELECT 'view:' || id FROM database_views "
                       "UNION ALL SELECT 'favorite:' || id FROM favorites ORDER BY 1");
  }

  // Declared before conn_, so it is destroyed after it and the connection is closed before the
  // folder goes.
  db::testing::TempDir dir_;
  db::Connection conn_;
};

// One call of queue() as data. The status is named just where a case needs something other than
// "pending".
struct Queued {
  const char* operation;
  const char* type;
  const char* id;
  const char* payload;
  const char* status = "pending";
};

struct Case {
  const char* name;
  std::vector<Queued> queued;
  // Counts queue entries, not local rows: two row updates merged into one count as 1.
  std::int64_t removed;
  // In the format and id order of entries().
  std::vector<std::string> after;
  std::vector<std::string> local_gone;  // local rows deleted by the run
};

}  // namespace

// A create and a delete of the same type and id cancel out in either order, even when the create
// has failed, and take the entity's updates and its local row with them. In the row case, create,
// update and delete of r1 make 3 removed entries and r1 goes from the local tables. A created
// database is the exception and stays queued.
TEST_F(Compaction, CancellationAndMergeRules) {
  // Pending updates with the same operation, type and id merge into the one with the lowest id.
  // For r1, cells a=1, b=2 followed by b=3 become a=1, b=3; base_updated_at stays "t1", position 2
  // is added, and entry 2 goes, so removed is 1. A failed entry is neither merged nor removed. One
  // payload that is not a JSON object leaves its whole group as it was, down to the spaces in the
  // text.
  const std::vector<Case> cases = {
      {"empty queue", {}, 0, {}, {}},
      {"create, update and delete of one row",
       {{"createRow", "row", "r1", R"({"cells":{},"database_id":"d1"})"},
        {"updateRow", "row", "r1", R"({"cells":{"a":1},"database_id":"d1"})"},
        {"deleteRow", "row", "r1", R"({"database_id":"d1"})"}},
       3,
       {},
       {"row:r1"}},
      {"delete queued before the create, create failed",
       {{"deleteRow", "row", "r1", "{}"}, {"createRow", "row", "r1", "{}", "failed"}},
       2,
       {},
       {"row:r1"}},
      {"page pair cancelled, another entity's favorite stays",
       {{"createPage", "page", "p1", "{}"},
        {"deletePage", "page", "p1", "{}"},
        {"addFavorite", "favorite", "f1", "{}"}},
       2,
       {"3 addFavorite f1 {} pending"},
       {"page:p1"}},
      {"favorite, property and view pairs",
       {{"addFavorite", "favorite", "f1", "{}"},
        {"removeFavorite", "favorite", "f1", "{}"},
        {"createProperty", "property", "pr1", "{}"},
        {"deleteProperty", "property", "pr1", "{}"},
        {"createView", "view", "v1", "{}"},
        {"deleteView", "view", "v1", "{}"}},
       6,
       {},
       {"favorite:f1", "property:pr1", "view:v1"}},
      {"a created database is never cancelled; a create of another type does not pair across types",
       {{"createDatabase", "database", "d1", "{}"},
        {"deletePage", "page", "d1", "{}"},
        {"createRow", "row", "x", "{}"},
        {"deletePage", "page", "x", "{}"}},
       0,
       {"1 createDatabase d1 {} pending", "2 deletePage d1 {} pending", "3 createRow x {} pending",
        "4 deletePage x {} pending"},
       {}},
      {"two row updates merge into the first",
       {{"updateRow", "row", "r1", R"({"base_updated_at":"t1","cells":{"a":1,"b":2},"database_id":"d1"})"},
        {"updateRow", "row", "r1", R"({"base_updated_at":"t2","cells":{"b":3},"database_id":"d1","position":2})"}},
       1,
       {R"(1 updateRow r1 {"base_updated_at":"t1","cells":{"a":1,"b":3},"database_id":"d1","position":2} pending)"},
       {}},
      {"the first without base_updated_at takes the later one",
       {{"updateRow", "row", "r1", R"({"cells":{"a":1},"database_id":"d1"})"},
        {"updateRow", "row", "r1", R"({"base_updated_at":"t2","cells":{"b":3}})"}},
       1,
       {R"(1 updateRow r1 {"base_updated_at":"t2","cells":{"a":1,"b":3},"database_id":"d1"} pending)"},
       {}},
      {"a later null cells replaces the object",
       {{"updateRow", "row", "r1", R"({"cells":{"a":1}})"}, {"updateRow", "row", "r1", R"({"cells":null})"}},
       1,
       {R"(1 updateRow r1 {"cells":null} pending)"},
       {}},
      {"a failed entry stays out of its group",
       {{"updatePage", "page", "p1", R"({"title":"a"})"},
        {"updatePage", "page", "p1", R"({"title":"b"})", "failed"},
        {"updatePage", "page", "p1", R"({"icon":"i","title":"c"})"}},
       1,
       {R"(1 updatePage p1 {"icon":"i","title":"c"} pending)", R"(2 updatePage p1 {"title":"b"} failed)"},
       {}},
      {"a group with a payload that is no JSON object stays; other groups merge",
       {{"updatePage", "page", "p1", R"({"title":"a"})"},
        {"updatePage", "page", "p1", "not json"},
        {"updateView", "view", "v1", R"({"params":{"name":"A"}})"},
        {"updateView", "view", "v1", R"({"params":{"name":"B"}})"},
        {"updateRow", "row", "r1", "[1]"},
        {"updateRow", "row", "r1", "{}"},
        {"updatePage", "page", "other", " {\"title\":\"x\"} "},
        {"updatePage", "page", "other", "{} trailing"}},
       1,
       {R"(1 updatePage p1 {"title":"a"} pending)", "2 updatePage p1 not json pending",
        R"(3 updateView v1 {"params":{"name":"B"}} pending)", "5 updateRow r1 [1] pending", "6 updateRow r1 {} pending",
        "7 updatePage other  {\"title\":\"x\"}  pending", "8 updatePage other {} trailing pending"},
       {}},
      {"property params join one level deep",
       {{"updateProperty", "property", "pr1", R"({"database_id":"d1","params":{"name":"X"},"property_id":"pr1"})"},
        {"updateProperty", "property", "pr1",
         R"({"database_id":"d1","params":{"config":{"options":[1]}},"property_id":"pr1"})"}},
       1,
       {R"(1 updateProperty pr1 {"database_id":"d1","params":{"config":{"options":[1]},"name":"X"},"property_id":"pr1"} pending)"},
       {}},
      {"updates of one id under different operations never merge",
       {{"updatePage", "page", "x", R"({"title":"a"})"},
        {"updateView", "view", "x", R"({"params":{}})"},
        {"updatePage", "page", "x2", "{}"}},
       0,
       {R"(1 updatePage x {"title":"a"} pending)", R"(2 updateView x {"params":{}} pending)",
        "3 updatePage x2 {} pending"},
       {}},
      {"three updates, keys sorted at every depth in the merged text",
       {{"updatePage", "page", "p1", R"({"z":1,"a":{"y":1,"b":2}})"},
        {"updatePage", "page", "p1", R"({"m":2.5})"},
        {"updatePage", "page", "p1", R"({"z":3})"}},
       2,
       {R"(1 updatePage p1 {"a":{"b":2,"y":1},"m":2.5,"z":3} pending)"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before local_before is taken, or rows deleted by the case before would be
    // missing from it.
    reset();
    const auto local_before = local_ids();
    for (const auto& q : c.queued) queue(q.operation, q.type, q.id, q.payload, q.status);
    auto removed = sync_engine::compact_queue(conn_);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, c.removed);
    EXPECT_EQ(entries(), c.after);
    // Built in the order of local_before, so a local_gone list has to be sorted the way
    // local_ids() sorts. A row added by the run would not show up here.
    std::vector<std::string> gone;
    const auto local_after = local_ids();
    for (const auto& id : local_before) {
      if (std::find(local_after.begin(), local_after.end(), id) == local_after.end()) gone.push_back(id);
    }
    EXPECT_EQ(gone, c.local_gone);
  }
}

// The first entry is changed in place, not replaced: its id, creation time, 2 retries and last
// error stay, and just the payload takes the later title.
TEST_F(Compaction, MergedEntryKeepsItsOwnColumns) {
  ASSERT_TRUE(conn_.execute_batch(
      "INSERT INTO sync_queue (operation, entity_type, entity_id, payload, created_at, retries, last_error)"
      " VALUES ('updatePage', 'page', 'p1', '{\"title\":\"a\"}', '2020-01-01 00:00:00', 2, 'HTTP 503: x');"
      "INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES ('updatePage', 'page', 'p1', '{\"title\":\"b\"}');"));
  // An error turns into -1, which cannot equal a count of removed entries, so it fails the check
  // as well.
  ASSERT_EQ(sync_engine::compact_queue(conn_).value_or(-1), 1);
  EXPECT_EQ(
      query_texts(
          conn_,
          "SELECT id || '|' || created_at || '|' || retries || '|' || last_error || '|' || payload FROM sync_queue"),
      std::vector<std::string>{R"(1|2020-01-01 00:00:00|2|HTTP 503: x|{"title":"b"})"});
}

// Three rules decide a member. An earlier base_updated_at wins as soon as the key is there, even
// with null. Objects under cells or params join one level deep, so config {"a":1} followed by
// config {"b":2} leaves {"b":2} while name "x" stays. In other cases the later value replaces the
// earlier one, as with position, where x=1 and then y=2 leave just y=2.
TEST(MergeUpdatePayload, MemberRules) {
  struct MergeCase {
    const char* earlier;
    const char* later;
    const char* merged;
  };
  const MergeCase cases[] = {
      {R"({"base_updated_at":null})", R"({"base_updated_at":"t2"})", R"({"base_updated_at":null})"},
      {R"({})", R"({"base_updated_at":"t2"})", R"({"base_updated_at":"t2"})"},
      {R"({"params":{"config":{"a":1},"name":"x"}})", R"({"params":{"config":{"b":2}}})",
       R"({"params":{"config":{"b":2},"name":"x"}})"},
      {R"({"params":{"name":"x"}})", R"({"params":5})", R"({"params":5})"},
      {R"({"params":null})", R"({"params":{"name":"y"}})", R"({"params":{"name":"y"}})"},
      {R"({"cells":[1]})", R"({"cells":{"a":1}})", R"({"cells":{"a":1}})"},
      {R"({"title":"a","icon":"i"})", R"({"title":"b"})", R"({"icon":"i","title":"b"})"},
      {R"({"position":{"x":1}})", R"({"position":{"y":2}})", R"({"position":{"y":2}})"},
  };
  for (const auto& c : cases) {
    // The merge changes acc in place. Both parses are dereferenced directly, so a new case needs
    // valid JSON on both sides.
    auto acc = *json::parse(c.earlier);
    sync_engine::merge_update_payload(acc, *json::parse(c.later));
    // The text has its keys sorted, so expected values are written in that order: icon before
    // title.
    EXPECT_EQ(json::to_text(acc), c.merged) << c.earlier << " + " << c.later;
  }
}

// The queue mixes an update pair to merge, a row pair that can be cancelled and a page pair whose
// local delete is refused. Changes left over from one of them would show in the queue or in the
// local rows.
TEST_F(Compaction, AFailingLocalDeleteRollsTheWholeRunBack) {
  queue("updatePage", "page", "other", R"({"title":"a"})");
  queue("updatePage", "page", "other", R"({"title":"b"})");
  queue("createRow", "row", "r1", "{}");
  queue("deleteRow", "row", "r1", "{}");
  queue("createPage", "page", "p1", "{}");
  queue("deletePage", "page", "p1", "{}");
  // RAISE(ABORT) undoes the failing statement but leaves the transaction and its earlier changes
  // in place, so the restored tables below show that the compaction itself rolls back.
  ASSERT_TRUE(conn_.execute_batch(
      "CREATE TRIGGER refuse_page_delete BEFORE DELETE ON pages BEGIN SELECT RAISE(ABORT, 'injected failure'); END;"));
  const auto queue_before = entries();
  const auto local_before = local_ids();
  auto removed = sync_engine::compact_queue(conn_);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, "injected failure");
  EXPECT_EQ(entries(), queue_before);
  EXPECT_EQ(local_ids(), local_before);
  // SQLite is in autocommit mode when no transaction is open, so this shows that the failed run
  // did not leave one behind.
  EXPECT_TRUE(conn_.is_autocommit());

  ASSERT_TRUE(conn_.execute_batch("DROP TRIGGER refuse_page_delete;"));
  // With the trigger gone the same queue compacts: 2 row entries, 2 page entries and 1 merged
  // update make 5 of the 6, which leaves one.
  EXPECT_EQ(sync_engine::compact_queue(conn_).value_or(-1), 5);
  EXPECT_EQ(query_i64(conn_, "SELECT COUNT(*) FROM sync_queue"), 1);
}

// Keys are read strictly: a value that is not valid text ends the run with an error that names the
// column index, and the queue stays as it was.
TEST_F(Compaction, AKeyThatIsNotTextEndsTheRunWithTheColumnsMessage) {
  queue("updatePage", "page", "p1", R"({"title":"a"})");
  queue("updatePage", "page", "p1", R"({"title":"b"})");
  // The second operation is just two bytes long and so cannot begin with "update", yet the run
  // still fails: the key is read even for an entry that belongs to no update group.
  const std::pair<const char*, const char*> cases[] = {
      {"UPDATE sync_queue SET entity_id = X'7031' WHERE id = 2",
       "Invalid column type Blob at index: 3, name: entity_id"},
      {"UPDATE sync_queue SET operation = CAST(X'75FF' AS TEXT) WHERE id = 2",
       "Conversion error from type Text at index: 1, invalid utf-8 sequence of 1 bytes from index 1"},
  };
  for (const auto& [change, message] : cases) {
    ASSERT_TRUE(conn_.execute_batch(change));
    // The queue as bytes: its text may not be readable as text.
    const std::string queue_bytes =
        "SELECT group_concat(hex(operation) || hex(entity_id) || hex(payload), ' ') FROM sync_queue";
    const auto before = query_text(conn_, queue_bytes);
    auto removed = sync_engine::compact_queue(conn_);
    ASSERT_FALSE(removed) << change;
    EXPECT_EQ(removed.error().message, message);
    EXPECT_EQ(query_text(conn_, queue_bytes), before);
    // Repairs both columns on both entries, so the next case, and the last check after the loop,
    // start from two updates that can merge.
    ASSERT_TRUE(conn_.execute_batch("UPDATE sync_queue SET entity_id = 'p1', operation = 'updatePage'"));
  }
  EXPECT_EQ(sync_engine::compact_queue(conn_).value_or(-1), 1);
}

// Deleting d1 also takes its page dbpage with r1, pr1 and v1, which leaves the three ids below.
TEST_F(Compaction, DatabaseLocalDeleteTakesItsPageAndChildren) {
  ASSERT_TRUE(sync_engine::delete_local_entity(conn_, "database", "d1"));
  EXPECT_EQ(local_ids(), (std::vector<std::string>{"favorite:f1", "page:other", "page:p1"}));
  // The type decides, not the id: a "file" named p1 succeeds and leaves the page p1 alone. A page
  // that does not exist is no error either.
  ASSERT_TRUE(sync_engine::delete_local_entity(conn_, "file", "p1"));
  ASSERT_TRUE(sync_engine::delete_local_entity(conn_, "page", "missing"));
  EXPECT_EQ(local_ids().size(), 3u);
}

namespace {

// The compaction written directly with the statements of its rules: for every create entry, ask
// whether a delete of the same entity exists; fetch each update group by its key. Slow on large
// queues, but plainly right; the real compaction must leave exactly the same tables.
Result<std::int64_t> compact_by_the_rules(db::Connection& conn) {
  return db::in_transaction(conn, [](db::Connection& c) -> Result<std::int64_t> {
    std::int64_t removed = 0;
    // Looks at neither status nor order, so a failed create, or a delete queued first, still makes
    // a pair. createDatabase is not in the list, which is why a created database stays. DISTINCT
    // gives an entity one pair even when it was created twice.
    auto pairs = c.query_list<std::pair<std::string, std::string>>(
        "SELECT DISTINCT sq1.entity_type, sq1.entity_id FROM sync_queue sq1 WHERE sq1.operation IN "
        "('createPage','createRow','createProperty','createView','addFavorite') AND EXISTS (SELECT 1 FROM sync_queue sq2 "
        "WHERE sq2.entity_type = sq1.entity_type AND sq2.entity_id = sq1.entity_id AND sq2.operation IN "
        "('deletePage','deleteRow','deleteProperty','deleteView','removeFavorite'))",
        {}, [](const db::Row& r) -> Result<std::pair<std::string, std::string>> {
          return std::pair{*r.text(0), *r.text(1)};
        });
    if (!pairs) return std::unexpected(pairs.error());
    for (const auto& [type, id] : *pairs) {
      // Deletes whatever is queued for the entity, updates and failed entries included, not just
      // the create and the delete.
      auto n = c.execute("DELETE FROM sync_queue WHERE entity_type = ?1 AND entity_id = ?2", {type, id});
      if (!n) return std::unexpected(n.error());
      removed += *n;
      if (auto r = sync_engine::delete_local_entity(c, type, id); !r) return std::unexpected(r.error());
    }
    using Group = std::tuple<std::string, std::string, std::string>;
    // Runs after the cancellation, so updates of cancelled entities are gone already. LIKE ignores
    // ASCII case in SQLite, so "UPDATEPage" counts as an update, but GROUP BY keeps it apart from
    // "updatePage". A lone update is not selected, and its payload text stays as queued.
    auto groups = c.query_list<Group>(
        "SELECT operation, entity_type, entity_id FROM sync_queue WHERE operation LIKE 'update%' AND status = 'pending' "
        "GROUP BY operation, entity_type, entity_id HAVING COUNT(*) > 1",
        {}, [](const db::Row& r) -> Result<Group> {
          return Group{*r.text(0), *r.text(1), *r.text(2)};
        });
    if (!groups) return std::unexpected(groups.error());
    for (const auto& [op, type, id] : *groups) {
      // The id order makes index 0 the oldest entry, the one that survives and takes the merged
      // payload.
      auto entries = c.query_list<std::pair<std::int64_t, std::string>>(
          "SELECT id, payload FROM sync_queue WHERE operation = ?1 AND entity_type = ?2 AND entity_id = ?3 "
          "AND status = 'pending' ORDER BY id ASC",
          {op, type, id}, [](const db::Row& r) -> Result<std::pair<std::int64_t, std::string>> {
            return std::pair{*r.i64(0), *r.text(1)};
          });
      if (!entries) return std::unexpected(entries.error());
      std::vector<json::Value> objects;
      for (const auto& [entry_id, payload] : *entries) {
        auto v = json::parse(payload);
        // Stopping early leaves objects shorter than entries, and the size check below then skips
        // the group whole, with nothing merged or deleted.
        if (!v || !v->is_object()) break;
        objects.push_back(*v);
      }
      if (objects.size() != entries->size()) continue;
      // Folds from the left, so with three updates the third is merged into the result of the
      // first two. The merge function is the sync engine's own, so its member rules are pinned by
      // the MergeUpdatePayload cases and not by this comparison.
      for (std::size_t i = 1; i < objects.size(); ++i) sync_engine::merge_update_payload(objects[0], objects[i]);
      if (auto r = c.execute("UPDATE sync_queue SET payload = ?1 WHERE id = ?2",
                             {json::to_text(objects[0]), (*entries)[0].first});
          !r) {
        return std::unexpected(r.error());
      }
      // Starts at 1 to spare the survivor: a group of 3 adds 2 to the count.
      for (std::size_t i = 1; i < entries->size(); ++i) {
        auto n = c.execute("DELETE FROM sync_queue WHERE id = ?1", {(*entries)[i].first});
        if (!n) return std::unexpected(n.error());
        removed += *n;
      }
    }
    return removed;
  });
}

}  // namespace

// Both implementations start from the same data, and they have to agree on the returned count and
// on the tables they leave.
TEST_F(Compaction, MatchesTheRulesOnRandomQueues) {
  // Beside the usual pairs there are entries the rules must tell apart: an update in other letter
  // case, a row operation on a page, a database create and a file upload.
  const char* operations[][2] = {
      {"createPage", "page"},      {"updatePage", "page"},         {"deletePage", "page"},
      {"createRow", "row"},        {"updateRow", "row"},           {"deleteRow", "row"},
      {"addFavorite", "favorite"}, {"removeFavorite", "favorite"}, {"createDatabase", "database"},
      {"updateView", "view"},      {"UPDATEPage", "page"},         {"uploadFile", "file"},
      {"updateRow", "page"},       {"createView", "view"},         {"deleteView", "view"},
  };
  // Few ids shared by all the types make pairs and groups frequent, and also give equal ids under
  // different types. No local row has the id "x".
  const char* ids[] = {"p1", "r1", "f1", "v1", "d1", "x"};
  const char* payloads[] = {R"({"title":"a"})",
                            R"({"cells":{"a":1},"base_updated_at":"t1"})",
                            R"({"cells":{"b":2},"position":3})",
                            R"({"params":{"name":"n"}})",
                            R"({"params":null})",
                            "[]",
                            "not json",
                            R"({"base_updated_at":null,"z":{"k":1}})",
                            "{}"};
  // "pending" is listed three times out of five, so most entries can merge while some have to be
  // passed over.
  const char* statuses[] = {"pending", "pending", "pending", "failed", "conflict"};
  // The fixed seed repeats the same queues on each run of one build, so a failing round number can
  // be found again. The order in which the picks for a queue() call are drawn is up to the
  // compiler.
  std::mt19937 rng(7);
  // decltype(auto) returns a reference to the element. A row of operations is itself an array,
  // which a function cannot return by value.
  auto pick = [&](auto& array) -> decltype(auto) { return array[rng() % std::size(array)]; };
  db::testing::TempDir other_dir;
  for (int round = 0; round < 200; ++round) {
    reset();
    // Between 1 and 25 entries a round, so the queue is never empty here; the table of cases
    // covers the empty one.
    const int n = 1 + static_cast<int>(rng() % 25);
    for (int i = 0; i < n; ++i) {
      const auto& op = pick(operations);
      queue(op[0], op[1], pick(ids), pick(payloads), pick(statuses));
    }
    // The same database copied, compacted both ways.
    const auto copy = other_dir / ("round" + std::to_string(round) + ".db");
    // VACUUM INTO refuses a target that already holds data, so the file name carries the round
    // number.
    ASSERT_TRUE(conn_.execute("VACUUM INTO ?1", {copy.string()}));
    auto reference = db::testing::open_or_die(copy);
    // The copy gets the same connection setup as conn_, so a difference in the outcome comes from
    // the compaction and not from the settings.
    ASSERT_TRUE(db::init_connection(reference));
    auto expected = compact_by_the_rules(reference);
    auto actual = sync_engine::compact_queue(conn_);
    ASSERT_TRUE(expected && actual);
    EXPECT_EQ(*actual, *expected) << "round " << round;
    // Joins the queue and five local tables into one sorted text for a single comparison.
    // Properties are not in it; none of the operations drawn above creates or deletes one.
    const std::string everything =
        "SELECT group_concat(x, ';') FROM (SELECT id || ' ' || operation || ' ' || entity_type || ' ' || entity_id || ' ' || "
        "payload || ' ' || status AS x FROM sync_queue UNION ALL SELECT 'page ' || id FROM pages UNION ALL SELECT 'row ' || id "
        "FROM database_rows UNION ALL SELECT 'fav ' || id FROM favorites UNION ALL SELECT 'view ' || id FROM database_views "
        "UNION ALL SELECT 'db ' || id FROM databases ORDER BY 1)";
    EXPECT_EQ(db::testing::query_text(conn_, everything), db::testing::query_text(reference, everything))
        << "round " << round;
  }
}
