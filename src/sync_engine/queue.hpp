// The sync queue store: the rows of `sync_queue` (one local change each, replayed by the front end in
// ascending id), their counts by status and the status rule, and the single-statement operations of
// the queue commands. Every operation runs on a connection it is given, statement by statement
// without a transaction of its own, and returns the database layer's error text on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/connection.hpp"

namespace tamri::sync_engine {

// Reported failures at which a transient failure turns an entry "failed".
inline constexpr std::int64_t MAX_TRANSIENT_RETRIES = 5;

// Rows whose status is exactly "pending", "failed" and "conflict".
struct QueueCounts {
  std::int64_t pending = 0;
  std::int64_t failed = 0;
  std::int64_t conflicts = 0;
  bool operator==(const QueueCounts&) const = default;
};

// One single-row query over the whole table.
Result<QueueCounts> read_queue_counts(db::Connection& conn);

// "error" when anything failed or conflicted, else "syncing" while entries are pending, else "synced".
std::string_view sync_status_for_counts(const QueueCounts& counts);

// One queue row as the front end sees it; the payload is the stored JSON text, unread.
struct SyncQueueEntry {
  std::int64_t id = 0;
  std::string operation;
  std::string entity_type;
  std::string entity_id;
  std::string payload;
  std::string created_at;
  std::int64_t retries = 0;
  std::optional<std::string> last_error;
  std::string status;
};

// {"id":..,"operation":..,"entity_type":..,"entity_id":..,"payload":"<text>","created_at":..,
//  "retries":..,"last_error":null|"..","status":..}, compact, keys in this order.
void write_entry(std::string& out, const SyncQueueEntry& entry);
std::string entries_to_json(const std::vector<SyncQueueEntry>& entries);

// Unsent: every entry whatever its status (pending, failed, conflict), i.e. every change the server
// has not received.
enum class EntryFilter { Pending, FailedOrConflict, Unsent };

// The entries of the filter in ascending id; all rows are read before anything is returned.
Result<std::vector<SyncQueueEntry>> list_sync_entries(db::Connection& conn, EntryFilter filter);

// Stores the entry unvalidated (status pending, no retries); returns its id. The one insert of the
// queue: enqueue_sync_entry and every local edit's queue row go through it.
Result<std::int64_t> insert_sync_entry(db::Connection& conn, std::string_view operation, std::string_view entity_type,
                                       std::string_view entity_id, std::string_view payload);

// The operations below change nothing for an id that names no row.
Result<void> delete_sync_entry(db::Connection& conn, std::int64_t entry_id);

// Adds a retry and records the error. Kind "conflict" makes the entry "conflict"; "transient" makes it
// "failed" once its retries reach MAX_TRANSIENT_RETRIES and otherwise keeps its status; any other kind
// makes it "failed". Kinds are compared exactly.
Result<void> mark_sync_entry_failed(db::Connection& conn, std::int64_t entry_id, std::string_view error,
                                    std::string_view kind);

// Makes the entry pending again with no retries and no error; with `force` its payload (when valid
// JSON) first loses its top-level member base_updated_at.
Result<void> retry_sync_entry(db::Connection& conn, std::int64_t entry_id, bool force);

// Clears the dirty flag of a page ("page"), of a database's page ("database") or of a row ("row");
// any other entity type changes nothing.
Result<void> clear_dirty_flag(db::Connection& conn, std::string_view entity_type, std::string_view entity_id);

}  // namespace tamri::sync_engine
