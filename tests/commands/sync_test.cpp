// The sync-queue commands through the development harness: exact answers, argument errors, the status
// transitions, discard with its local rows and files, and the replay outcome report.
#include <gtest/gtest.h>

#include <fstream>

#include "db/db_test_support.hpp"
#include "support/in_process_app.hpp"

namespace fs = std::filesystem;
using namespace tamri;
using db::testing::query_i64;
using db::testing::query_texts;

namespace {

// Runs commands through `invoke` as JSON lines and checks the answers, while the tests seed and
// inspect the same database file through their own short-lived connections. Since each `invoke` is
// a separate run, state that lives only in a running process is gone by the next `run`, and only
// what reached the database or the files folder carries over.
class QueueCommands : public test::HarnessTest {
 protected:
  void SetUp() override {
    HarnessTest::SetUp();
    // A fatal failure here makes GoogleTest skip the test body, so the tests may assume that the
    // tables exist. Seeding with `sql` before this call would find no schema.
    ASSERT_EQ(invoke("").exit_code, 0);  // creates the data folder and the schema
  }
  db::Connection db() { return db::testing::open_or_die(data_dir() / "tamri.db"); }
  void sql(const std::string& batch) {
    auto conn = db();
    ASSERT_TRUE(conn.execute_batch("PRAGMA foreign_keys=ON;" + batch)) << batch;
  }
  // Callers join the columns they want with `||` into one text per row. In SQLite a NULL operand
  // makes the whole concatenation NULL, so nullable columns need COALESCE.
  std::vector<std::string> rows(const std::string& query) {
    auto conn = db();
    return query_texts(conn, query);
  }
  // Sends the commands in one invocation and returns its output lines in order. A command that
  // answers `err` still leaves exit code 0, so errors are checked in the returned lines. EXPECT is
  // used because ASSERT cannot appear in a function that returns a value.
  std::vector<std::string> run(const std::string& lines) {
    const auto r = invoke(lines);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    last_err_ = r.err;
    return r.out_lines();
  }
  // Standard error of the latest `run` only; the next call overwrites it, so log checks must come
  // before another `run`.
  std::string last_err_;
};

// `args` is spliced in unescaped and must already be valid JSON. The trailing newline ends the
// command, so results can be concatenated to run several commands in the same process.
std::string line(const std::string& cmd, const std::string& args = "{}") {
  return R"({"cmd":")" + cmd + R"(","args":)" + args + "}\n";
}

}  // namespace

TEST_F(QueueCommands, EmptyQueue) {
  // The fourth command shows that arguments are ignored by a command that takes none. Compaction
  // answers with the number of entries it removed, here 0.
  EXPECT_EQ(run(line("get_sync_queue_count") + line("get_sync_queue_entries") + line("get_failed_sync_entries") +
                line("get_sync_queue_count", R"({"anything":[1]})") + line("compact_sync_queue")),
            (std::vector<std::string>{R"({"ok":0})", R"({"ok":[]})", R"({"ok":[]})", R"({"ok":0})", R"({"ok":0})"}));
}

