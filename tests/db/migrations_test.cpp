/*
 * Checks what run_migrations does to real SQLite files: an empty one, fixtures at schema versions
 * 1 and 2, one already up to date, one at a higher version, and some on which a script fails. Each
 * test opens a database in its own temporary folder, brings it to a starting state, begins a log
 * capture and then migrates, so that the records of the setup stay out of the result. Schema and
 * rows are read back as strings through SQL and compared with literals. Upgraded files are also
 * compared with a freshly migrated one, since both routes must end in the same columns.
 */
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "db/migrations.hpp"
#include "db_test_support.hpp"

namespace tamri::db {
namespace {

using testing::columns_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::open_or_die;
using testing::query_i64;
using testing::query_texts;
using testing::read_fixture;
using testing::TempDir;

// The database layer's Info records, in order.
std::vector<std::string> db_records(const log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& r : capture.records()) {
    // Both the target and the level must match, so a record from another part of the program or at
    // another level does not disturb the exact lists the tests compare against.
    if (r.target == log::target::DB && r.level == log::Level::Info) out.push_back(r.message);
  }
  return out;
}

// Kept in alphabetical order because user_tables sorts by name and the vectors are compared
// element by element. A table added by a new migration has to go in at its sorted place.
const std::vector<std::string> ALL_TABLES = {"cached_files", "database_properties", "database_rows", "database_views",
                                             "databases",    "favorites",           "local_user",    "pages",
                                             "sync_queue",   "workspaces"};

std::vector<std::string> user_tables(Connection& conn) {
  // The name filter hides SQLite's own tables. It matters here because sync_queue uses
  // AUTOINCREMENT, which makes SQLite add sqlite_sequence.
  return query_texts(conn,
                     "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

// Every column of a table as "name TYPE[ NOT NULL][ DEFAULT x][ PRIMARY KEY]".
std::vector<std::string> column_specs(Connection& conn, const std::string& table) {
  // In SQL, joining text with NULL gives NULL, so a column without a default needs the iif or its
  // whole line would be lost. The name notnull is quoted because it is also an SQLite keyword. pk
  // is 0 for a column outside the primary key and its position in the key otherwise, which iif
  // takes as true. For example, a required text column with an empty default reads "title TEXT NOT
  // NULL DEFAULT ''".
  return query_texts(conn,
                     "SELECT name || ' ' || type || iif(\"notnull\", ' NOT NULL', '') ||"
                     " iif(dflt_value IS NULL, '', ' DEFAULT ' || dflt_value) || iif(pk, ' PRIMARY KEY', '')"
                     " FROM pragma_table_info('" +
                         table + "') ORDER BY cid");
}

// Every schema object with its SQL, to see that nothing changed.
std::vector<std::string> schema_of(Connection& conn) {
  // Indexes that SQLite creates itself for a key have NULL in the sql column; ifnull keeps their
  // type and name in the comparison.
  return query_texts(conn, "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY name");
}

// SQLite stores this number in the database file itself and a new file starts at 0. The tests use
// it to see how far the migrations got.
std::int64_t user_version(Connection& conn) { return query_i64(conn, "PRAGMA user_version"); }

bool has_column(Connection& conn, const std::string& table, const std::string& column) {
  return query_i64(conn, "SELECT count(*) FROM pragma_table_info('" + table + "') WHERE name = '" + column + "'") == 1;
}

TEST(Migrations, NewFileGetsTheWholeSchema) {
  TempDir dir;
  // dir is declared before conn, so the connection closes before the folder is removed.
  auto conn = open_or_die(dir / "tamri.db");
  log::Capture capture;
  auto r = run_migrations(conn);
  ASSERT_TRUE(r.has_value()) << r.error().message;

  // Three scripts ran, one per version, and no transaction is left open after the last of them.
  EXPECT_EQ(user_version(conn), 3);
  EXPECT_TRUE(conn.is_autocommit());
  EXPECT_EQ(user_tables(conn), ALL_TABLES);  // yjs_documents was dropped by v2
  EXPECT_THAT(db_records(capture), ElementsAre("db: applied schema migration v1", "db: applied schema migration v2",
                                               "db: applied schema migration v3"));

  // Indexes: "name table(column)", partial ones marked.
  EXPECT_THAT(
      query_texts(conn,
                  "SELECT m.name || ' ' || m.tbl_name || '(' || ii.name || ')' || iif(il.partial, ' partial', '')"
                  " FROM sqlite_master m JOIN pragma_index_info(m.name) ii"
                  " JOIN pragma_index_list(m.tbl_name) il ON il.name = m.name"
                  " WHERE m.type = 'index' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name"),
      ElementsAre("idx_db_props_database database_properties(database_id)",
                  "idx_db_rows_database database_rows(database_id)", "idx_db_rows_dirty database_rows(dirty) partial",
                  "idx_db_views_database database_views(database_id)", "idx_pages_dirty pages(dirty) partial",
                  "idx_pages_last_viewed_at pages(last_viewed_at)", "idx_pages_parent pages(parent_id)",
                  "idx_pages_workspace pages(workspace_id)", "idx_sync_queue_created sync_queue(created_at)",
                  "idx_sync_queue_status sync_queue(status)"));

  // Columns are listed in table order, which is part of the check. ALTER TABLE adds a column at
  // the end, so in pages the ones from content_bytes onwards follow the older ones. A default is
  // shown as the text of its expression: datetime('now') stands there as written, not as a time.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"local_user",
       {"id TEXT PRIMARY KEY", "email TEXT NOT NULL", "name TEXT NOT NULL", "is_admin INTEGER NOT NULL DEFAULT 0",
        "cached_at TEXT NOT NULL DEFAULT datetime('now')"}},
      {"workspaces",
       {"id TEXT PRIMARY KEY", "name TEXT NOT NULL", "slug TEXT NOT NULL", "owner_id TEXT NOT NULL",
        "role TEXT NOT NULL", "created_at TEXT NOT NULL DEFAULT ''", "updated_at TEXT NOT NULL DEFAULT ''",
        "cached_at TEXT NOT NULL DEFAULT datetime('now')"}},
      {"pages",
       {"id TEXT PRIMARY KEY",
        "workspace_id TEXT NOT NULL",
        "parent_id TEXT",
        "title TEXT NOT NULL DEFAULT ''",
        "icon TEXT NOT NULL DEFAULT ''",
        "cover_image TEXT NOT NULL DEFAULT ''",
        "content TEXT",
        "position REAL NOT NULL DEFAULT 0",
        "page_type TEXT NOT NULL DEFAULT 'document'",
        "page_width TEXT NOT NULL DEFAULT 'lg'",
        "created_by TEXT NOT NULL",
        "created_at TEXT NOT NULL",
        "updated_at TEXT NOT NULL",
        "locked_by TEXT",
        "locked_at TEXT",
        "locked_by_name TEXT",
        "cached_at TEXT NOT NULL DEFAULT datetime('now')",
        "dirty INTEGER NOT NULL DEFAULT 0",
        "server_updated_at TEXT",
        "content_bytes INTEGER NOT NULL DEFAULT 0",
        "yjs_state_bytes INTEGER NOT NULL DEFAULT 0",
        "db_bytes INTEGER NOT NULL DEFAULT 0",
        "has_collab_doc INTEGER NOT NULL DEFAULT 0",
        "cached_for TEXT",
        "last_viewed_at TEXT",
        "page_font TEXT NOT NULL DEFAULT 'default'",
        "prefetch_attempts INTEGER NOT NULL DEFAULT 0",
        "prefetch_failed_at TEXT"}},
      {"databases",
       {"id TEXT PRIMARY KEY", "workspace_id TEXT NOT NULL", "page_id TEXT NOT NULL", "title TEXT NOT NULL DEFAULT ''",
        "created_by TEXT NOT NULL", "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL",
        "cached_at TEXT NOT NULL DEFAULT datetime('now')"}},
      {"database_properties",
       {"id TEXT PRIMARY KEY", "database_id TEXT NOT NULL", "name TEXT NOT NULL", "type TEXT NOT NULL",
        "config TEXT NOT NULL DEFAULT '{}'", "position REAL NOT NULL DEFAULT 0", "created_at TEXT NOT NULL"}},
      {"database_rows",
       {"id TEXT PRIMARY KEY", "database_id TEXT NOT NULL", "cells TEXT NOT NULL DEFAULT '{}'",
        "position REAL NOT NULL DEFAULT 0", "created_by TEXT NOT NULL", "created_at TEXT NOT NULL",
        "updated_at TEXT NOT NULL", "dirty INTEGER NOT NULL DEFAULT 0", "server_updated_at TEXT"}},
      {"database_views",
       {"id TEXT PRIMARY KEY", "database_id TEXT NOT NULL", "name TEXT NOT NULL", "type TEXT NOT NULL",
        "config TEXT NOT NULL DEFAULT '{}'", "position REAL NOT NULL DEFAULT 0", "created_by TEXT NOT NULL",
        "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL"}},
      {"favorites",
       {"id TEXT PRIMARY KEY", "user_id TEXT NOT NULL", "page_id TEXT NOT NULL", "position REAL NOT NULL DEFAULT 0",
        "page_title TEXT NOT NULL DEFAULT ''", "page_icon TEXT NOT NULL DEFAULT ''",
        "page_type TEXT NOT NULL DEFAULT 'document'", "page_workspace_id TEXT NOT NULL", "created_at TEXT NOT NULL"}},
      {"cached_files",
       {"id TEXT PRIMARY KEY", "local_path TEXT NOT NULL", "filename TEXT NOT NULL", "content_type TEXT NOT NULL",
        "size_bytes INTEGER NOT NULL", "server_url TEXT NOT NULL DEFAULT ''",
        "cached_at TEXT NOT NULL DEFAULT datetime('now')", "last_accessed_at TEXT", "page_id TEXT"}},
      {"sync_queue",
       {"id INTEGER PRIMARY KEY", "operation TEXT NOT NULL", "entity_type TEXT NOT NULL", "entity_id TEXT NOT NULL",
        "payload TEXT NOT NULL", "created_at TEXT NOT NULL DEFAULT datetime('now')",
        "retries INTEGER NOT NULL DEFAULT 0", "last_error TEXT", "status TEXT NOT NULL DEFAULT 'pending'"}},
  };
  // The table name is printed on a mismatch, as the loop would otherwise not tell which entry
  // differed.
  for (const auto& [table, columns] : expected) EXPECT_EQ(column_specs(conn, table), columns) << table;

  // The three child tables of databases cascade on delete; sync_queue ids are AUTOINCREMENT.
  for (std::string table : {"database_properties", "database_rows", "database_views"}) {
    // The words from, table and to are SQL keywords and must be quoted to be read as column names.
    // ElementsAre with one string also demands that the table has exactly one foreign key.
    EXPECT_THAT(query_texts(conn,
                            "SELECT \"from\" || '->' || \"table\" || '.' || \"to\" || ' ' || on_delete"
                            " FROM pragma_foreign_key_list('" +
                                table + "')"),
                ElementsAre("database_id->databases.id CASCADE"))
        << table;
  }
  // SQLite creates sqlite_sequence when the first AUTOINCREMENT table is made. This is the way to
  // see it here, as column_specs prints the id as a plain INTEGER PRIMARY KEY.
  EXPECT_EQ(query_i64(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"), 1);
}

// A starting state on which run_migrations must succeed without doing anything: how to reach it,
// and the version and tables that must still be there afterwards.
struct UntouchedCase {
  std::string name;
  // Runs before the log capture begins, so it may itself migrate the file without its records
  // being counted.
  std::function<void(Connection&)> prepare;
  std::int64_t version;
  std::vector<std::string> tables;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of the type. Without
// it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const UntouchedCase& c, std::ostream* os) { *os << c.name; }

class MigrationsLeaveAlone : public ::testing::TestWithParam<UntouchedCase> {};

// Takes the text of the whole schema before and after the run. Comparing version and table names
// alone would miss a changed column or index.
TEST_P(MigrationsLeaveAlone, RunsNothingAndLogsNothing) {
  const auto& c = GetParam();
  TempDir dir;
  auto conn = open_or_die(dir / "tamri.db");
  c.prepare(conn);
  // Must come after prepare, which creates the tables, and before the run it is compared with.
  const auto schema_before = schema_of(conn);

  log::Capture capture;
  auto r = run_migrations(conn);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_THAT(db_records(capture), IsEmpty());
  EXPECT_EQ(user_version(conn), c.version);
  EXPECT_EQ(user_tables(conn), c.tables);
  EXPECT_EQ(schema_of(conn), schema_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MigrationsLeaveAlone,
    ::testing::Values(UntouchedCase{"UpToDate",
                                    [](Connection& conn) {
                                      // The first run brings the file to version 3; the run under
                                      // test then finds nothing left to apply.
                                      ASSERT_TRUE(run_migrations(conn));
                                      ASSERT_TRUE(conn.execute(
                                          "INSERT INTO local_user (id, email, name) VALUES ('u', 'e', 'n')"));
                                    },
                                    3, ALL_TABLES},
                      UntouchedCase{"NewerVersion",
                                    [](Connection& conn) {
                                      // Version 7 is above the 3 that the migrations reach. Such a
                                      // file must be accepted as it is, with its one table and
                                      // without the tables of this schema being added.
                                      ASSERT_TRUE(conn.execute_batch("CREATE TABLE future(x); PRAGMA user_version=7;"));
                                    },
                                    7,
                                    {"future"}}),
    [](const auto& info) { return info.param.name; });

// A fixture loaded into a fresh file.
Connection load_fixture(const TempDir& dir, const std::string& name) {
  // The file lives in the caller's folder, so dir has to outlive the returned connection.
  auto conn = open_or_die(dir / "tamri.db");
  auto r = conn.execute_batch(read_fixture(name));
  // A fatal ASSERT returns without a value and does not compile in a function that returns a
  // connection, hence EXPECT here.
  EXPECT_TRUE(r.has_value()) << name << ": " << (r ? "" : r.error().message);
  return conn;
}

// The columns of every table of a freshly migrated file.
std::map<std::string, std::vector<std::string>> fresh_columns() {
  // Uses a folder of its own, so it can be called while a test has its database open.
  TempDir dir;
  auto conn = open_or_die(dir / "fresh.db");
  EXPECT_TRUE(run_migrations(conn));
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& t : ALL_TABLES) out[t] = column_specs(conn, t);
  return out;
}

TEST(Migrations, FromVersion1RewritesTheQueuedPageUpdates) {
  TempDir dir;
  auto conn = load_fixture(dir, "schema_v1.sql");
  // The fixture sets its own version. Checking it first shows that the upgrade really starts at 1,
  // as the expected log records assume.
  ASSERT_EQ(user_version(conn), 1);

  log::Capture capture;
  auto r = run_migrations(conn);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_THAT(db_records(capture), ElementsAre("db: applied schema migration v2", "db: applied schema migration v3"));
  EXPECT_EQ(user_version(conn), 3);

  // Page updates lose their content; one left with nothing is dropped; text that is not JSON and
  // other operations stay as they were. Every entry is pending.
  EXPECT_THAT(query_texts(conn,
                          "SELECT id || ' ' || operation || ' ' || status || ' ' || payload"
                          " FROM sync_queue ORDER BY id"),
              ElementsAre("1 updatePage pending {\"title\":\"A\"}", "3 updatePage pending not json {",
                          "4 createPage pending {\"content\":{\"type\":\"doc\"},\"title\":\"B\"}",
                          "6 updatePage pending {\"title\":\"C\",\"icon\":\"x\"}", "7 deletePage pending {}"));

  EXPECT_EQ(user_tables(conn), ALL_TABLES);
  // fresh_columns runs all three migrations itself, so it is called after the log records have
  // been compared.
  const auto fresh = fresh_columns();
  // The order of columns counts as well: a column that an upgrade adds in another place than a new
  // file has it fails here.
  for (const auto& t : ALL_TABLES) EXPECT_EQ(column_specs(conn, t), fresh.at(t)) << t;
  // Cached content measured; no server version was known before v2.
  EXPECT_THAT(query_texts(conn,
                          "SELECT id || ' ' || content_bytes || ' ' || ifnull(cached_for, 'NULL')"
                          " FROM pages ORDER BY id"),
              ElementsAre("p1 27 NULL", "p2 0 NULL"));
}

TEST(Migrations, FromVersion2MeasuresCachedPagesAndFiles) {
  TempDir dir;
  auto conn = load_fixture(dir, "schema_v2.sql");
  ASSERT_EQ(user_version(conn), 2);

  log::Capture capture;
  auto r = run_migrations(conn);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_THAT(db_records(capture), ElementsAre("db: applied schema migration v3"));
  EXPECT_EQ(user_version(conn), 3);

  // content_bytes counts UTF-8 bytes (p1 has 7 characters in 12 bytes); a page without content
  // keeps 0 and no cached_for; an empty content is still cached.
  EXPECT_THAT(query_texts(conn,
                          "SELECT id || ' ' || content_bytes || ' ' || ifnull(cached_for, 'NULL')"
                          " FROM pages ORDER BY id"),
              ElementsAre("p1 12 2024-05-01T10:00:00Z", "p2 0 NULL", "p3 0 2024-05-03T08:00:00Z"));
  // last_accessed_at must have been filled for files cached before the upgrade; if it were NULL
  // the joined text would be NULL as well. page_id stays NULL.
  EXPECT_THAT(query_texts(conn,
                          "SELECT id || ' ' || last_accessed_at || ' ' || ifnull(page_id, 'NULL')"
                          " FROM cached_files ORDER BY id"),
              ElementsAre("f1 2024-04-01 08:00:00 NULL", "f2 2024-04-02 09:30:00 NULL"));
  // Exactly one queue entry is expected, and its status must read failed and not the default
  // pending.
  EXPECT_THAT(query_texts(conn, "SELECT status FROM sync_queue"), ElementsAre("failed"));

  const auto fresh = fresh_columns();
  for (const auto& t : ALL_TABLES) EXPECT_EQ(column_specs(conn, t), fresh.at(t)) << t;
}

// One way to make a script fail halfway. The sabotage adds a column that a later migration wants
// to add too, so SQLite stops that statement with a duplicate column error.
struct FailureCase {
  std::string name;
  std::string fixture;
  std::string sabotage;  // run on the loaded fixture before migrating
  std::string error;
  std::int64_t version;                                     // the file's version afterwards
  // Columns that the failed script, or one after it, would have added. The sabotaged column itself
  // cannot be listed, since it was there before the run.
  std::vector<std::pair<std::string, std::string>> absent;  // table, column
  std::vector<std::string> records;                         // migrations reported as applied
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class MigrationFailure : public ::testing::TestWithParam<FailureCase> {};

// A script must take effect as a whole or not at all, and the first failure ends the run. The
// checks therefore look for leftovers: an open transaction, a raised version, added columns and
// log records.
TEST_P(MigrationFailure, RollsBackTheScriptAndStops) {
  const auto& c = GetParam();
  TempDir dir;
  auto conn = load_fixture(dir, c.fixture);
  ASSERT_TRUE(conn.execute_batch(c.sabotage));

  log::Capture capture;
  auto r = run_migrations(conn);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, c.error);
  // Autocommit is on only outside a transaction, so this shows that the failed script's
  // transaction was ended and the connection can be used again.
  EXPECT_TRUE(conn.is_autocommit());
  EXPECT_EQ(user_version(conn), c.version);
  for (const auto& [table, column] : c.absent) EXPECT_FALSE(has_column(conn, table, column)) << table << "." << column;
  EXPECT_EQ(db_records(capture), c.records);
  // This index is on a column that version 3 adds, and in none of the cases does version 3
  // complete.
  EXPECT_EQ(query_i64(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_pages_last_viewed_at'"), 0);
}

// In the first two cases version 3 fails and the file stays at 2. In the last, version 2 fails, so
// the file stays at 1 and lacks the columns of both scripts.
INSTANTIATE_TEST_SUITE_P(
    Cases, MigrationFailure,
    ::testing::Values(
        FailureCase{"FirstStatementOfV3",
                    "schema_v2.sql",
                    "ALTER TABLE pages ADD COLUMN content_bytes INTEGER NOT NULL DEFAULT 0;",
                    "duplicate column name: content_bytes",
                    2,
                    {{"pages", "yjs_state_bytes"},
                     {"pages", "cached_for"},
                     {"pages", "page_font"},
                     {"cached_files", "last_accessed_at"}},
                    {}},
        // Fails after nine ALTERs and an UPDATE of v3 ran: all of them are undone.
        FailureCase{"LateStatementOfV3",
                    "schema_v2.sql",
                    "ALTER TABLE cached_files ADD COLUMN page_id TEXT;",
                    "duplicate column name: page_id",
                    2,
                    {{"pages", "content_bytes"}, {"pages", "prefetch_failed_at"}, {"cached_files", "last_accessed_at"}},
                    {}},
        // A failing v2 keeps v3 from running at all.
        FailureCase{"V2StopsV3",
                    "schema_v1.sql",
                    "ALTER TABLE sync_queue ADD COLUMN status TEXT;",
                    "duplicate column name: status",
                    1,
                    {{"pages", "server_updated_at"}, {"pages", "content_bytes"}},
                    {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tamri::db
