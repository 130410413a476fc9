// File-cache accounting and eviction: the total of `size_bytes` over `cached_files` (pending uploads
// included) is kept within a budget by removing the least recently used server copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "db/pool.hpp"

namespace tamri::file_cache {

inline constexpr std::int64_t FILE_CACHE_MAX_BYTES = 524'288'000;
inline constexpr std::int64_t FILE_CACHE_TARGET_BYTES = 419'430'400;

struct EvictionSettings {
  std::int64_t max_bytes = FILE_CACHE_MAX_BYTES;
  std::int64_t target_bytes = FILE_CACHE_TARGET_BYTES;
};

struct FileCacheStats {
  std::int64_t total_bytes = 0;
  std::int64_t file_count = 0;
  std::int64_t max_bytes = FILE_CACHE_MAX_BYTES;
  std::string to_json() const;
};

struct CachedFileUrl {
  std::string server_url;
  std::string local_url;
};
std::string to_json(const std::vector<CachedFileUrl>& urls);

// The total of `size_bytes` over every row, read from `file_cache_total` (kept by triggers) when it is
// there, else summed.
Result<std::int64_t> file_cache_total_bytes(db::Connection& conn);
Result<FileCacheStats> file_cache_stats(db::Connection& conn);
// Server copies only (pending uploads have an empty server_url), in the order SQLite returns them.
Result<std::vector<CachedFileUrl>> list_cached_file_urls(db::Connection& conn);

// When the total is above the budget, removes the least recently used server copies (each row, then
// its file) until the total minus the target is freed. Runs on a connection of its own; failures are only logged.
void evict_cached_files(db::DbPool& pool, const std::filesystem::path& app_data_dir,
                        const EvictionSettings& settings = {});

}  // namespace tamri::file_cache
