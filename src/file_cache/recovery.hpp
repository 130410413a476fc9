// The start-up sweep of the file store: after a kill, a failed removal or a change made by another
// program, it brings "files" and "files/pending" back in line with `cached_files`:
//  1. every recorded write (`file_cache_writes`) whose aside file is still there is finished (the file
//     is renamed over its stored name: its row was committed), then the records are dropped;
//  2. every aside file left ("{PARTIAL_PREFIX}...": a write that never committed) is removed;
//  3. every file that no row names (a cleared or deleted row whose file could not be removed, or whose
//     process was killed before it could remove it) is removed.
// Folders are left alone. Only a process alone on the data folder sweeps: each process holds a shared
// lock on "files.lock" in the data folder for as long as it runs, and the sweep needs it exclusively,
// so it never touches what a running instance (the window beside the harness) is writing.
#pragma once

#include <filesystem>
#include <memory>

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "db/pool.hpp"

namespace tamri::file_cache {

inline constexpr std::string_view STORE_LOCK_NAME = "files.lock";

// The shared hold on the store's lock; released when the last holder goes (the process ends).
class StoreLock {
 public:
  explicit StoreLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

struct SweepReport {
  bool swept = false;     // false: another instance holds the lock, nothing was looked at
  int finished = 0;       // recorded writes put in place
  int removed_aside = 0;  // aside files of writes that never committed
  int removed_stray = 0;  // files without a row
};

// Takes the store's lock and, when no other instance holds it, sweeps. Failures to reach a file are
// logged and the sweep goes on; the lock file opens without following a link.
Result<std::pair<std::shared_ptr<StoreLock>, SweepReport>> recover_file_store(db::DbPool& pool,
                                                                              const std::filesystem::path& data_dir);

}  // namespace tamri::file_cache
