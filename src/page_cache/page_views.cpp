/*
 * Keeps the per-page facts that prefetching and eviction go by, and lists them for a workspace as
 * JSON objects. Each update is a single statement on the page's row, and the in-memory or logged
 * effect follows only once that statement has succeeded. An update that matches no row counts as
 * success.
 */
#include "page_cache/page_views.hpp"

#include "base/log.hpp"
#include "db/row_reader.hpp"
#include "json/writer.hpp"

namespace tamri::page_cache {
namespace {

// The target the pages area has always logged under.
constexpr std::string_view PAGES_TARGET = "tamri_desktop_lib::commands::pages";

// The indexes follow the select list in prefetch_candidates, so the two must change together.
// Reads are chained and the error is looked at once, at the end.
Result<PrefetchCandidate> prefetch_candidate_from_row(const db::Row& row) {
  PrefetchCandidate c;
  auto done = db::RowReader(row)
                  .text(0, c.id)
                  .boolean(1, c.has_content)
                  .i64(2, c.content_bytes)
                  .i64(3, c.yjs_state_bytes)
                  .i64(4, c.db_bytes)
                  .opt_text(5, c.cached_for)
                  .opt_text(6, c.last_viewed_at)
                  .text(7, c.page_type)
                  .boolean(8, c.dirty)
                  .i64(9, c.prefetch_attempts)
                  .opt_text(10, c.prefetch_failed_at)
                  .done();
  if (!done) return std::unexpected(done.error());
  return c;
}

}  // namespace

// The open page is set after the update, so a database error leaves the previous one in place. The
// number of changed rows is not looked at: a page that is not cached still becomes the open one.
Result<void> mark_page_viewed(db::Connection& conn, ActivePageState& active, std::string_view page_id) {
  if (page_id.empty()) return fail("page_id is required");
  auto stamped = conn.execute("UPDATE pages SET last_viewed_at = datetime('now') WHERE id = ?1", {page_id});
  if (!stamped) return std::unexpected(stamped.error());
  active.set(std::string(page_id));
  return ok();
}

// Content is only tested for NULL, so the page texts themselves are not returned with the list.
Result<std::vector<PrefetchCandidate>> prefetch_candidates(db::Connection& conn, std::string_view workspace_id) {
  return conn.query_list<PrefetchCandidate>(
      "SELECT id, content IS NOT NULL, content_bytes, yjs_state_bytes, db_bytes, cached_for, last_viewed_at, "
      "page_type, dirty, prefetch_attempts, prefetch_failed_at FROM pages WHERE workspace_id = ?1",
      {workspace_id}, prefetch_candidate_from_row);
}

void write_prefetch_candidate(std::string& out, const PrefetchCandidate& c) {
  json::ObjectWriter(out)
      .str("id", c.id)
      .boolean("has_content", c.has_content)
      .i64("content_bytes", c.content_bytes)
      .i64("yjs_state_bytes", c.yjs_state_bytes)
      .i64("db_bytes", c.db_bytes)
      .opt_str("cached_for", c.cached_for)
      .opt_str("last_viewed_at", c.last_viewed_at)
      .str("page_type", c.page_type)
      .boolean("dirty", c.dirty)
      .i64("prefetch_attempts", c.prefetch_attempts)
      .opt_str("prefetch_failed_at", c.prefetch_failed_at)
      .close();
}

// A column name cannot be a bound parameter, hence two whole statements. The size overwrites the
// old one and is not added to it: 100 and then 40 leaves 40.
Result<void> record_page_side_bytes(db::Connection& conn, PageSideBytes kind, std::string_view page_id,
                                    std::int64_t bytes) {
  const std::string_view sql = kind == PageSideBytes::YjsState ? "UPDATE pages SET yjs_state_bytes = ?2 WHERE id = ?1"
                                                               : "UPDATE pages SET db_bytes = ?2 WHERE id = ?1";
  auto r = conn.execute(sql, {page_id, bytes});
  if (!r) return std::unexpected(r.error());
  return ok();
}

// The increment happens inside the statement, so no earlier read of the count can go stale. The
// error text goes to the log only and is not kept in the row.
Result<void> record_prefetch_failure(db::Connection& conn, std::string_view page_id, std::string_view error) {
  auto r = conn.execute(
      "UPDATE pages SET prefetch_attempts = prefetch_attempts + 1, prefetch_failed_at = datetime('now') WHERE id = ?1",
      {page_id});
  if (!r) return std::unexpected(r.error());
  log::warn(PAGES_TARGET, "page_cache: prefetch of {} failed: {}", page_id, error);
  return ok();
}

}  // namespace tamri::page_cache
