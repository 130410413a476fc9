#include "page_cache/local_cache.hpp"

#include "db/transaction.hpp"
#include "file_cache/store.hpp"

namespace tamri::page_cache {

Result<std::vector<std::string>> clear_local_cache(db::Connection& conn) {
  // One transaction: a statement that fails (a write lock not obtained, a full disk) leaves every table
  // as it was, never some emptied and the rest full.
  return db::in_transaction(conn, [](db::Connection& c) -> Result<std::vector<std::string>> {
    auto paths = file_cache::stored_file_paths(c);
    if (!paths) return paths;
    auto cleared = c.execute_batch(
        "DELETE FROM local_user; DELETE FROM workspaces; DELETE FROM pages; DELETE FROM favorites; "
        "DELETE FROM databases; DELETE FROM database_properties; DELETE FROM database_rows; "
        "DELETE FROM database_views; DELETE FROM cached_files; DELETE FROM sync_queue;");
    if (!cleared) return std::unexpected(cleared.error());
    return paths;
  });
}

}  // namespace tamri::page_cache
