#include "file_cache/dirs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace tamri::file_cache {
namespace {

// Creates the folder when missing; an existing entry must be a real folder (checked when opened).
Result<void> make_folder_at(int parent, const char* name) {
  if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return fail(errno_text(errno));
  return ok();
}

}  // namespace

Result<void> ensure_file_cache_dirs(const std::filesystem::path& app_data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(app_data_dir, ec);
  if (ec) return fail(io_error_text(ec));
  if (auto made = make_folder_at(AT_FDCWD, (app_data_dir / "files").c_str()); !made) return made;
  auto files = Folder::open_files(app_data_dir);
  if (!files) return std::unexpected(files.error());
  if (auto made = make_folder_at(files->fd(), "pending"); !made) return made;
  if (auto pending = files->open_child("pending"); !pending) return std::unexpected(pending.error());
  return ok();
}

Result<Folder> open_write_folder(const std::filesystem::path& app_data_dir, bool pending) {
  if (auto files = Folder::open_files(app_data_dir)) {
    if (auto child = files->open_child("pending")) return pending ? std::move(*child) : std::move(*files);
  }
  // Something is missing or not a real folder: the whole sequence decides, with its own errors.
  if (auto dirs = ensure_file_cache_dirs(app_data_dir); !dirs) return std::unexpected(dirs.error());
  auto files = Folder::open_files(app_data_dir);
  if (!files || !pending) return files;
  return files->open_child("pending");
}

}  // namespace tamri::file_cache
