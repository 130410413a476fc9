/*
 * Keeps the stored page content within a byte budget and reports on its use. Eviction, headroom
 * and statistics all start from total_cached_page_bytes, so they agree on what counts as used.
 * Eviction compares that total with max_bytes, lists the clean pages that hold bytes, and clears
 * them one by one until enough is freed to reach target_bytes. The gap between the two limits
 * keeps a cache that hovers near its maximum from evicting again after each small write.
 */
#include "page_cache/eviction.hpp"

#include "base/log.hpp"
#include "json/writer.hpp"

namespace tamri::page_cache {
namespace {

constexpr std::string_view TARGET = "tamri_desktop_lib::page_cache";

struct PageEvictionCandidate {
  std::string id;
  std::int64_t bytes = 0;
};

}  // namespace

Result<std::int64_t> total_cached_page_bytes(db::Connection& conn) {
  // The running total when it is there and exact (an integer: a sum past 64 bits turns it into a real);
  // otherwise the sum over the pages, with its own result or error.
  auto kept = conn.query_row("SELECT bytes FROM page_cache_total WHERE id = 1 AND typeof(bytes) = 'integer'", {},
                             [](const db::Row& row) { return row.i64(0); });
  if (kept) return kept;
  return conn.query_row("SELECT COALESCE(SUM(content_bytes + yjs_state_bytes + db_bytes), 0) FROM pages", {},
                        [](const db::Row& row) { return row.i64(0); });
}

std::optional<std::string> current_active_page(const ActivePageState& state) { return state.get(); }

std::vector<std::string> evict_cached_pages(db::DbPool& pool, const std::optional<std::string>& active,
                                            const PageCacheBudget& budget) {
  auto conn = pool.get();
  if (!conn) {
    log::error(TARGET, "page_cache: pool unavailable for eviction: {}", conn.error().message);
    return {};
  }
  std::vector<std::string> evicted;
  // Gathers the steps that can fail into one Result, so there is a single place to log an error
  // while `evicted` outlives it with the ids cleared so far.
  auto run = [&]() -> Result<void> {
    auto total = total_cached_page_bytes(**conn);
    if (!total) return std::unexpected(total.error());
    if (*total <= budget.max_bytes) return ok();

    // Every candidate is read before the first clearing, so the read is finished before writes begin.
    auto candidates = (*conn)->query_list<PageEvictionCandidate>(
        "SELECT id, content_bytes + yjs_state_bytes + db_bytes AS bytes FROM pages WHERE dirty = 0 AND "
        "content_bytes + yjs_state_bytes + db_bytes > 0 AND (?1 IS NULL OR id != ?1) "
        "ORDER BY last_viewed_at ASC, updated_at ASC",
        {active}, [](const db::Row& row) -> Result<PageEvictionCandidate> {
          auto id = row.text(0);
          if (!id) return std::unexpected(id.error());
          auto bytes = row.i64(1);
          if (!bytes) return std::unexpected(bytes.error());
          return PageEvictionCandidate{std::move(*id), *bytes};
        });
    if (!candidates) return std::unexpected(candidates.error());

    // The bytes to free, measured down to the target and not just to the maximum: with the default
    // budget a total of 60,000,000 asks for 18,056,960.
    const std::int64_t target = *total - budget.target_bytes;
    std::int64_t freed = 0;
    auto log_freed = [&] {
      if (freed != 0) log::info(TARGET, "page_cache: evicted {} pages, freeing {} bytes", evicted.size(), freed);
    };
    for (const auto& candidate : *candidates) {
      // Tested before a page is cleared, so the last page may take the sum past the goal: pages of
      // 10 and 15 bytes are both cleared for a goal of 12.
      if (freed >= target) break;
      // The row itself stays, with its title and place in the tree; the content goes. The byte
      // counts must drop to 0 in the same statement, or the total would go on counting content
      // that is no longer there.
      auto cleared = (*conn)->execute(
          "UPDATE pages SET content = NULL, content_bytes = 0, yjs_state_bytes = 0, db_bytes = 0, "
          "cached_for = NULL WHERE id = ?1",
          {candidate.id});
      if (!cleared) {
        // Earlier clearings stand despite this failure, so what they freed is logged before the
        // error is passed on.
        log_freed();
        return std::unexpected(cleared.error());
      }
      freed += candidate.bytes > 0 ? candidate.bytes : 0;
      evicted.push_back(candidate.id);
    }
    log_freed();
    return ok();
  };
  // The error ends here; callers see just the list, which is also empty when the total was within
  // budget.
  if (auto r = run(); !r) log::error(TARGET, "page_cache: eviction failed: {}", r.error().message);
  return evicted;
}

Result<std::int64_t> page_cache_headroom(db::Connection& conn, const PageCacheBudget& budget) {
  auto total = total_cached_page_bytes(conn);
  if (!total) return std::unexpected(total.error());
  // Clamped at 0 because dirty pages and the open page can hold the total above the budget even
  // after an eviction.
  return *total <= budget.max_bytes ? budget.max_bytes - *total : 0;
}

Result<PageCacheStats> page_cache_stats(db::Connection& conn, const PageCacheBudget& budget) {
  auto total = total_cached_page_bytes(conn);
  if (!total) return std::unexpected(total.error());
  PageCacheStats stats;
  stats.total_bytes = *total;
  stats.max_bytes = budget.max_bytes;
  // COUNT(content) skips NULL, so evicted pages count as pages but not as cached ones.
  auto counts = conn.query_row("SELECT COUNT(*), COUNT(content) FROM pages", {},
                               [&](const db::Row& row) -> Result<void> {
                                 auto pages = row.i64(0);
                                 if (!pages) return std::unexpected(pages.error());
                                 auto cached = row.i64(1);
                                 if (!cached) return std::unexpected(cached.error());
                                 stats.page_count = *pages;
                                 stats.cached_count = *cached;
                                 return ok();
                               });
  if (!counts) return std::unexpected(counts.error());
  return stats;
}

std::string write_page_cache_stats(const PageCacheStats& stats) {
  std::string out;
  json::ObjectWriter(out)
      .i64("total_bytes", stats.total_bytes)
      .i64("max_bytes", stats.max_bytes)
      .i64("page_count", stats.page_count)
      .i64("cached_count", stats.cached_count)
      .close();
  return out;
}

}  // namespace tamri::page_cache
