#include "file_cache/recovery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/log.hpp"
#include "file_cache/store.hpp"

namespace tamri::file_cache {
namespace {

constexpr std::string_view TARGET = "tamri_desktop_lib::file_cache";

bool is_aside_name(std::string_view name) { return name.starts_with(PARTIAL_PREFIX); }

struct WriteRecord {
  std::string local_path;
  std::string aside;
};

// The entries of an opened folder that are not folders themselves (links included, never followed).
std::vector<std::string> file_entries(const Folder& folder) {
  std::vector<std::string> names;
  DIR* dir = ::fdopendir(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
  if (dir == nullptr) {
    log::warn(TARGET, "file_cache: cannot list {}: {}", folder.path().string(), errno_text(errno));
    return names;
  }
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(folder.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool remove_entry(const Folder& folder, const std::string& name) {
  if (::unlinkat(folder.fd(), name.c_str(), 0) == 0 || errno == ENOENT) return true;
  log::warn(TARGET, "file_cache: failed to remove {}: {}", (folder.path() / name).string(), errno_text(errno));
  return false;
}

// Step 1: finishes the writes whose rows were committed but whose files were not yet in place.
int finish_recorded_writes(db::Connection& conn, const std::filesystem::path& data_dir) {
  auto records = conn.query_list<WriteRecord>("SELECT local_path, aside FROM file_cache_writes", {},
                                              [](const db::Row& row) -> Result<WriteRecord> {
                                                auto path = row.text(0);
                                                if (!path) return std::unexpected(path.error());
                                                auto aside = row.text(1);
                                                if (!aside) return std::unexpected(aside.error());
                                                return WriteRecord{std::move(*path), std::move(*aside)};
                                              });
  if (!records) {
    log::error(TARGET, "file_cache: cannot read the recorded writes: {}", records.error().message);
    return 0;
  }
  int finished = 0;
  for (const auto& r : *records) {
    auto target = stored_path_parts(r.local_path);
    auto aside = stored_path_parts(r.aside);
    // Both in the same folder below "files", the aside one under its hidden name.
    if (!target || !aside || target->size() != aside->size() || !is_aside_name(aside->back()) ||
        !std::equal(target->begin(), target->end() - 1, aside->begin())) {
      log::warn(TARGET, "file_cache: dropped a malformed record of a write to {}", r.local_path);
      continue;
    }
    Result<Folder> folder = Folder::open_files(data_dir);
    for (std::size_t i = 0; folder && i + 1 < target->size(); ++i) folder = folder->open_child((*target)[i]);
    if (!folder) continue;
    if (::renameat(folder->fd(), aside->back().c_str(), folder->fd(), target->back().c_str()) == 0) {
      ++finished;
    } else if (errno != ENOENT) {  // gone: the write was put in place before the process ended
      log::warn(TARGET, "file_cache: failed to finish the write of {}: {}", r.local_path, errno_text(errno));
    }
  }
  if (auto cleared = conn.execute("DELETE FROM file_cache_writes"); !cleared) {
    log::error(TARGET, "file_cache: cannot clear the recorded writes: {}", cleared.error().message);
  }
  return finished;
}

// Steps 2 and 3 in one folder; `prefix` is the folder's part of a `local_path` ("" or "pending/").
void sweep_folder(const Folder& folder, const std::string& prefix, const std::unordered_set<std::string>& named,
                  SweepReport& report) {
  for (const auto& name : file_entries(folder)) {
    if (is_aside_name(name)) {
      if (remove_entry(folder, name)) ++report.removed_aside;
    } else if (!named.contains(prefix + name)) {
      if (remove_entry(folder, name)) ++report.removed_stray;
    }
  }
}

// A lock on the whole lock file held by the open file itself (not the process), so the shared lock of a
// running instance and the exclusive one of a sweep exclude each other across processes, and turning
// the sweep's exclusive lock into a shared one is a single step: no other instance can slip in between
// and sweep while this one starts writing.
int lock_store(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

Result<UniqueFd> open_lock_file(const std::filesystem::path& data_dir) {
  UniqueFd dir(::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(errno_text(errno));
  UniqueFd fd(::openat(dir.get(), std::string(STORE_LOCK_NAME).c_str(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd) return fail(errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(errno_text(EINVAL));
  return fd;
}

}  // namespace

Result<std::pair<std::shared_ptr<StoreLock>, SweepReport>> recover_file_store(db::DbPool& pool,
                                                                              const std::filesystem::path& data_dir) {
  auto lock_fd = open_lock_file(data_dir);
  if (!lock_fd) {
    return fail("cannot open " + (data_dir / STORE_LOCK_NAME).string() + ": " + lock_fd.error().message);
  }
  SweepReport report;
  if (lock_store(lock_fd->get(), F_WRLCK, /*wait=*/false) != 0) {
    // Another instance runs on this data folder: its writes in flight are not ours to judge.
    log::info(TARGET, "file_cache: another instance uses the data folder, start-up sweep skipped");
  } else {
    report.swept = true;
    auto files = Folder::open_files(data_dir);
    if (!files) return std::unexpected(files.error());
    auto pending = files->open_child("pending");
    if (!pending) return std::unexpected(pending.error());
    auto conn = pool.get();
    if (!conn) return std::unexpected(conn.error());
    report.finished = finish_recorded_writes(**conn, data_dir);
    auto paths = (*conn)->query_list<std::string>("SELECT local_path FROM cached_files", {},
                                                  [](const db::Row& row) { return row.text(0); });
    if (!paths) return std::unexpected(paths.error());
    const std::unordered_set<std::string> named(paths->begin(), paths->end());
    sweep_folder(*files, "", named, report);
    sweep_folder(*pending, "pending/", named, report);
    if (report.finished + report.removed_aside + report.removed_stray > 0) {
      log::info(TARGET, "file_cache: start-up sweep finished {} writes, removed {} unfinished and {} stray files",
                report.finished, report.removed_aside, report.removed_stray);
    }
  }
  // Held shared from now on: a later instance sees this one running.
  if (lock_store(lock_fd->get(), F_RDLCK, /*wait=*/true) != 0) return fail(errno_text(errno));
  return std::pair{std::make_shared<StoreLock>(std::move(*lock_fd)), report};
}

}  // namespace tamri::file_cache
