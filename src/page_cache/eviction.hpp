// The page cache's byte budget. A page's cached size is content_bytes + yjs_state_bytes + db_bytes of
// its row; the total over all rows (dirty ones included) should stay within the budget. Eviction
// clears the content and byte counts of clean pages, least recently viewed first, never the open
// page, until the total is down to the target. Log target tamri_desktop_lib::page_cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "page_cache/active_page.hpp"
#include "db/pool.hpp"

namespace tamri::page_cache {

inline constexpr std::int64_t PAGE_CACHE_MAX_BYTES = 52'428'800;     // 50 MiB
inline constexpr std::int64_t PAGE_CACHE_TARGET_BYTES = 41'943'040;  // 40 MiB

struct PageCacheBudget {
  // Eviction runs only when the total is above this; the base of the headroom.
  std::int64_t max_bytes = PAGE_CACHE_MAX_BYTES;
  // One eviction run frees space down to this level (as far as clean pages allow).
  std::int64_t target_bytes = PAGE_CACHE_TARGET_BYTES;
};

struct PageCacheStats {
  std::int64_t total_bytes = 0;
  std::int64_t max_bytes = PAGE_CACHE_MAX_BYTES;
  std::int64_t page_count = 0;
  std::int64_t cached_count = 0;  // rows that hold content
};

// The sum of every page's cached size; 0 for an empty table.
Result<std::int64_t> total_cached_page_bytes(db::Connection& conn);

// The page the user has open, if any.
std::optional<std::string> current_active_page(const ActivePageState& state);

// Brings the total back within the budget on a pooled connection of its own, statement by statement
// (each clearing commits by itself). Never fails: failures are logged ("page_cache: pool unavailable
// for eviction: {}", "page_cache: eviction failed: {}"). Answers the ids it cleared, in order; when a
// clearing fails part-way, the ids cleared before it are still answered, since those pages are gone.
std::vector<std::string> evict_cached_pages(db::DbPool& pool, const std::optional<std::string>& active,
                                            const PageCacheBudget& budget = {});

// Bytes that still fit: max_bytes minus the total, 0 once the total reaches the budget.
Result<std::int64_t> page_cache_headroom(db::Connection& conn, const PageCacheBudget& budget = {});

Result<PageCacheStats> page_cache_stats(db::Connection& conn, const PageCacheBudget& budget = {});
std::string write_page_cache_stats(const PageCacheStats& stats);

}  // namespace tamri::page_cache
