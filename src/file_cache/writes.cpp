#include "file_cache/writes.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "db/transaction.hpp"
#include "file_cache/store.hpp"

namespace tamri::file_cache {
namespace {

constexpr std::string_view TARGET = "tamri_desktop_lib::file_cache";

struct WriteRecord {
  std::string local_path;
  std::string aside;
};

// Records of writes whose file is in place, cleared by the next write's transaction. A record left
// behind (the process ended first) names an aside file that no longer exists: start-up drops it.
struct Finished {
  std::mutex mutex;
  std::vector<WriteRecord> records;
};

Finished& finished() {
  static Finished f;
  return f;
}

std::vector<WriteRecord> take_finished() {
  auto& f = finished();
  std::lock_guard lock(f.mutex);
  return std::exchange(f.records, {});
}

void give_back_finished(std::vector<WriteRecord> records) {
  if (records.empty()) return;
  auto& f = finished();
  std::lock_guard lock(f.mutex);
  for (auto& r : records) f.records.push_back(std::move(r));
}

}  // namespace

Result<void> store_file_with_row(db::DbPool& pool, FileWrite write,
                                 const std::function<Result<void>(db::Connection&)>& write_row) {
  auto aside = AsideFile::create(std::move(write.folder));
  if (!aside) return std::unexpected(aside.error());
  if (auto written = write.content(*aside); !written) return written;
  if (auto closed = aside->finish(); !closed) return closed;
  auto conn = pool.get();
  if (!conn) return std::unexpected(conn.error());

  const std::string prefix = write.pending ? "pending/" : "";
  WriteRecord record{prefix + std::string(write.stored_name), prefix + aside->name()};
  auto done_before = take_finished();
  auto committed = db::in_transaction(**conn, [&](db::Connection& c) -> Result<void> {
    for (const auto& r : done_before) {
      auto cleared = c.execute("DELETE FROM file_cache_writes WHERE local_path = ?1 AND aside = ?2",
                               {r.local_path, r.aside});
      if (!cleared) return std::unexpected(cleared.error());
    }
    if (auto row = write_row(c); !row) return row;
    auto recorded = c.execute("INSERT OR REPLACE INTO file_cache_writes (local_path, aside) VALUES (?1, ?2)",
                              {record.local_path, record.aside});
    if (!recorded) return std::unexpected(recorded.error());
    return ok();
  });
  if (!committed) {
    give_back_finished(std::move(done_before));
    return committed;  // the aside file goes with `aside`
  }

  // From here the record decides: the file is put in place now, or by start-up after a kill.
  aside->release();
  // A cached copy can be fetched again and takes the quicker replacement; a pending upload exists only
  // here and keeps the file system's guard.
  const auto how = write.pending ? AsideFile::Replace::Atomically : AsideFile::Replace::DroppingTheOld;
  if (auto placed = aside->place(write.stored_name, how); !placed) {
    log::error(TARGET, "file_cache: failed to put {} in place, finished at the next start: {}", record.local_path,
               placed.error().message);
    return placed;
  }
  give_back_finished({std::move(record)});
  return ok();
}

}  // namespace tamri::file_cache