TEST_F(QueueCommands, ListingsAndCounts) {
  // Ids are assigned in insertion order, 1 to 6. Entry 2 has a payload that is not JSON, and entry
  // 5 has a status outside the known set, to show which listings leave it out.
  sql("INSERT INTO sync_queue (operation, entity_type, entity_id, payload, created_at, retries, last_error, status) VALUES"
      " ('createPage', 'page', 'p1', '{\"title\":\"T\"}', '2024-05-01 10:00:00', 0, NULL, 'pending'),"
      " ('updatePage', 'page', 'p1', 'x', '2024-05-01 10:00:01', 3, 'HTTP 409: stale', 'conflict'),"
      " ('deleteRow', 'row', 'r1', '{}', '2024-05-01 10:00:02', 1, 'HTTP 400: bad', 'failed'),"
      " ('updateRow', 'row', 'r2', '{}', '2024-05-01 10:00:03', 0, NULL, 'pending'),"
      " ('updateRow', 'row', 'r3', '{}', '2024-05-01 10:00:04', 0, NULL, 'odd'),"
      " ('addFavorite', 'favorite', 'f1', '{}', '2024-05-01 10:00:05', 0, NULL, 'pending');");
  // The count and the first listing take only `pending` entries: 1, 4 and 6, hence 3. The failed
  // listing takes both `conflict` and `failed`, entries 2 and 3. Entry 5 is in neither. The
  // payload comes back as a JSON string, not as a nested object, so its quotes are escaped.
  EXPECT_EQ(
      run(line("get_sync_queue_count") + line("get_sync_queue_entries") + line("get_failed_sync_entries")),
      (std::vector<std::string>{
          R"({"ok":3})",
          R"({"ok":[{"id":1,"operation":"createPage","entity_type":"page","entity_id":"p1","payload":"{\"title\":\"T\"}","created_at":"2024-05-01 10:00:00","retries":0,"last_error":null,"status":"pending"},)"
          R"({"id":4,"operation":"updateRow","entity_type":"row","entity_id":"r2","payload":"{}","created_at":"2024-05-01 10:00:03","retries":0,"last_error":null,"status":"pending"},)"
          R"({"id":6,"operation":"addFavorite","entity_type":"favorite","entity_id":"f1","payload":"{}","created_at":"2024-05-01 10:00:05","retries":0,"last_error":null,"status":"pending"}]})",
          R"({"ok":[{"id":2,"operation":"updatePage","entity_type":"page","entity_id":"p1","payload":"x","created_at":"2024-05-01 10:00:01","retries":3,"last_error":"HTTP 409: stale","status":"conflict"},)"
          R"({"id":3,"operation":"deleteRow","entity_type":"row","entity_id":"r1","payload":"{}","created_at":"2024-05-01 10:00:02","retries":1,"last_error":"HTTP 400: bad","status":"failed"}]})",
      }));
  // Every entry the server has not received, whatever its status, in ascending id.
  const auto unsent = run(line("get_unsent_sync_entries"));
  ASSERT_EQ(unsent.size(), 1u);
  std::vector<std::string> ids;
  // `{"id":` is six characters long, so the number starts at `at + 6` and runs to the next comma.
  // In `{"ok":[{"id":1,` the match is at 7 and the comma at 14, giving `substr(13, 1)`, which is
  // "1". Quotes inside a payload are escaped, so a payload cannot produce a false match.
  for (std::size_t at = unsent[0].find("{\"id\":"); at != std::string::npos; at = unsent[0].find("{\"id\":", at + 1))
    ids.push_back(unsent[0].substr(at + 6, unsent[0].find(',', at) - at - 6));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  // Entry 5 must appear with its unknown status unchanged, since this listing is the one that may
  // not lose it.
  EXPECT_NE(
      unsent[0].find(
          R"("entity_id":"r3","payload":"{}","created_at":"2024-05-01 10:00:04","retries":0,"last_error":null,"status":"odd"})"),
      std::string::npos);
}

