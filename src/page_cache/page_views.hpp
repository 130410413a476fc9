// Per-page bookkeeping for page-cache eviction and the front end's prefetching: the last view (and
// the page the user has open), the sizes the front end keeps beside a page (collaborative-document
// state, database data), and failed prefetches. Timestamps are SQLite's datetime('now') text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "page_cache/active_page.hpp"
#include "db/connection.hpp"

namespace tamri::page_cache {

struct PrefetchCandidate {
  std::string id;
  bool has_content = false;
  std::int64_t content_bytes = 0;
  std::int64_t yjs_state_bytes = 0;
  std::int64_t db_bytes = 0;
  std::optional<std::string> cached_for;
  std::optional<std::string> last_viewed_at;
  std::string page_type;
  bool dirty = false;
  std::int64_t prefetch_attempts = 0;
  std::optional<std::string> prefetch_failed_at;
};

// Stamps last_viewed_at (a page not cached changes nothing), then makes the page the open one.
// An empty id fails with "page_id is required" before anything is touched.
Result<void> mark_page_viewed(db::Connection& conn, ActivePageState& active, std::string_view page_id);

// Every page of the workspace, in SQLite's order.
Result<std::vector<PrefetchCandidate>> prefetch_candidates(db::Connection& conn, std::string_view workspace_id);
void write_prefetch_candidate(std::string& out, const PrefetchCandidate& candidate);

// Which size a front-end report replaces.
enum class PageSideBytes { YjsState, Database };
// Replaces the stored size; a missing page is no error.
Result<void> record_page_side_bytes(db::Connection& conn, PageSideBytes kind, std::string_view page_id,
                                    std::int64_t bytes);

// Counts a failed prefetch and, once stored, logs it at Warn.
Result<void> record_prefetch_failure(db::Connection& conn, std::string_view page_id, std::string_view error);

}  // namespace tamri::page_cache
