/*
 * Turns the relative paths kept in the database into opened folders and files below "files", and
 * writes new files under a hidden name that a final rename replaces. Opening and removing by
 * stored path share one route: stored_path_parts checks the text, parent_of opens folder after
 * folder from "files" down, and the last call acts on a single name under an open descriptor. A
 * write runs in the order create, append, finish, place, and the destructor deletes the file
 * unless place or release has marked it done. The row functions run SQL on the caller's connection
 * and touch no file, so keeping row and file in step is up to the caller, as store_file_with_row
 * does.
 */
#include "file_cache/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/os_error.hpp"

namespace tamri::file_cache {

std::string io_error_text(const std::error_code& ec) { return os_error_text(ec); }

std::string errno_text(int err) { return os_error_text(err); }

// Only the last extension survives: ("f1", "a.tar.GZ") gives "f1.gz", and "README" without a full
// stop gives "f1.readme". The result is not checked here; a slash after the last full stop is
// carried over, which is_safe_stored_name then refuses.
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
  // Refuses two full stops anywhere in the name, so "a..b" fails here although stored_path_parts
  // accepts it as a component.
  if (name.find("..") != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return true;
}

Result<std::vector<std::string>> stored_path_parts(std::string_view local_path) {
  auto refuse = [&] { return fail("invalid stored file path: " + std::string(local_path)); };
  if (local_path.empty() || local_path.front() == '/') return refuse();
  if (local_path.find('\\') != std::string_view::npos || local_path.find('\0') != std::string_view::npos) {
    return refuse();
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound is <= so that a trailing slash is caught: for "a/" the second round starts at 2, the
  // size, finds an empty part and refuses. For "pending/t1.pdf" the parts end at 7 and 14, and
  // start becomes 15, which ends the loop.
  while (start <= local_path.size()) {
    const auto end = std::min(local_path.find('/', start), local_path.size());
    const auto part = local_path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return refuse();
    parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// Works on the text alone and opens nothing, so unlike parent_of it says nothing about links or
// whether the file exists.
Result<std::filesystem::path> path_in_files(const std::filesystem::path& app_data_dir, std::string_view local_path) {
  auto parts = stored_path_parts(local_path);
  if (!parts) return std::unexpected(parts.error());
  std::filesystem::path out = app_data_dir / "files";
  for (const auto& p : *parts) out /= p;
  return out;
}

namespace {

// O_NOFOLLOW guards only the last component of a path. That is why folders below "files" are
// opened one name at a time, each under its parent's descriptor, instead of by one joined path.
constexpr int FOLDER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Result<UniqueFd> open_folder_at(int parent, const char* name) {
  UniqueFd fd(::openat(parent, name, FOLDER_FLAGS));
  if (!fd) return fail(errno_text(errno));
  return fd;
}

}  // namespace

Result<Folder> Folder::open_files(const std::filesystem::path& app_data_dir) {
  auto fd = open_folder_at(AT_FDCWD, (app_data_dir / "files").c_str());
  if (!fd) return std::unexpected(fd.error());
  return Folder(std::move(*fd), app_data_dir / "files");
}

Result<Folder> Folder::open_child(std::string_view name) const {
  const std::string child(name);
  auto fd = open_folder_at(fd_.get(), child.c_str());
  if (!fd) return std::unexpected(fd.error());
  return Folder(std::move(*fd), path_ / child);
}

// ---- AsideFile ----

Result<AsideFile> AsideFile::create(Folder folder) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  // The process id separates running instances and the counter separates files of one process,
  // across threads too. The random part helps when a process id comes round again and an old aside
  // file is still there; should the names still meet, O_EXCL makes the open fail instead of
  // writing into that file.
  std::string name = std::string(PARTIAL_PREFIX) + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                     std::to_string(rng() % 1000000);
  UniqueFd fd(::openat(folder.fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return fail(errno_text(errno));
  return AsideFile(std::move(folder), std::move(name), std::move(fd));  // from here on, the file goes unless kept
}

Result<void> AsideFile::append(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    // write() may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the 6
    // from offset 4. After an error the bytes already written stay in the file, so the caller has
    // to give up the whole aside file.
    done += static_cast<std::size_t>(n);
  }
  return ok();
}

Result<void> AsideFile::finish() {
  // The descriptor is given up before close() reports, so a failed close is not repeated by the
  // destructor. A second finish() finds no descriptor and succeeds.
  if (fd_ && ::close(fd_.release()) != 0) return fail(errno_text(errno));
  return ok();
}

Result<AsideFile> AsideFile::write(Folder folder, std::string_view bytes) {
  auto aside = create(std::move(folder));
  if (!aside) return aside;
  // On either early return the local `aside` is destroyed, and its destructor removes the partly
  // written file.
  if (auto written = aside->append(bytes); !written) return std::unexpected(written.error());
  if (auto closed = aside->finish(); !closed) return std::unexpected(closed.error());
  return aside;
}

// The moved-from object is marked done, otherwise its destructor would try to remove a file that
// now belongs to the new object.
AsideFile::AsideFile(AsideFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      aside_(std::move(other.aside_)),
      fd_(std::move(other.fd_)),
      done_(std::exchange(other.done_, true)) {}

AsideFile::~AsideFile() {
  fd_.reset();
  // The result is ignored because a destructor cannot answer it; an aside file left here is
  // removed by the start-up sweep.
  if (!done_) ::unlinkat(folder_.fd(), aside_.c_str(), 0);
}

Result<void> AsideFile::place(std::string_view name, Replace how) {
  const std::string target(name);
  // A failed removal (nothing there, a folder there) is left to the rename to answer.
  if (how == Replace::DroppingTheOld) ::unlinkat(folder_.fd(), target.c_str(), 0);
  // Both names are relative to the same folder descriptor, so the rename stays within one
  // directory. On failure done_ keeps its value: the destructor still removes the file, unless
  // release() was called before, as store_file_with_row does so that start-up can finish the
  // rename.
  if (::renameat(folder_.fd(), aside_.c_str(), folder_.fd(), target.c_str()) != 0) return fail(errno_text(errno));
  done_ = true;
  return ok();
}

// ---- reading and removing ----

Result<OpenedFile> open_file_in(const Folder& folder, std::string_view name) {
  const std::string entry(name);
  auto fd = std::make_shared<UniqueFd>(::openat(folder.fd(), entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!*fd) return fail(errno_text(errno));
  struct stat st {};
  // Type and size are read from the open descriptor, not from the name, so they describe the very
  // file that will be read even if the name is replaced meanwhile.
  if (::fstat(fd->get(), &st) != 0) return fail(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(errno_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail(errno_text(EINVAL));
  return OpenedFile{std::move(fd), static_cast<std::uint64_t>(st.st_size), folder.path() / entry};
}

namespace {

// The folder holding the stored file, reached component by component without following a link, and
// the file's own name.
Result<std::pair<Folder, std::string>> parent_of(const std::filesystem::path& app_data_dir,
                                                 std::string_view local_path) {
  auto parts = stored_path_parts(local_path);
  if (!parts) return std::unexpected(parts.error());
  auto folder = Folder::open_files(app_data_dir);
  if (!folder) return std::unexpected(folder.error());
  // Stops before the last component, which is the file's own name: "f1.jpg" opens nothing beyond
  // "files", while "pending/t1.pdf" opens "pending" and leaves "t1.pdf".
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    auto child = folder->open_child((*parts)[i]);
    if (!child) return std::unexpected(child.error());
    folder = std::move(child);
  }
  return std::pair<Folder, std::string>{std::move(*folder), std::move(parts->back())};
}

}  // namespace

Result<OpenedFile> open_stored_file(const std::filesystem::path& app_data_dir, std::string_view local_path) {
  auto parent = parent_of(app_data_dir, local_path);
  if (!parent) return std::unexpected(parent.error());
  return open_file_in(parent->first, parent->second);
}

Result<void> remove_stored_file(const std::filesystem::path& app_data_dir, std::string_view local_path) {
  auto parent = parent_of(app_data_dir, local_path);
  if (!parent) return std::unexpected(parent.error());
  // Only a missing final name counts as removed. A missing folder on the way has already failed in
  // parent_of.
  if (::unlinkat(parent->first.fd(), parent->second.c_str(), 0) == 0 || errno == ENOENT) return ok();
  return fail(errno_text(errno));
}

Result<std::string> read_whole_file(const OpenedFile& file) {
  std::string out;
  out.reserve(static_cast<std::size_t>(file.size));
  char buf[1 << 16];
  for (off_t offset = 0;;) {
    // pread() with its own offset leaves the descriptor's position alone, so copies of an
    // OpenedFile sharing the descriptor can each read from the start. The size only reserves
    // memory; the end is where a read gives 0, so a file that changed length since opening is read
    // to its present end.
    const auto n = ::pread(file.fd->get(), buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
  return out;
}

Result<std::string> cached_file_local_path(db::Connection& conn, std::string_view id) {
  return conn.query_row("SELECT local_path FROM cached_files WHERE id = ?1", {id},
                        [](const db::Row& row) { return row.text(0); });
}

Result<std::vector<std::string>> stored_file_paths(db::Connection& conn) {
  return conn.query_list<std::string>("SELECT local_path FROM cached_files", {},
                                      [](const db::Row& row) { return row.text(0); });
}

void remove_cleared_file(const std::filesystem::path& app_data_dir, std::string_view local_path) {
  if (auto removed = remove_stored_file(app_data_dir, local_path); !removed) {
    // A malformed path fails here for the same reason the removal did, and the raw text is then
    // logged instead.
    const auto path = path_in_files(app_data_dir, local_path);
    log::warn("tamri_desktop_lib::file_cache", "file_cache: failed to remove cleared file {}: {}",
              path ? path->string() : std::string(local_path), removed.error().message);
  }
}

Result<std::int64_t> delete_cached_file_row(db::Connection& conn, std::string_view id) {
  return conn.execute("DELETE FROM cached_files WHERE id = ?1", {id});
}

Result<std::optional<std::string>> take_cached_file_row(db::Connection& conn, std::string_view id) {
  auto paths = conn.query_list<std::string>("DELETE FROM cached_files WHERE id = ?1 RETURNING local_path", {id},
                                            [](const db::Row& row) { return row.text(0); });
  if (!paths) return std::unexpected(paths.error());
  // No matching row is a success with an empty optional, which callers can tell from a failed
  // statement.
  if (paths->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(paths->front()));
}

Result<void> write_cached_file_row(db::Connection& conn, const CachedFileRow& row) {
  // Starts no transaction of its own, so it can run inside the one that store_file_with_row opens.
  // Both times come from the same statement, so a new row begins with last_accessed_at equal to
  // cached_at.
  auto written = conn.execute(
      "INSERT OR REPLACE INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url, "
      "cached_at, last_accessed_at, page_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, datetime('now'), datetime('now'), ?7)",
      {row.stored_name, row.stored_name, row.filename, row.content_type, row.size_bytes, row.server_url, row.page_id});
  if (!written) return std::unexpected(written.error());
  return ok();
}

Result<void> write_pending_upload_row(db::Connection& conn, const PendingUploadRow& row) {
  // The prefix has to match the one store_file_with_row records and the start-up sweep compares
  // with: a file "t1.pdf" in the pending folder is kept only if a row names "pending/t1.pdf".
  const std::string local_path = "pending/" + std::string(row.stored_name);
  auto written = conn.execute(
      "INSERT OR REPLACE INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url, "
      "cached_at) VALUES (?1, ?2, ?3, ?4, ?5, '', datetime('now'))",
      {row.temp_id, local_path, row.filename, row.content_type, row.size_bytes});
  if (!written) return std::unexpected(written.error());
  return ok();
}

}  // namespace tamri::file_cache
