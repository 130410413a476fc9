#include "db/migrations.hpp"

#include <string>

#include "base/log.hpp"
#include "db/transaction.hpp"

namespace tamri::db {
namespace {

// v1: the base schema.
constexpr std::string_view MIGRATION_1 = R"sql(
CREATE TABLE IF NOT EXISTS local_user (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL,
    name TEXT NOT NULL,
    is_admin INTEGER NOT NULL DEFAULT 0,
    cached_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS workspaces (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    slug TEXT NOT NULL,
    owner_id TEXT NOT NULL,
    role TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT '',
    updated_at TEXT NOT NULL DEFAULT '',
    cached_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS pages (
    id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL,
    parent_id TEXT,
    title TEXT NOT NULL DEFAULT '',
    icon TEXT NOT NULL DEFAULT '',
    cover_image TEXT NOT NULL DEFAULT '',
    content TEXT,
    position REAL NOT NULL DEFAULT 0,
    page_type TEXT NOT NULL DEFAULT 'document',
    page_width TEXT NOT NULL DEFAULT 'lg',
    created_by TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    locked_by TEXT,
    locked_at TEXT,
    locked_by_name TEXT,
    cached_at TEXT NOT NULL DEFAULT (datetime('now')),
    dirty INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS yjs_documents (
    page_id TEXT PRIMARY KEY,
    state BLOB,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS databases (
    id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL,
    page_id TEXT NOT NULL,
    title TEXT NOT NULL DEFAULT '',
    created_by TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    cached_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS database_properties (
    id TEXT PRIMARY KEY,
    database_id TEXT NOT NULL,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    config TEXT NOT NULL DEFAULT '{}',
    position REAL NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    FOREIGN KEY (database_id) REFERENCES databases(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS database_rows (
    id TEXT PRIMARY KEY,
    database_id TEXT NOT NULL,
    cells TEXT NOT NULL DEFAULT '{}',
    position REAL NOT NULL DEFAULT 0,
    created_by TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    dirty INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (database_id) REFERENCES databases(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS database_views (
    id TEXT PRIMARY KEY,
    database_id TEXT NOT NULL,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    config TEXT NOT NULL DEFAULT '{}',
    position REAL NOT NULL DEFAULT 0,
    created_by TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (database_id) REFERENCES databases(id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS favorites (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    page_id TEXT NOT NULL,
    position REAL NOT NULL DEFAULT 0,
    page_title TEXT NOT NULL DEFAULT '',
    page_icon TEXT NOT NULL DEFAULT '',
    page_type TEXT NOT NULL DEFAULT 'document',
    page_workspace_id TEXT NOT NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS cached_files (
    id TEXT PRIMARY KEY,
    local_path TEXT NOT NULL,
    filename TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    server_url TEXT NOT NULL DEFAULT '',
    cached_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS sync_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    operation TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    payload TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    retries INTEGER NOT NULL DEFAULT 0,
    last_error TEXT
);

CREATE INDEX IF NOT EXISTS idx_pages_workspace ON pages(workspace_id);
CREATE INDEX IF NOT EXISTS idx_pages_parent ON pages(parent_id);
CREATE INDEX IF NOT EXISTS idx_db_rows_database ON database_rows(database_id);
CREATE INDEX IF NOT EXISTS idx_db_props_database ON database_properties(database_id);
CREATE INDEX IF NOT EXISTS idx_db_views_database ON database_views(database_id);
CREATE INDEX IF NOT EXISTS idx_sync_queue_created ON sync_queue(created_at);
CREATE INDEX IF NOT EXISTS idx_pages_dirty ON pages(dirty) WHERE dirty = 1;
CREATE INDEX IF NOT EXISTS idx_db_rows_dirty ON database_rows(dirty) WHERE dirty = 1;
)sql";

// v2: queue status, server timestamps for conflict checks, Yjs state no longer kept locally, and
// queued page updates no longer carry the page content (an update left with nothing is dropped).
constexpr std::string_view MIGRATION_2 = R"sql(
ALTER TABLE sync_queue ADD COLUMN status TEXT NOT NULL DEFAULT 'pending';
ALTER TABLE pages ADD COLUMN server_updated_at TEXT;
ALTER TABLE database_rows ADD COLUMN server_updated_at TEXT;
CREATE INDEX IF NOT EXISTS idx_sync_queue_status ON sync_queue(status);
DROP TABLE IF EXISTS yjs_documents;
UPDATE sync_queue SET payload = json_remove(payload, '$.content') WHERE operation = 'updatePage' AND json_valid(payload);
DELETE FROM sync_queue WHERE operation = 'updatePage' AND json_valid(payload) AND json(payload) = '{}';
)sql";

// v3: page cache bookkeeping (sizes, freshness, prefetch state) and file cache access times.
// Pages cached before v3 get their content size and are marked fresh for their server version.
constexpr std::string_view MIGRATION_3 = R"sql(
ALTER TABLE pages ADD COLUMN content_bytes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE pages ADD COLUMN yjs_state_bytes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE pages ADD COLUMN db_bytes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE pages ADD COLUMN has_collab_doc INTEGER NOT NULL DEFAULT 0;
ALTER TABLE pages ADD COLUMN cached_for TEXT;
ALTER TABLE pages ADD COLUMN last_viewed_at TEXT;
ALTER TABLE pages ADD COLUMN page_font TEXT NOT NULL DEFAULT 'default';
ALTER TABLE pages ADD COLUMN prefetch_attempts INTEGER NOT NULL DEFAULT 0;
ALTER TABLE pages ADD COLUMN prefetch_failed_at TEXT;
CREATE INDEX IF NOT EXISTS idx_pages_last_viewed_at ON pages(last_viewed_at);
UPDATE pages SET content_bytes = length(CAST(content AS BLOB)), cached_for = server_updated_at WHERE content IS NOT NULL;
ALTER TABLE cached_files ADD COLUMN last_accessed_at TEXT;
ALTER TABLE cached_files ADD COLUMN page_id TEXT;
UPDATE cached_files SET last_accessed_at = cached_at WHERE last_accessed_at IS NULL;
)sql";

// Applies script `n` and records version `n`, all in one transaction.
Result<void> apply(Connection& conn, int n, std::string_view script) {
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = conn.execute_batch(script); !r) return r;  // the guard rolls back
  if (auto r = conn.execute_batch("PRAGMA user_version=" + std::to_string(n)); !r) return r;
  return tx->commit();
}

}  // namespace

// The page cache's running total and the triggers that keep it (see apply_page_cache_total).
constexpr std::string_view PAGE_CACHE_TOTAL = R"sql(
CREATE TABLE IF NOT EXISTS page_cache_total (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    bytes INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS page_cache_total_insert AFTER INSERT ON pages BEGIN
    UPDATE page_cache_total SET bytes = bytes + (NEW.content_bytes + NEW.yjs_state_bytes + NEW.db_bytes) WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS page_cache_total_delete AFTER DELETE ON pages BEGIN
    UPDATE page_cache_total SET bytes = bytes - (OLD.content_bytes + OLD.yjs_state_bytes + OLD.db_bytes) WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS page_cache_total_update AFTER UPDATE OF content_bytes, yjs_state_bytes, db_bytes ON pages
BEGIN
    UPDATE page_cache_total SET bytes = bytes + (NEW.content_bytes + NEW.yjs_state_bytes + NEW.db_bytes)
        - (OLD.content_bytes + OLD.yjs_state_bytes + OLD.db_bytes) WHERE id = 1;
END;
DELETE FROM page_cache_total;
INSERT INTO page_cache_total (id, bytes) SELECT 1, COALESCE(SUM(content_bytes + yjs_state_bytes + db_bytes), 0) FROM pages;
)sql";

// The file cache's running total and the record of writes in flight (see apply_file_cache_bookkeeping).
constexpr std::string_view FILE_CACHE_TABLES = R"sql(
CREATE TABLE IF NOT EXISTS file_cache_writes (
    local_path TEXT PRIMARY KEY,
    aside TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS file_cache_total (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    bytes INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS file_cache_total_replace BEFORE INSERT ON cached_files BEGIN
    UPDATE file_cache_total SET bytes = bytes - COALESCE((SELECT size_bytes FROM cached_files WHERE id = NEW.id), 0)
        WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS file_cache_total_insert AFTER INSERT ON cached_files BEGIN
    UPDATE file_cache_total SET bytes = bytes + NEW.size_bytes WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS file_cache_total_delete AFTER DELETE ON cached_files BEGIN
    UPDATE file_cache_total SET bytes = bytes - OLD.size_bytes WHERE id = 1;
END;
CREATE TRIGGER IF NOT EXISTS file_cache_total_update AFTER UPDATE OF size_bytes ON cached_files BEGIN
    UPDATE file_cache_total SET bytes = bytes + NEW.size_bytes - OLD.size_bytes WHERE id = 1;
END;
)sql";
// The record of writes was first made with row ids: a table and an index of its key, two pages written
// by every cached file's commit. Keyed by its path alone it is one. Rebuilt once, its rows kept.
constexpr std::string_view FILE_CACHE_WRITES_WITH_ROW_IDS =
    "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'file_cache_writes' "
    "AND sql NOT LIKE '%WITHOUT ROWID%'";
// SQLite cannot turn a row id table into a WITHOUT ROWID one in place, so the rows are copied to a
// second table that then takes over the name. The plain CREATE relies on running inside a
// transaction: a failure half way leaves no file_cache_writes_keyed behind to block the next
// attempt. After the rename the stored SQL contains WITHOUT ROWID, so the query above counts 0 and
// the rebuild does not run again.
constexpr std::string_view FILE_CACHE_WRITES_REKEY = R"sql(
CREATE TABLE file_cache_writes_keyed (
    local_path TEXT PRIMARY KEY,
    aside TEXT NOT NULL
) WITHOUT ROWID;
INSERT INTO file_cache_writes_keyed (local_path, aside) SELECT local_path, aside FROM file_cache_writes;
DROP TABLE file_cache_writes;
ALTER TABLE file_cache_writes_keyed RENAME TO file_cache_writes;
)sql";
// Replaces the single row with a fresh sum: files of 100 and 250 bytes give 350. SUM over an empty
// table is NULL, which COALESCE turns into 0 to satisfy NOT NULL. The row has to exist for the
// triggers to have an effect, since their UPDATE matches id 1 and does nothing without it.
constexpr std::string_view FILE_CACHE_TOTAL_RECOMPUTE = R"sql(
DELETE FROM file_cache_total;
INSERT INTO file_cache_total (id, bytes) SELECT 1, COALESCE(SUM(size_bytes), 0) FROM cached_files;
)sql";

// The position gives the version: entry 0 is version 1. New scripts go at the end, because files
// in use have recorded their number and would skip or repeat the wrong script after a reordering.
// A fourth entry also affects the two bookkeeping functions below, which compare the version with
// a literal 3.
const std::array<std::string_view, 3> MIGRATIONS = {MIGRATION_1, MIGRATION_2, MIGRATION_3};

// Creates the table and triggers where absent and recomputes the sum in one transaction, so no
// page can change between the summing and the triggers taking over. It returns nothing, as a
// failure only loses the shortcut: the sizes themselves stay in pages.
void apply_page_cache_total(Connection& conn) {
  auto version = conn.query_row("PRAGMA user_version", {}, [](const Row& row) { return row.i64(0); });
  // Below version 3 the three size columns do not exist yet, and a higher version is a schema
  // these scripts were not written for. A failed read of the version also ends here, without a log
  // line.
  if (!version || *version != 3) return;
  auto applied = in_transaction(conn, [](Connection& c) { return c.execute_batch(PAGE_CACHE_TOTAL); });
  if (applied) return;
  // The rollback can bring back a total from an earlier run, which the triggers would go on
  // adjusting, so the row is removed as well. On a first run the table may not exist and that
  // delete fails too, which is why its result is ignored.
  log::warn(log::target::DB, "db: page cache total unavailable, the budget sums the pages: {}",
            applied.error().message);
  // A total that could not be recomputed (a sum beyond 64 bits) is dropped; readers then sum the pages.
  (void)conn.execute_batch("DELETE FROM page_cache_total");
}

// Works in two transactions because the parts differ in weight. The tables, the triggers and the
// record of writes are required, and their failure is returned; the total is optional, and its
// failure must not undo them.
Result<void> apply_file_cache_bookkeeping(Connection& conn) {
  auto version = conn.query_row("PRAGMA user_version", {}, [](const Row& row) { return row.i64(0); });
  if (!version) return std::unexpected(version.error());
  // Success here can also mean that nothing was made: any version other than 3 is left as it is.
  if (*version != 3) return ok();
  auto made = in_transaction(conn, [](Connection& c) -> Result<void> {
    // The BEFORE INSERT trigger in this script covers INSERT OR REPLACE, where SQLite by default
    // fires no delete trigger for the row it displaces. Replacing a 100-byte entry by one of 250
    // bytes first takes off 100, then adds 250, so the total grows by 150.
    if (auto tables = c.execute_batch(FILE_CACHE_TABLES); !tables) return tables;
    // Asked after the script, so the table is sure to exist. IF NOT EXISTS leaves an older table
    // in its old form, which counts 1 and is rebuilt; a table just created counts 0.
    auto old = c.query_row(FILE_CACHE_WRITES_WITH_ROW_IDS, {}, [](const Row& row) { return row.i64(0); });
    if (!old) return std::unexpected(old.error());
    return *old == 0 ? ok() : c.execute_batch(FILE_CACHE_WRITES_REKEY);
  });
  if (!made) return made;
  auto total = in_transaction(conn, [](Connection& c) { return c.execute_batch(FILE_CACHE_TOTAL_RECOMPUTE); });
  if (total) return ok();
  // The triggers stay in place, but with the row gone they change nothing until a later call
  // manages to recompute the sum.
  log::warn(log::target::DB, "db: file cache total unavailable, the budget sums the files: {}", total.error().message);
  (void)conn.execute_batch("DELETE FROM file_cache_total");
  return ok();
}

// A new SQLite file reports version 0 and gets all the scripts; a file at version 1 skips the
// first and gets v2 and v3. A file above version 3 matches no script and is accepted unchanged.
// The version is read once, before the loop, which is enough because each script is visited at
// most once and in rising order.
Result<void> run_migrations(Connection& conn) {
  auto version = conn.query_row("PRAGMA user_version", {}, [](const Row& row) { return row.i64(0); });
  if (!version) return std::unexpected(version.error());
  for (std::size_t i = 0; i < MIGRATIONS.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    if (*version >= n) continue;
    // Stops at the first failure, since later scripts build on earlier ones: v3 fills cached_for
    // from server_updated_at, a column v2 adds. Versions already committed stay, so if v3 fails
    // the file remains at 2 and the next call tries only v3.
    if (auto r = apply(conn, n, MIGRATIONS[i]); !r) return r;
    log::info(log::target::DB, "db: applied schema migration v{}", n);
  }
  return ok();
}

}  // namespace tamri::db
