// The file cache's folders below the application data folder: `files` and `files/pending`.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace tamri::file_cache {

// Creates `files` (with missing parents), then `files/pending`; folders that exist are no error, but
// each must be a real folder: a link or a file in its place fails with the system's text ("Not a
// directory (os error 20)"), as does the first error of
// making them (`pending` is not tried when `files` fails).
Result<void> ensure_file_cache_dirs(const std::filesystem::path& app_data_dir);

}  // namespace tamri::file_cache