TEST_F(QueueCommands, MarkingRetryingAndDeleting) {
  // These become ids 1 to 7. The starting retries and statuses matter: the marks below add to the
  // former, while a retry has to reset both.
  sql("INSERT INTO sync_queue (operation, entity_type, entity_id, payload, retries, status) VALUES"
      " ('updatePage', 'page', 'a', '{}', 0, 'pending'),"
      " ('updatePage', 'page', 'b', '{}', 1, 'conflict'),"
      " ('updatePage', 'page', 'c', '{}', 0, 'pending'),"
      " ('updatePage', 'page', 'd', '{}', 0, 'pending'),"
      " ('updateRow', 'row', 'e', '{\"base_updated_at\":\"t1\", \"title\":\"x\"}', 2, 'failed'),"
      " ('updateRow', 'row', 'f', '{\"base_updated_at\":\"t1\"}', 2, 'failed'),"
      " ('updateRow', 'row', 'g', 'not json', 2, 'conflict');");
  std::string input;
  // Four transient failures take entry 1 from 0 to 4 retries and leave it `pending`, one short of
  // the limit. Each call replaces the stored error, so "busy 4" remains.
  for (int i = 1; i <= 4; ++i)
    input += line("mark_sync_entry_failed",
                  R"({"entry_id":1,"error":"HTTP 503: busy )" + std::to_string(i) + R"(","kind":"transient"})");
  // Entry 2 is already in conflict. A transient failure raises its retries from 1 to 2 and
  // replaces the error but must not move it back to `pending`.
  input += line("mark_sync_entry_failed", R"({"entry_id":2,"error":"e2","kind":"transient"})");
  // The kind is matched with case: "Conflict" is not `conflict`, so entry 3 ends up `failed`,
  // whereas entry 4 on the next line becomes `conflict`.
  input += line("mark_sync_entry_failed", R"({"entry_id":3,"error":"e3","kind":"Conflict"})");
  input += line("mark_sync_entry_failed", R"({"entry_id":4,"error":"e4","kind":"conflict"})");
  // A forced retry drops `base_updated_at` from the payload. The payload is written out anew,
  // which is why the space before `"title"` is gone from the expected row.
  input += line("retry_sync_entry", R"({"entry_id":5,"force":true})");
  // Without force the payload stays as it was, base timestamp included; only status, retries and
  // error are reset.
  input += line("retry_sync_entry", R"({"entry_id":6,"force":false})");
  // A payload that cannot be parsed does not block a forced retry: the entry is reset and the text
  // kept as it is.
  input += line("retry_sync_entry", R"({"entry_id":7,"force":true})");
  input += line("retry_sync_entry", R"({"entry_id":6})");
  // Marking or deleting an id that does not exist counts as success, so a repeated call does no
  // harm.
  input += line("mark_sync_entry_failed", R"({"entry_id":99,"error":"x","kind":"permanent"})");
  input += line("delete_sync_queue_entry", R"({"entry_id":99})");
  // A string is not converted to a number. Entry 4 must therefore still be present in the rows
  // checked below.
  input += line("delete_sync_queue_entry", R"({"entry_id":"4"})");
  const auto out = run(input);
  ASSERT_EQ(out.size(), 14u);
  // Answers 0 to 9 are the seven marks followed by the three complete retries; index 10 is the
  // retry without `force`, which has no default.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], R"({"ok":null})") << i;
  EXPECT_EQ(
      out[10],
      R"({"err":"invalid args `force` for command `retry_sync_entry`: command retry_sync_entry missing required key force"})");
  EXPECT_EQ(out[11], R"({"ok":null})");
  EXPECT_EQ(out[12], R"({"ok":null})");
  EXPECT_EQ(
      out[13],
      R"({"err":"invalid args `entry_id` for command `delete_sync_queue_entry`: invalid type: string \"4\", expected i64"})");
  // The whole table is compared, so this also proves that the two rejected commands changed
  // nothing. COALESCE keeps the reset entries 5 to 7 from turning into NULL rows.
  EXPECT_EQ(
      rows(
          "SELECT id || '|' || status || '|' || retries || '|' || COALESCE(last_error, 'NULL') || '|' || payload FROM sync_queue ORDER BY id"),
      (std::vector<std::string>{
          "1|pending|4|HTTP 503: busy 4|{}",
          "2|conflict|2|e2|{}",
          "3|failed|1|e3|{}",
          "4|conflict|1|e4|{}",
          R"(5|pending|0|NULL|{"title":"x"})",
          R"(6|pending|0|NULL|{"base_updated_at":"t1"})",
          "7|pending|0|NULL|not json",
      }));

  // The fifth transient failure turns the entry failed; a deleted id is never handed out again.
  const auto more = run(
      line("mark_sync_entry_failed", R"({"entry_id":1,"error":"HTTP 503: busy 5","kind":"transient"})") +
      line("delete_sync_queue_entry", R"({"entry_id":7})") +
      line("enqueue_sync_entry",
           R"({"operation":"uploadFile","entity_type":"file","entity_id":"t1","payload":"{\"temp_id\":\"t1\"}"})") +
      line("enqueue_sync_entry", R"({"operation":"anything","entity_type":"x","entity_id":"","payload":"not json"})") +
      line("enqueue_sync_entry", R"({"operation":"a","entity_type":"x","entity_id":"y"})"));
  // Entry 7 had the highest id when it was deleted. A plain SQLite rowid would hand out 7 again,
  // so the answer 8 is what shows that ids are not reused. Operation, entity id and payload are
  // not validated on enqueue, but a missing payload key is an argument error and adds no entry.
  EXPECT_EQ(
      more,
      (std::vector<std::string>{
          R"({"ok":null})", R"({"ok":null})", R"({"ok":8})", R"({"ok":9})",
          R"({"err":"invalid args `payload` for command `enqueue_sync_entry`: command enqueue_sync_entry missing required key payload"})"}));
  EXPECT_EQ(rows("SELECT status || '|' || retries FROM sync_queue WHERE id = 1"), std::vector<std::string>{"failed|5"});
  EXPECT_EQ(
      rows(
          "SELECT operation || '|' || entity_id || '|' || payload || '|' || status || '|' || retries FROM sync_queue WHERE id >= 8"),
      (std::vector<std::string>{R"(uploadFile|t1|{"temp_id":"t1"}|pending|0)", "anything||not json|pending|0"}));
}

