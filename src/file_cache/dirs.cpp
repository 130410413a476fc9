#include "file_cache/dirs.hpp"

#include <system_error>

namespace tamri::file_cache {

namespace {

Result<void> create_dir_all(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  return ok();
}

}  // namespace

Result<void> ensure_file_cache_dirs(const std::filesystem::path& app_data_dir) {
  const auto files = app_data_dir / "files";
  if (auto r = create_dir_all(files); !r) return r;
  return create_dir_all(files / "pending");
}

}  // namespace tamri::file_cache
