// The file store: cached copies of server files in "files" and pending uploads in "files/pending",
// both below the application data folder and recorded in `cached_files`. Stored names and the relative
// paths read back from the database are checked so that nothing reaches outside "files".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/connection.hpp"

namespace tamri::file_cache {

inline constexpr std::string_view LOCAL_URL_PREFIX = "tamri-local://localhost/";

// The id, a full stop and the lower-cased text after the file name's last full stop (the whole name
// when it has none): ("f1", "Photo.JPG") gives "f1.jpg".
std::string stored_file_name(std::string_view id, std::string_view filename);

// A stored name must be one path component: not empty, no "/", "\", "..", NUL.
bool is_safe_stored_name(std::string_view name);

// `local_path` of a row, relative to "files" with "/" separators ("f1.jpg" or "pending/t1.pdf"), joined to
// the files folder; fails for an absolute path, an empty or ".." component, a backslash or a NUL.
Result<std::filesystem::path> path_in_files(const std::filesystem::path& app_data_dir, std::string_view local_path);

// Writes the bytes whole or not at all: into a hidden file beside the target, then renamed over it.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Removes a file; one that does not exist is no failure.
Result<void> remove_file_if_present(const std::filesystem::path& path);

Result<std::string> read_whole_file(const std::filesystem::path& path);

// "SELECT local_path FROM cached_files WHERE id = ?1" on the given connection.
Result<std::string> cached_file_local_path(db::Connection& conn, std::string_view id);
// "DELETE FROM cached_files WHERE id = ?1"; the number of rows deleted.
Result<std::int64_t> delete_cached_file_row(db::Connection& conn, std::string_view id);

// The system's text for an I/O error, "No such file or directory (os error 2)".
std::string io_error_text(const std::error_code& ec);

// Prefix of the hidden files that hold a write in progress.
inline constexpr std::string_view PARTIAL_PREFIX = ".tamri-partial-";

}  // namespace tamri::file_cache