TEST_F(QueueCommands, ClearDirtyFlagByEntityType) {
  // `v1` is a page id on purpose: it is passed below as a view, and the page of that id must stay
  // dirty. Database `d1` has no flag of its own here and is tied to `dbpage` through `page_id`.
  sql("INSERT INTO pages (id, workspace_id, created_by, created_at, updated_at, dirty) VALUES"
      " ('p1', 'w', 'u', '', '', 1), ('dbpage', 'w', 'u', '', '', 1), ('v1', 'w', 'u', '', '', 1);"
      "INSERT INTO databases (id, workspace_id, page_id, created_by, created_at, updated_at) VALUES ('d1', 'w', 'dbpage', 'u', '', '');"
      "INSERT INTO database_rows (id, database_id, created_by, created_at, updated_at, dirty) VALUES ('r1', 'd1', 'u', '', '', 1);");
  // Four calls that must succeed without clearing anything: two types with no flag, although their
  // ids match existing pages, a type in the wrong case, and a page that does not exist.
  const auto out = run(line("clear_dirty_flag", R"({"entity_type":"view","entity_id":"v1"})") +
                       line("clear_dirty_flag", R"({"entity_type":"file","entity_id":"p1"})") +
                       line("clear_dirty_flag", R"({"entity_type":"Page","entity_id":"p1"})") +
                       line("clear_dirty_flag", R"({"entity_type":"page","entity_id":"missing"})"));
  EXPECT_EQ(out, std::vector<std::string>(4, R"({"ok":null})"));
  // Each text is the id followed by the flag, so "p11" is `p1` with dirty 1. `ORDER BY 1` sorts
  // the whole union and gives the mixed tables a fixed order.
  EXPECT_EQ(rows("SELECT id || dirty FROM pages UNION ALL SELECT id || dirty FROM database_rows ORDER BY 1"),
            (std::vector<std::string>{"dbpage1", "p11", "r11", "v11"}));
  // For a database the flag is cleared on the page that holds it, so `d1` clears `dbpage`.
  EXPECT_EQ(
      run(line("clear_dirty_flag", R"({"entity_type":"page","entity_id":"p1"})") +
          line("clear_dirty_flag", R"({"entity_type":"database","entity_id":"d1"})") +
          line("clear_dirty_flag", R"({"entity_type":"row","entity_id":"r1"})") +
          line("clear_dirty_flag", R"({"entity_id":"r1"})")),
      (std::vector<std::string>{
          R"({"ok":null})", R"({"ok":null})", R"({"ok":null})",
          R"({"err":"invalid args `entity_type` for command `clear_dirty_flag`: command clear_dirty_flag missing required key entity_type"})"}));
  EXPECT_EQ(rows("SELECT id || dirty FROM pages UNION ALL SELECT id || dirty FROM database_rows ORDER BY 1"),
            (std::vector<std::string>{"dbpage0", "p10", "r10", "v11"}));
}

