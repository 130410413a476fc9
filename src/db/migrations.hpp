// The schema of "tamri.db": three scripts; PRAGMA user_version records how many are applied.
#pragma once

#include <array>
#include <string_view>

#include "db/connection.hpp"

namespace tamri::db {

extern const std::array<std::string_view, 3> MIGRATIONS;

// Applies every script above the file's version, each with its version bump in one transaction,
// logging "db: applied schema migration v{n}" after each commit. A file above version 3 is left alone.
Result<void> run_migrations(Connection& conn);

// The page cache's running total: a one-row table `page_cache_total` holding the sum of every page's
// content_bytes + yjs_state_bytes + db_bytes, kept by triggers on `pages` in the same transaction as
// each change, so the budget is read without walking the pages. Additive only (no column or table of
// the three scripts changes, the version stays 3), so older programs still open the file; the total
// is recomputed at every start, which also mends any change made without the triggers. A file of
// another version is left alone. Failures are logged, never fatal: without the total, readers sum the
// pages as before.
void apply_page_cache_total(Connection& conn);

// The file cache's bookkeeping, additive in the same way:
// - `file_cache_total`, one row holding the sum of `size_bytes` over `cached_files`, kept by triggers
//   (an INSERT OR REPLACE first takes away the size of the row it replaces) and recomputed at every
//   start; when it cannot be recomputed it is dropped and readers sum the rows;
// - `file_cache_writes`, the record of stored-file writes whose rows are committed (see
//   file_cache/writes.hpp), kept until start-up has finished them.
// A table that cannot be created is an error (writes need the record); a file of another version is
// left alone.
Result<void> apply_file_cache_bookkeeping(Connection& conn);

}  // namespace tamri::db
