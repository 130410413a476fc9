// Discarding one queue entry by hand. In one transaction: the entry goes; an entry that created
// something (createPage, createDatabase, createRow, createProperty, createView, addFavorite) takes
// the local entity with it; an uploadFile entry takes its `cached_files` row. The stored upload
// file is removed after the commit, below the data folder's `files` folder only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/connection.hpp"

namespace tamri::sync_engine {

// Runs the transaction. Returns the stored path (relative to `files`) of the discarded upload's file
// when there is one to remove; an id that names no entry changes nothing and returns none.
Result<std::optional<std::string>> discard_sync_entry(db::Connection& conn, std::int64_t entry_id);

// Removes a discarded upload's file below `data_dir`/files. A file already gone is no failure; other
// failures, and paths that could lead outside `files` (absolute, "..", backslash, NUL), are logged at
// Warn and otherwise ignored.
void remove_discarded_upload(const std::filesystem::path& data_dir, std::string_view local_path);

}  // namespace tamri::sync_engine