TEST_F(QueueCommands, ReportReplayOutcomePublishesTheStatusFromTheCounts) {
  sql("INSERT INTO sync_queue (operation, entity_type, entity_id, payload, status) VALUES"
      " ('updatePage', 'page', 'a', '{}', 'pending'), ('updatePage', 'page', 'b', '{}', 'pending');");
  // The outcome may be an object or an array. An array fills the fields by position, synced,
  // failed, conflicts, so `[4,1]` means 4 synced and 1 failed. Missing fields count as 0 and
  // unknown keys are ignored. The large integer is one above the i64 maximum.
  const auto out = run(
      line("report_replay_outcome", R"({"outcome":{}})") + line("report_replay_outcome", R"({"outcome":[4,1]})") +
      line("report_replay_outcome", R"({"outcome":{"synced":-2,"conflicts":3,"other":"x"}})") +
      line("report_replay_outcome", R"({"outcome":[1,2,3,4]})") +
      line("report_replay_outcome", R"({"outcome":{"failed":1.5}})") +
      line("report_replay_outcome", R"({"outcome":null})") + line("report_replay_outcome", R"({"outcome":"x"})") +
      line("report_replay_outcome", R"({"outcome":{"synced":9223372036854775808}})") + line("report_replay_outcome"));
  // The event is the same for all three accepted reports, because it is built from the queue and
  // not from the reported numbers: `[4,1]` reports a failure, yet `failed` stays 0. Two pending
  // entries give "syncing".
  const std::string status =
      R"({"event":"sync-status","payload":{"status":"syncing","pending":2,"failed":0,"conflicts":0}})";
  // An accepted report yields two lines, the event before the answer; a rejected one yields only
  // its error and publishes nothing. Three accepted and six rejected reports make twelve lines.
  EXPECT_EQ(
      out,
      (std::vector<std::string>{
          status,
          R"({"ok":null})",
          status,
          R"({"ok":null})",
          status,
          R"({"ok":null})",
          R"({"err":"invalid args `outcome` for command `report_replay_outcome`: invalid length 4, expected fewer elements in array"})",
          R"({"err":"invalid args `outcome` for command `report_replay_outcome`: invalid type: floating point `1.5`, expected i64"})",
          R"({"err":"invalid args `outcome` for command `report_replay_outcome`: invalid type: null, expected struct ReplayOutcome"})",
          R"({"err":"invalid args `outcome` for command `report_replay_outcome`: invalid type: string \"x\", expected struct ReplayOutcome"})",
          R"({"err":"invalid args `outcome` for command `report_replay_outcome`: invalid value: integer `9223372036854775808`, expected i64"})",
          R"({"err":"invalid args `outcome` for command `report_replay_outcome`: command report_replay_outcome missing required key outcome"})",
      }));
  // The reported numbers show up only in the log. They are not range-checked, so -2 is logged as
  // it came.
  EXPECT_NE(
      last_err_.find(
          "[INFO][tamri_desktop_lib::commands::sync] sync: replay outcome \u2014 0 synced, 0 failed, 0 conflicts\n"),
      std::string::npos);
  EXPECT_NE(last_err_.find("sync: replay outcome \u2014 4 synced, 1 failed, 0 conflicts\n"), std::string::npos);
  EXPECT_NE(last_err_.find("sync: replay outcome \u2014 -2 synced, 0 failed, 3 conflicts\n"), std::string::npos);

  // A failed entry makes it "error"; a pending count never brings a replay request from this command.
  sql("UPDATE sync_queue SET status = 'failed' WHERE id = 2;");
  // One pending and one failed entry: the failure takes precedence over "syncing".
  EXPECT_EQ(run(line("report_replay_outcome", R"({"outcome":{}})")),
            (std::vector<std::string>{
                R"({"event":"sync-status","payload":{"status":"error","pending":1,"failed":1,"conflicts":0}})",
                R"({"ok":null})"}));
  sql("DELETE FROM sync_queue;");
  // An empty array is accepted like an empty object. With nothing left in the queue the status is
  // "synced".
  EXPECT_EQ(run(line("report_replay_outcome", R"({"outcome":[]})")),
            (std::vector<std::string>{
                R"({"event":"sync-status","payload":{"status":"synced","pending":0,"failed":0,"conflicts":0}})",
                R"({"ok":null})"}));
}

