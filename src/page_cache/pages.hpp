// Cached server copies of pages: upserts that never touch a page with an unsent local change
// (dirty = 1), the replacement of a workspace's clean pages by a list, and the reads. After a full
// copy is stored, the page cache is brought back within its budget and the evicted ids answered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "page_cache/active_page.hpp"
#include "page_cache/eviction.hpp"
#include "page_cache/page_records.hpp"

namespace tamri::page_cache {

// One page by id; no row gives "Query returned no rows".
Result<PageRecord> load_cached_page(db::Connection& conn, std::string_view id);
// The same page written as its answer text (stored content carried over unchanged when it is compact).
Result<std::string> load_cached_page_json(db::Connection& conn, std::string_view id);

// A full server copy: stores the content's stored text (none: NULL), its byte length and, with
// content, cached_for = updated_at. A dirty row is left unchanged. Returns the changed-row count.
Result<std::int64_t> upsert_cached_page(db::Connection& conn, const PageRecord& page);
// A metadata copy: keeps stored content and its size; keeps cached_for only for the same updated_at.
Result<std::int64_t> upsert_cached_page_meta(db::Connection& conn, const PageSummaryRecord& summary);

// Deletes the workspace's clean pages whose ids are not listed (any number of ids).
Result<void> delete_unlisted_clean_pages(db::Connection& conn, std::string_view workspace_id,
                                         const std::vector<std::string_view>& ids);

// cache_page: upsert, give the connection back, then evict; answers the evicted ids.
Result<std::vector<std::string>> cache_page(db::DbPool& pool, const ActivePageState& active, const PageRecord& page,
                                            const page_cache::PageCacheBudget& budget = {});
// cache_pages: in one transaction, delete the workspace's unlisted clean pages and upsert the list;
// then evict on a connection of its own. On failure nothing changes and nothing is evicted.
Result<std::vector<std::string>> replace_cached_pages(db::DbPool& pool, const ActivePageState& active,
                                                      std::string_view workspace_id,
                                                      const std::vector<PageRecord>& pages,
                                                      const page_cache::PageCacheBudget& budget = {});
// cache_page_meta: the same replacement with summaries; no eviction.
Result<void> replace_cached_page_meta(db::Connection& conn, std::string_view workspace_id,
                                      const std::vector<PageSummaryRecord>& summaries);

// Answer texts of the list reads, ascending position.
Result<std::string> cached_pages_json(db::Connection& conn, std::string_view workspace_id);
Result<std::string> cached_page_summaries_json(db::Connection& conn, std::string_view workspace_id);

// Replaces every occurrence of old_url by new_url in the stored content of cached pages; the number of
// pages changed. Refuses an empty old_url and URLs that could not stand inside a JSON string as they are.
Result<std::int64_t> rewrite_file_urls_in_pages(db::Connection& conn, std::string_view old_url,
                                                std::string_view new_url);

std::string write_string_list(const std::vector<std::string>& items);

}  // namespace tamri::page_cache
