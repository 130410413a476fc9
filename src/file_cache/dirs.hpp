// The file cache's folders below the application data folder: `files` and `files/pending`.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace tamri::file_cache {

// Creates `files` (with missing parents), then `files/pending`; folders that exist are no error.
// Fails with the file system's text of the first error (`pending` is not tried when `files` fails).
Result<void> ensure_file_cache_dirs(const std::filesystem::path& app_data_dir);

}  // namespace tamri::file_cache