TEST_F(QueueCommands, CompactionWaitsForTheReplayPassToReport) {
  sql("INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES ('updatePage', 'page', 'p', '{\"title\":\"a\"}');");
  // A pass lists entry 1 and sends it; meanwhile the user edits the page again (entry 2). Compaction
  // must not fold entry 2 into entry 1, which the pass deletes once its request succeeded.
  const std::string edit = line(
      "enqueue_sync_entry",
      R"({"operation":"updatePage","entity_type":"page","entity_id":"p","payload":"{\"title\":\"b\"}"})");
  // All of this has to go through a single `run`, because the hold that listing puts on compaction
  // lives in the process. Split over two runs, the first compaction would no longer be held back.
  const auto out = run(line("get_sync_queue_entries") + edit + line("compact_sync_queue") +
                       line("delete_sync_queue_entry", R"({"entry_id":1})") + line("compact_sync_queue") +
                       line("report_replay_outcome", R"({"outcome":[1]})"));
  // Six commands give seven lines, since the report adds its event. Index 2 is the compaction with
  // both entries queued, and index 4 the one after entry 1 was deleted.
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[2], R"({"ok":0})");
  EXPECT_EQ(out[4], R"({"ok":0})");
  // The user's second edit survives the deletion of entry 1. Had it been folded into that entry,
  // the queue would now be empty and the edit lost.
  EXPECT_EQ(rows("SELECT id || payload FROM sync_queue"), std::vector<std::string>{R"(2{"title":"b"})"});

  // Once the outcome is reported, compaction runs again.
  EXPECT_EQ(run(edit + line("compact_sync_queue")), (std::vector<std::string>{R"({"ok":3})", R"({"ok":1})"}));
  EXPECT_EQ(rows("SELECT id || payload FROM sync_queue"), std::vector<std::string>{R"(2{"title":"b"})"});
  // A pass that never reports holds compaction off in this process only until it lapses; a new
  // process starts without one.
  EXPECT_EQ(run(line("get_sync_queue_entries") + edit + line("compact_sync_queue")).back(), R"({"ok":0})");
  EXPECT_EQ(run(line("compact_sync_queue")), std::vector<std::string>{R"({"ok":1})"});
}

