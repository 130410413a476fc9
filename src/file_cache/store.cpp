#include "file_cache/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <random>

#include "base/text.hpp"

namespace tamri::file_cache {

std::string io_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string stored_file_name(std::string_view id, std::string_view filename) {
  const auto dot = filename.rfind('.');
  const auto ext = dot == std::string_view::npos ? filename : filename.substr(dot + 1);
  std::string name(id);
  name.push_back('.');
  name += unicode_lower(ext);
  return name;
}

bool is_safe_stored_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return true;
}

Result<std::filesystem::path> path_in_files(const std::filesystem::path& app_data_dir, std::string_view local_path) {
  auto refuse = [&] { return fail("invalid stored file path: " + std::string(local_path)); };
  if (local_path.empty() || local_path.front() == '/') return refuse();
  if (local_path.find('\\') != std::string_view::npos || local_path.find('\0') != std::string_view::npos) {
    return refuse();
  }
  std::filesystem::path out = app_data_dir / "files";
  std::size_t start = 0;
  while (start <= local_path.size()) {
    const auto end = std::min(local_path.find('/', start), local_path.size());
    const auto part = local_path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return refuse();
    out /= std::string(part);
    start = end + 1;
  }
  return out;
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  const auto tmp = target.parent_path() / (std::string(PARTIAL_PREFIX) + std::to_string(::getpid()) + "-" +
                                           std::to_string(counter++) + "-" + std::to_string(rng() % 1000000));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(io_error_text(std::error_code(errno, std::generic_category())));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto ec = std::error_code(errno, std::generic_category());
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(io_error_text(ec));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const auto ec = std::error_code(errno, std::generic_category());
    ::unlink(tmp.c_str());
    return fail(io_error_text(ec));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const auto ec = std::error_code(errno, std::generic_category());
    ::unlink(tmp.c_str());
    return fail(io_error_text(ec));
  }
  return ok();
}

Result<void> remove_file_if_present(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return ok();
  return fail(io_error_text(std::error_code(errno, std::generic_category())));
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(io_error_text(std::error_code(errno, std::generic_category())));
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const auto n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const auto ec = std::error_code(errno, std::generic_category());
      ::close(fd);
      return fail(io_error_text(ec));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<std::string> cached_file_local_path(db::Connection& conn, std::string_view id) {
  return conn.query_row("SELECT local_path FROM cached_files WHERE id = ?1", {id},
                        [](const db::Row& row) { return row.text(0); });
}

Result<std::int64_t> delete_cached_file_row(db::Connection& conn, std::string_view id) {
  return conn.execute("DELETE FROM cached_files WHERE id = ?1", {id});
}

}  // namespace tamri::file_cache
