/*
 * Drops one entry from the sync queue along with the local data tied to it. The database part runs
 * in a single transaction and hands back the stored path of a dropped upload. Removing that file
 * is a separate step for the caller, to be taken only after the first has succeeded, because a
 * file deletion cannot be rolled back.
 */
#include "sync_engine/discard.hpp"

#include <vector>

#include "base/log.hpp"
#include "db/transaction.hpp"
#include "file_cache/store.hpp"
#include "json/writer.hpp"
#include "sync_engine/compaction.hpp"

namespace tamri::sync_engine {
namespace {

constexpr std::string_view SYNC_COMMANDS_TARGET = "tamri_desktop_lib::commands::sync";

// Unlike compaction's create list, this one includes createDatabase, so discarding such an entry
// can reach the "database" branch of delete_local_entity.
bool discard_removes_entity(std::string_view operation) {
  for (std::string_view op :
       {"createPage", "createDatabase", "createRow", "createProperty", "createView", "addFavorite"}) {
    if (operation == op) return true;
  }
  return false;
}

struct QueuedEntry {
  std::string operation;
  std::string entity_type;
  std::string entity_id;
};

Result<QueuedEntry> queued_entry_from_row(const db::Row& row) {
  QueuedEntry e;
  // The indexes must follow the column order of the SELECT in discard_sync_entry.
  for (auto [index, field] : {std::pair{0, &QueuedEntry::operation}, std::pair{1, &QueuedEntry::entity_type},
                              std::pair{2, &QueuedEntry::entity_id}}) {
    auto text = row.text(index);
    if (!text) return std::unexpected(text.error());
    e.*field = std::move(*text);
  }
  return e;
}

}  // namespace

Result<std::optional<std::string>> discard_sync_entry(db::Connection& conn, std::int64_t entry_id) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto found = conn.query_list<QueuedEntry>("SELECT operation, entity_type, entity_id FROM sync_queue WHERE id = ?1",
                                            {entry_id}, queued_entry_from_row);
  if (!found) return std::unexpected(found.error());
  // An unknown id is a success with no path, which the caller cannot tell from an entry that had
  // no file.
  if (found->empty()) {
    tx->rollback();
    return std::optional<std::string>();
  }
  const QueuedEntry& entry = found->front();
  if (auto r = conn.execute("DELETE FROM sync_queue WHERE id = ?1", {entry_id}); !r) return std::unexpected(r.error());

  std::optional<std::string> upload_path;
  // Other operations, such as updatePage, lose only their queue entry; the local row keeps its
  // edited values.
  if (discard_removes_entity(entry.operation)) {
    if (auto r = delete_local_entity(conn, entry.entity_type, entry.entity_id); !r) return std::unexpected(r.error());
  } else if (entry.operation == "uploadFile") {
    // A failed lookup, a missing row included, only means there is no file to remove.
    auto path = file_cache::cached_file_local_path(conn, entry.entity_id);
    if (path) upload_path = std::move(*path);
    // Must follow the path lookup, which fails once this row is gone.
    if (auto r = file_cache::delete_cached_file_row(conn, entry.entity_id); !r) return std::unexpected(r.error());
  }
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return upload_path;
}

void remove_discarded_upload(const std::filesystem::path& data_dir, std::string_view local_path) {
  const auto path = file_cache::path_in_files(data_dir, local_path);
  if (!path) {
    log::warn(SYNC_COMMANDS_TARGET,
              "sync: refused to remove discarded upload {}: the stored path leaves the files folder",
              json::quoted(local_path));
    return;
  }
  // A failure is only logged, since the queue entry is already gone by then.
  if (auto removed = file_cache::remove_stored_file(data_dir, local_path); !removed) {
    log::warn(SYNC_COMMANDS_TARGET, "sync: failed to remove discarded upload {}: {}", path->string(),
              removed.error().message);
  }
}

}  // namespace tamri::sync_engine
