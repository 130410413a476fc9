/*
 * Reports how much the file cache holds and brings it back under its budget. Eviction compares the
 * total with the budget, lists the server copies from the least recently used on, and takes out
 * each row and then its file until enough bytes are gone. The statistics and eviction compute the
 * total by the same SQL expression, so both go by the same figure. The queries hand their errors
 * to the caller, while eviction answers nothing and logs them.
 */
#include "file_cache/eviction.hpp"

#include "base/log.hpp"
#include "file_cache/store.hpp"
#include "json/writer.hpp"

namespace tamri::file_cache {
namespace {

constexpr std::string_view TARGET = "tamri_desktop_lib::file_cache";

struct Candidate {
  std::string id;
  std::string local_path;
  std::int64_t size_bytes = 0;
};

}  // namespace

std::string FileCacheStats::to_json() const {
  std::string out;
  json::ObjectWriter(out)
      .i64("total_bytes", total_bytes)
      .i64("file_count", file_count)
      .i64("max_bytes", max_bytes)
      .close();
  return out;
}

std::string to_json(const std::vector<CachedFileUrl>& urls) {
  return json::array_text(urls, [](std::string& out, const CachedFileUrl& u) {
    json::ObjectWriter(out).str("server_url", u.server_url).str("local_url", u.local_url).close();
  });
}

// A missing total row reads as NULL and so falls through to the sum, while a kept total of 0 is
// used as it stands. The inner COALESCE turns the NULL that SUM gives for an empty table into 0.
Result<std::int64_t> file_cache_total_bytes(db::Connection& conn) {
  // The kept total when there is one (a single row), else the sum over every row.
  return conn.query_row(
      "SELECT COALESCE((SELECT bytes FROM file_cache_total WHERE id = 1), "
      "(SELECT COALESCE(SUM(size_bytes), 0) FROM cached_files))",
      {}, [](const db::Row& row) { return row.i64(0); });
}

Result<FileCacheStats> file_cache_stats(db::Connection& conn) {
  // One statement reads both figures, so they describe the same state of the database. The count
  // takes in pending uploads too, unlike the list of URLs below.
  return conn.query_row(
      "SELECT COALESCE((SELECT bytes FROM file_cache_total WHERE id = 1), "
      "(SELECT COALESCE(SUM(size_bytes), 0) FROM cached_files)), (SELECT COUNT(*) FROM cached_files)",
      {}, [](const db::Row& row) -> Result<FileCacheStats> {
        auto total = row.i64(0);
        if (!total) return std::unexpected(total.error());
        auto count = row.i64(1);
        if (!count) return std::unexpected(count.error());
        return FileCacheStats{*total, *count, FILE_CACHE_MAX_BYTES};
      });
}

Result<std::vector<CachedFileUrl>> list_cached_file_urls(db::Connection& conn) {
  return conn.query_list<CachedFileUrl>(
      "SELECT server_url, id FROM cached_files WHERE server_url IS NOT NULL AND server_url != ''", {},
      [](const db::Row& row) -> Result<CachedFileUrl> {
        auto server_url = row.text(0);
        if (!server_url) return std::unexpected(server_url.error());
        auto id = row.text(1);
        if (!id) return std::unexpected(id.error());
        return CachedFileUrl{std::move(*server_url), std::string(LOCAL_URL_PREFIX) + *id};
      });
}

void evict_cached_files(db::DbPool& pool, const std::filesystem::path& app_data_dir, const EvictionSettings& settings) {
  auto conn = pool.get();
  if (!conn) {
    log::error(TARGET, "file_cache: pool unavailable for eviction: {}", conn.error().message);
    return;
  }
  auto failed = [](const Error& e) { log::error(TARGET, "file_cache: eviction failed: {}", e.message); };

  auto total = file_cache_total_bytes(**conn);
  if (!total) return failed(total.error());
  if (*total <= settings.max_bytes) return;
  // Freeing down to the target, not just to the budget, leaves room before the next eviction: with
  // the defaults, a total of 530,000,000 gives 110,569,600 to free.
  const std::int64_t to_free = *total - settings.target_bytes;

  // A row never accessed is ranked by the time it was cached. Pending uploads are not candidates,
  // so the total can stay above the target when they hold most of it.
  auto candidates = (*conn)->query_list<Candidate>(
      "SELECT id, local_path, size_bytes FROM cached_files WHERE server_url IS NOT NULL AND server_url != '' "
      "ORDER BY COALESCE(last_accessed_at, cached_at) ASC",
      {}, [](const db::Row& row) -> Result<Candidate> {
        auto id = row.text(0);
        if (!id) return std::unexpected(id.error());
        auto path = row.text(1);
        if (!path) return std::unexpected(path.error());
        auto size = row.i64(2);
        if (!size) return std::unexpected(size.error());
        return Candidate{std::move(*id), std::move(*path), *size};
      });
  if (!candidates) return failed(candidates.error());

  std::int64_t freed = 0;
  for (const auto& c : *candidates) {
    // Files go whole, so more than asked may be freed: with 100 to free and sizes 60 and 60, both
    // go.
    if (freed >= to_free) break;
    // The row goes first: a kill or a failed removal then leaves a file without a row, which the
    // start-up sweep removes, never a row without its file. A path that would leave the files folder is
    // never touched; the row still goes.
    auto taken = take_cached_file_row(**conn, c.id);
    if (!taken) return failed(taken.error());
    const std::string& local_path = *taken ? **taken : c.local_path;
    if (auto removed = remove_stored_file(app_data_dir, local_path); !removed) {
      const auto path = path_in_files(app_data_dir, local_path);
      log::warn(TARGET, "file_cache: failed to remove {}: {}", path ? path->string() : local_path,
                removed.error().message);
    }
    // Counted even when the file could not be removed, because the total is summed over rows.
    if (c.size_bytes > 0) freed += c.size_bytes;
  }
  if (freed > 0) log::info(TARGET, "file_cache: evicted {} bytes of cached files", freed);
}

}  // namespace tamri::file_cache
