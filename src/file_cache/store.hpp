// The file store: cached copies of server files in "files" and pending uploads in "files/pending",
// both below the application data folder and recorded in `cached_files`. Stored names and the relative
// paths read back from the database are checked so that nothing reaches outside "files", and every file
// and folder below the data folder is opened under its parent's descriptor without following a link:
// a link planted in place of `files`, `pending` or a stored file is refused, never followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "db/connection.hpp"

namespace tamri::file_cache {

inline constexpr std::string_view LOCAL_URL_PREFIX = "tamri-local://localhost/";

// The id, a full stop and the lower-cased text after the file name's last full stop (the whole name
// when it has none): ("f1", "Photo.JPG") gives "f1.jpg".
std::string stored_file_name(std::string_view id, std::string_view filename);

// A stored name must be one path component: not empty, no "/", "\", "..", NUL.
bool is_safe_stored_name(std::string_view name);

// The components of a row's `local_path`, relative to "files" with "/" separators ("f1.jpg" or
// "pending/t1.pdf"); fails with "invalid stored file path: {path}" for an absolute path, an empty, "."
// or ".." component, a backslash or a NUL.
Result<std::vector<std::string>> stored_path_parts(std::string_view local_path);
// The same joined to the files folder, for log lines.
Result<std::filesystem::path> path_in_files(const std::filesystem::path& app_data_dir, std::string_view local_path);

// A folder opened for the operations below; a link or anything but a folder is refused with the
// system's text ("Not a directory (os error 20)"); a linked file reads "Too many levels of symbolic
// links (os error 40)".
class Folder {
 public:
  // `files` below the data folder (the data folder itself may be reached through links).
  static Result<Folder> open_files(const std::filesystem::path& app_data_dir);
  // A folder inside this one.
  Result<Folder> open_child(std::string_view name) const;
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  Folder(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::filesystem::path path_;
};

// Bytes written beside their final name, under a hidden name of their own in the same folder
// ("{PARTIAL_PREFIX}{pid}-{n}-{r}"). Until place() or release() the destructor removes the file, so a
// write that fails before its row is committed leaves nothing. place() renames it over the final name.
class AsideFile {
 public:
  // An empty aside file, open for append() until finish().
  static Result<AsideFile> create(Folder folder);
  // create(), append(bytes) and finish() in one.
  static Result<AsideFile> write(Folder folder, std::string_view bytes);
  AsideFile(AsideFile&& other) noexcept;
  AsideFile& operator=(AsideFile&&) = delete;
  ~AsideFile();
  const std::string& name() const { return aside_; }
  const Folder& folder() const { return folder_; }
  // Adds bytes at the end of the file.
  Result<void> append(std::string_view bytes);
  // Closes the file, reporting a failure the system reports only then.
  Result<void> finish();
  // How place() treats a file already under the final name.
  enum class Replace {
    // Renamed over it in one step. On ext4 that step also makes the file system allocate and start
    // writing the new bytes at once, its guard for files replaced by rename (after a power cut the name
    // holds the old bytes or the new ones, never an empty file); for a picture of a few megabytes that
    // holds the caller for a millisecond or two.
    Atomically,
    // Removed first, then renamed into the free name: no such wait, and the guard of a file written under
    // a new name. For an instant no file has the name; readers of the store run on the main thread as
    // the writes do and never see that instant, and a process ended in it leaves the aside file for the
    // start-up to put in place.
    DroppingTheOld,
  };
  // Renames the file to `name`, replacing what is there; on failure it stays under its own name.
  Result<void> place(std::string_view name, Replace how = Replace::Atomically);
  // Leaves the file where it is: from now on the record of the write decides what becomes of it.
  void release() { done_ = true; }

 private:
  AsideFile(Folder folder, std::string name, UniqueFd fd)
      : folder_(std::move(folder)), aside_(std::move(name)), fd_(std::move(fd)) {}
  Folder folder_;
  std::string aside_;
  UniqueFd fd_;
  bool done_ = false;
};

// A stored file opened for reading (a regular file, reached without following a link).
struct OpenedFile {
  std::shared_ptr<const UniqueFd> fd;
  std::uint64_t size = 0;
  std::filesystem::path path;  // for log lines
};
Result<OpenedFile> open_stored_file(const std::filesystem::path& app_data_dir, std::string_view local_path);
// An entry of an opened folder, read without following a link.
Result<OpenedFile> open_file_in(const Folder& folder, std::string_view name);

// Removes a stored file; one that does not exist is no failure. A link in its place is removed
// itself (nothing outside is touched); a linked `files` or `pending` is refused.
Result<void> remove_stored_file(const std::filesystem::path& app_data_dir, std::string_view local_path);

// The whole contents of an opened file.
Result<std::string> read_whole_file(const OpenedFile& file);

// "SELECT local_path FROM cached_files WHERE id = ?1" on the given connection.
Result<std::string> cached_file_local_path(db::Connection& conn, std::string_view id);
// The `local_path` of every row, in no particular order.
Result<std::vector<std::string>> stored_file_paths(db::Connection& conn);
// Removes the file of a row that is gone; a failure is logged at Warn ("file_cache: failed to remove
// cleared file {path}: {error}") and the file is left to the start-up sweep.
void remove_cleared_file(const std::filesystem::path& app_data_dir, std::string_view local_path);

// "DELETE FROM cached_files WHERE id = ?1"; the number of rows deleted.
Result<std::int64_t> delete_cached_file_row(db::Connection& conn, std::string_view id);
// Deletes the row with that id and answers the `local_path` it had (none when there was no row), in one
// statement, so the path is that of the row deleted.
Result<std::optional<std::string>> take_cached_file_row(db::Connection& conn, std::string_view id);

// The row of a cached copy of a server file (INSERT OR REPLACE: columns not named go back to their
// defaults); `local_path` and `id` are both the stored name.
struct CachedFileRow {
  std::string_view stored_name;
  std::string_view filename;
  std::string_view content_type;
  std::int64_t size_bytes = 0;
  std::string_view server_url;
  std::optional<std::string_view> page_id;
};
Result<void> write_cached_file_row(db::Connection& conn, const CachedFileRow& row);
// The row of a pending upload: `id` the temporary id, `local_path` "pending/" and the stored name,
// `server_url` '' and `last_accessed_at` NULL.
struct PendingUploadRow {
  std::string_view temp_id;
  std::string_view stored_name;
  std::string_view filename;
  std::string_view content_type;
  std::int64_t size_bytes = 0;
};
Result<void> write_pending_upload_row(db::Connection& conn, const PendingUploadRow& row);

// The system's text for an I/O error, "No such file or directory (os error 2)".
std::string io_error_text(const std::error_code& ec);
std::string errno_text(int err);

// Prefix of the hidden files that hold a write in progress.
inline constexpr std::string_view PARTIAL_PREFIX = ".tamri-partial-";

}  // namespace tamri::file_cache