TEST_F(QueueCommands, DiscardRemovesTheEntryAndWhatItCreated) {
  // The queue entries get ids 1 to 4. `p1` has both a create and an update queued, and `p2` only
  // an update, so that discarding a create can be told apart from discarding an update.
  sql("INSERT INTO pages (id, workspace_id, created_by, created_at, updated_at, dirty) VALUES"
      " ('p1', 'w', 'u', '', '', 1), ('dbpage', 'w', 'u', '', '', 1), ('p2', 'w', 'u', '', '', 1);"
      "INSERT INTO databases (id, workspace_id, page_id, created_by, created_at, updated_at) VALUES ('d1', 'w', 'dbpage', 'u', '', '');"
      "INSERT INTO database_rows (id, database_id, created_by, created_at, updated_at) VALUES ('r1', 'd1', 'u', '', '');"
      "INSERT INTO database_properties (id, database_id, name, type, created_at) VALUES ('pr1', 'd1', 'n', 't', '');"
      "INSERT INTO database_views (id, database_id, name, type, created_by, created_at, updated_at) VALUES ('v1', 'd1', 'n', 't', 'u', '', '');"
      "INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES"
      " ('createDatabase', 'database', 'd1', '{}'), ('createPage', 'page', 'p1', '{}'),"
      " ('updatePage', 'page', 'p1', '{}'), ('updatePage', 'page', 'p2', '{}');");
  // Entry 3 is deliberately not discarded. Id 42 does not exist and is still answered with
  // success, while a missing `entry_id` is an error.
  EXPECT_EQ(
      run(line("discard_sync_entry", R"({"entry_id":1})") + line("discard_sync_entry", R"({"entry_id":2})") +
          line("discard_sync_entry", R"({"entry_id":4})") + line("discard_sync_entry", R"({"entry_id":42})") +
          line("discard_sync_entry", "{}")),
      (std::vector<std::string>{
          R"({"ok":null})", R"({"ok":null})", R"({"ok":null})", R"({"ok":null})",
          R"({"err":"invalid args `entry_id` for command `discard_sync_entry`: command discard_sync_entry missing required key entry_id"})"}));
  // The database took its page, properties, rows and views; the discarded create left the page's
  // later update queued; discarding an update leaves the page dirty.
  EXPECT_EQ(rows("SELECT id || dirty FROM pages"), std::vector<std::string>{"p21"});
  auto conn = db();
  // Counts cannot be negative, so a sum of 0 proves that each of the four tables is empty.
  EXPECT_EQ(query_i64(conn,
                      "SELECT (SELECT COUNT(*) FROM databases) + (SELECT COUNT(*) FROM database_rows) + "
                      "(SELECT COUNT(*) FROM database_properties) + (SELECT COUNT(*) FROM database_views)"),
            0);
  // Entry 3 stays even though its page `p1` is gone: a discard removes the one entry it names, not
  // others for the same entity.
  EXPECT_EQ(rows("SELECT id || operation || entity_id FROM sync_queue"), std::vector<std::string>{"3updatePagep1"});
}

