/*
 * Holds the SQL for the sync_queue table and maps its rows to structs and JSON. An entry comes in
 * through insert_sync_entry and is read back by list_sync_entries; after that it is deleted,
 * marked with a failure or put back to pending. The status column carries that state, and both the
 * counts and the filters work from it. Nothing is kept in memory between calls, and
 * clear_dirty_flag alone touches other tables.
 */
#include "sync_engine/queue.hpp"

#include "json/writer.hpp"

namespace tamri::sync_engine {

Result<QueueCounts> read_queue_counts(db::Connection& conn) {
  // SUM over no rows is NULL in SQL; COALESCE makes an empty queue come out as three zeros that
  // the integer reads accept.
  return conn.query_row(
      "SELECT COALESCE(SUM(CASE WHEN status = 'pending' THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN status = 'failed' THEN 1 ELSE 0 END), 0), "
      "COALESCE(SUM(CASE WHEN status = 'conflict' THEN 1 ELSE 0 END), 0) FROM sync_queue",
      {}, [](const db::Row& row) -> Result<QueueCounts> {
        QueueCounts c;
        auto pending = row.i64(0);
        if (!pending) return std::unexpected(pending.error());
        auto failed = row.i64(1);
        if (!failed) return std::unexpected(failed.error());
        auto conflicts = row.i64(2);
        if (!conflicts) return std::unexpected(conflicts.error());
        c.pending = *pending;
        c.failed = *failed;
        c.conflicts = *conflicts;
        return c;
      });
}

std::string_view sync_status_for_counts(const QueueCounts& counts) {
  if (counts.failed + counts.conflicts > 0) return "error";
  if (counts.pending > 0) return "syncing";
  return "synced";
}

void write_entry(std::string& out, const SyncQueueEntry& e) {
  json::ObjectWriter w(out);
  w.i64("id", e.id)
      .str("operation", e.operation)
      .str("entity_type", e.entity_type)
      .str("entity_id", e.entity_id)
      .str("payload", e.payload)
      .str("created_at", e.created_at)
      .i64("retries", e.retries)
      .opt_str("last_error", e.last_error)
      .str("status", e.status);
  w.close();
}

std::string entries_to_json(const std::vector<SyncQueueEntry>& entries) {
  return json::array_text(entries, [](std::string& out, const SyncQueueEntry& e) { write_entry(out, e); });
}

namespace {

// The indexes follow the SELECT lists below: 0 is id, 1 to 5 the plain texts, 6 retries, 7
// last_error, 8 status. Adding or moving a column means changing all three statements and these
// numbers together.
Result<SyncQueueEntry> sync_queue_entry_from_row(const db::Row& row) {
  SyncQueueEntry e;
  auto id = row.i64(0);
  if (!id) return std::unexpected(id.error());
  e.id = *id;
  // Each pair joins a column index to the member it fills, so five text columns share one read and
  // one error check.
  for (auto [index, field] : {std::pair{1, &SyncQueueEntry::operation}, std::pair{2, &SyncQueueEntry::entity_type},
                              std::pair{3, &SyncQueueEntry::entity_id}, std::pair{4, &SyncQueueEntry::payload},
                              std::pair{5, &SyncQueueEntry::created_at}}) {
    auto text = row.text(index);
    if (!text) return std::unexpected(text.error());
    e.*field = std::move(*text);
  }
  auto retries = row.i64(6);
  if (!retries) return std::unexpected(retries.error());
  e.retries = *retries;
  // Two layers: the Result reports a failed read, while the optional inside it is empty for a NULL
  // column, which is what retry_sync_entry writes.
  auto last_error = row.opt_text(7);
  if (!last_error) return std::unexpected(last_error.error());
  e.last_error = std::move(*last_error);
  auto status = row.text(8);
  if (!status) return std::unexpected(status.error());
  e.status = std::move(*status);
  return e;
}

constexpr std::string_view LIST_PENDING =
    "SELECT id, operation, entity_type, entity_id, payload, created_at, retries, last_error, status "
    "FROM sync_queue WHERE status = 'pending' ORDER BY id ASC";
constexpr std::string_view LIST_FAILED =
    "SELECT id, operation, entity_type, entity_id, payload, created_at, retries, last_error, status "
    "FROM sync_queue WHERE status IN ('failed','conflict') ORDER BY id ASC";
constexpr std::string_view LIST_UNSENT =
    "SELECT id, operation, entity_type, entity_id, payload, created_at, retries, last_error, status "
    "FROM sync_queue ORDER BY id ASC";

}  // namespace

Result<std::vector<SyncQueueEntry>> list_sync_entries(db::Connection& conn, EntryFilter filter) {
  // Whatever is neither Pending nor FailedOrConflict ends at LIST_UNSENT, so a new filter value
  // without its own branch here would list the whole table.
  const std::string_view sql = filter == EntryFilter::Pending            ? LIST_PENDING
                               : filter == EntryFilter::FailedOrConflict ? LIST_FAILED
                                                                         : LIST_UNSENT;
  return conn.query_list<SyncQueueEntry>(sql, {}, sync_queue_entry_from_row);
}

Result<std::int64_t> insert_sync_entry(db::Connection& conn, std::string_view operation, std::string_view entity_type,
                                       std::string_view entity_id, std::string_view payload) {
  // The columns not named here are left to the table's defaults. The texts are bound as
  // parameters, so quotes inside a payload need no escaping.
  auto r = conn.execute("INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES (?1, ?2, ?3, ?4)",
                        {operation, entity_type, entity_id, payload});
  if (!r) return std::unexpected(r.error());
  // SQLite keeps this value per connection, so it has to be read before another insert runs on the
  // same one.
  return conn.last_insert_rowid();
}

Result<void> delete_sync_entry(db::Connection& conn, std::int64_t entry_id) {
  auto r = conn.execute("DELETE FROM sync_queue WHERE id = ?1", {entry_id});
  if (!r) return std::unexpected(r.error());
  return ok();
}

Result<void> mark_sync_entry_failed(db::Connection& conn, std::int64_t entry_id, std::string_view error,
                                    std::string_view kind) {
  Result<std::int64_t> r;
  // All three branches add a retry and store the error; only the effect on status differs.
  if (kind == "conflict") {
    r = conn.execute("UPDATE sync_queue SET retries = retries + 1, last_error = ?1, status = 'conflict' WHERE id = ?2",
                     {error, entry_id});
  } else if (kind == "transient") {
    // SQLite evaluates the right-hand sides against the old row, so retries + 1 in the CASE is the
    // new count. With the limit of 5, an entry at 3 goes to 4 and keeps its status; one at 4 goes
    // to 5 and becomes "failed".
    r = conn.execute(
        "UPDATE sync_queue SET retries = retries + 1, last_error = ?1, "
        "status = CASE WHEN retries + 1 >= ?2 THEN 'failed' ELSE status END WHERE id = ?3",
        {error, MAX_TRANSIENT_RETRIES, entry_id});
  } else {
    // Like a conflict, this takes the entry out of LIST_PENDING until retry_sync_entry resets it.
    r = conn.execute("UPDATE sync_queue SET retries = retries + 1, last_error = ?1, status = 'failed' WHERE id = ?2",
                     {error, entry_id});
  }
  if (!r) return std::unexpected(r.error());
  return ok();
}

Result<void> retry_sync_entry(db::Connection& conn, std::int64_t entry_id, bool force) {
  // The payload is changed before the entry turns pending. If this step fails, the function
  // returns with the status untouched, so the entry is not offered for replay with the old member
  // still in it.
  if (force) {
    // json_remove raises an error on malformed JSON, so json_valid leaves such rows out; their
    // payload stays as it is and the entry still becomes pending below. For example,
    // {"title":"A","base_updated_at":"x"} becomes {"title":"A"}.
    auto r = conn.execute(
        "UPDATE sync_queue SET payload = json_remove(payload, '$.base_updated_at') WHERE id = ?1 AND json_valid(payload)",
        {entry_id});
    if (!r) return std::unexpected(r.error());
  }
  auto r = conn.execute("UPDATE sync_queue SET status = 'pending', retries = 0, last_error = NULL WHERE id = ?1",
                        {entry_id});
  if (!r) return std::unexpected(r.error());
  return ok();
}

Result<void> clear_dirty_flag(db::Connection& conn, std::string_view entity_type, std::string_view entity_id) {
  // Starts as a success value, so an entity type that matches no branch falls through to ok().
  Result<std::int64_t> r = 0;
  if (entity_type == "page") {
    r = conn.execute("UPDATE pages SET dirty = 0 WHERE id = ?1", {entity_id});
  } else if (entity_type == "database") {
    // A database's flag is kept on its page, so the id is first mapped to page_id. For an unknown
    // database the subquery yields NULL, which equals no id, and no page changes.
    r = conn.execute("UPDATE pages SET dirty = 0 WHERE id = (SELECT page_id FROM databases WHERE id = ?1)",
                     {entity_id});
  } else if (entity_type == "row") {
    r = conn.execute("UPDATE database_rows SET dirty = 0 WHERE id = ?1", {entity_id});
  }
  if (!r) return std::unexpected(r.error());
  return ok();
}

}  // namespace tamri::sync_engine
