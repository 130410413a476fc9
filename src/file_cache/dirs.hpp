// The file cache's folders below the application data folder: `files` and `files/pending`.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "file_cache/store.hpp"

namespace tamri::file_cache {

// Creates `files` (with missing parents), then `files/pending`; folders that exist are no error, but
// each must be a real folder: a link or a file in its place fails with the system's text ("Not a
// directory (os error 20)"), as does the first error of
// making them (`pending` is not tried when `files` fails).
Result<void> ensure_file_cache_dirs(const std::filesystem::path& app_data_dir);

// The folder a write goes to, `files` or (when `pending`) `files/pending`, opened after making sure
// both exist: the same answer, errors included, as ensure_file_cache_dirs followed by opening the
// folder. When both are there already (every write but the first) that takes two opens and nothing else.
Result<Folder> open_write_folder(const std::filesystem::path& app_data_dir, bool pending);

}  // namespace tamri::file_cache