TEST_F(QueueCommands, DiscardingAnUploadRemovesItsRecordAndFile) {
  const fs::path pending = data_dir() / "files" / "pending";
  // Each temporary stream closes at the end of its statement, so the content is on disk before any
  // command runs. The folder `files/pending` has to exist already after `SetUp`, because opening a
  // stream does not create folders.
  std::ofstream(pending / "t1.pdf") << "pdf";
  std::ofstream(pending / "t3.png") << "png";
  std::ofstream(data_dir() / "outside.txt") << "keep";
  fs::create_directories(data_dir() / "files" / "pending" / "dir");
  // Stored paths are relative to the `files` folder. `../outside.txt`, `pending/../../outside.txt`
  // and the absolute path of `t6` all lead to the same file in the data folder, one level above
  // it, which must survive. `t2` names a file that was never written, and `t7` names a directory.
  sql("INSERT INTO cached_files (id, local_path, filename, content_type, size_bytes) VALUES"
      " ('t1', 'pending/t1.pdf', 'scan.PDF', 'application/pdf', 3),"
      " ('t2', 'pending/t2.pdf', 'gone.pdf', 'application/pdf', 3),"
      " ('t4', '../outside.txt', 'x', 'text/plain', 4),"
      " ('t5', 'pending/../../outside.txt', 'x', 'text/plain', 4),"
      " ('t6', '" +
      (data_dir() / "outside.txt").string() +
      "', 'x', 'text/plain', 4),"
      " ('t7', 'pending/dir', 'x', 'text/plain', 4),"
      // t3.png belongs to another row: the entry of t3, which has no row, has no path to remove.
      " ('other', 'pending/t3.png', 'x', 'image/png', 3);"
      "INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES"
      " ('uploadFile', 'file', 't1', '{}'), ('uploadFile', 'file', 't2', '{}'), ('uploadFile', 'file', 't3', '{}'),"
      " ('uploadFile', 'file', 't4', '{}'), ('uploadFile', 'file', 't5', '{}'), ('uploadFile', 'file', 't6', '{}'),"
      " ('uploadFile', 'file', 't7', '{}');");
  std::string input;
  // The queue ids 1 to 7 match `t1` to `t7`, since the entries were inserted in that order.
  for (int id = 1; id <= 7; ++id) input += line("discard_sync_entry", R"({"entry_id":)" + std::to_string(id) + "}");
  // A refused or failed file removal does not fail the command. It is reported only in the log,
  // and the entry is still discarded.
  EXPECT_EQ(run(input), std::vector<std::string>(7, R"({"ok":null})"));
  EXPECT_FALSE(fs::exists(pending / "t1.pdf"));
  EXPECT_TRUE(fs::exists(pending / "t3.png"));  // no record, so no path: the file is not touched
  EXPECT_TRUE(fs::exists(data_dir() / "outside.txt"));
  // The directory is empty, so a call such as `fs::remove` would delete it. That it remains shows
  // that only files are removed.
  EXPECT_TRUE(fs::is_directory(pending / "dir"));
  // The records of `t4` to `t7` are gone although nothing was deleted on disk for them. `other`
  // stays because records are matched by the entry's entity id, not by path.
  EXPECT_EQ(rows("SELECT id FROM cached_files UNION ALL SELECT id FROM sync_queue"), std::vector<std::string>{"other"});
  // A file already gone is no failure; paths that could leave the files folder are refused.
  EXPECT_EQ(last_err_.find("failed to remove discarded upload " + (pending / "t2.pdf").string()), std::string::npos);
  // The message quotes the path as stored, not as resolved, which is why the next check also finds
  // the `..` parts unchanged.
  EXPECT_NE(
      last_err_.find(
          R"(sync: refused to remove discarded upload "../outside.txt": the stored path leaves the files folder)"),
      std::string::npos)
      << last_err_;
  EXPECT_NE(last_err_.find(R"(refused to remove discarded upload "pending/../../outside.txt")"), std::string::npos);
  EXPECT_NE(last_err_.find("refused to remove discarded upload \"" + (data_dir() / "outside.txt").string()),
            std::string::npos);
  // The directory passes the path check and fails only at the removal itself, hence "failed"
  // instead of "refused". The text and number are the system's own error for unlinking a directory
  // on Linux, so this check depends on the platform.
  EXPECT_NE(last_err_.find("[WARN][tamri_desktop_lib::commands::sync] sync: failed to remove discarded upload " +
                           (pending / "dir").string() + ": Is a directory (os error 21)"),
            std::string::npos);
}

TEST_F(QueueCommands, AFailedDiscardChangesNothing) {
  std::ofstream(data_dir() / "files" / "pending" / "t1.pdf") << "pdf";
  // The trigger is stored in the schema, so it also acts on the connection the command opens. It
  // aborts the deletion of the cached file record partway through the discard.
  sql("INSERT INTO cached_files (id, local_path, filename, content_type, size_bytes) VALUES ('t1', 'pending/t1.pdf', 'a', 'b', 3);"
      "INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES ('uploadFile', 'file', 't1', '{}');"
      "CREATE TRIGGER refuse BEFORE DELETE ON cached_files BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
  // The text given to RAISE comes back as the command's error, without a prefix.
  EXPECT_EQ(run(line("discard_sync_entry", R"({"entry_id":1})")),
            std::vector<std::string>{R"({"err":"injected failure"})"});
  // The first "t1" is the file record and the second the queue entry. Both must remain, so the two
  // deletions have to succeed or be rolled back together.
  EXPECT_EQ(rows("SELECT id FROM cached_files UNION ALL SELECT entity_id FROM sync_queue"),
            (std::vector<std::string>{"t1", "t1"}));
  // A deleted file cannot be rolled back, so it may be removed only once the database changes have
  // succeeded. Removing it earlier would leave a queued upload with nothing to send.
  EXPECT_TRUE(fs::exists(data_dir() / "files" / "pending" / "t1.pdf"));
}
