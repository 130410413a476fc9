#include "page_cache/pages.hpp"

#include "db/transaction.hpp"
#include "json/stored_ahead.hpp"

namespace tamri::page_cache {
namespace {

const std::string SELECT_PAGE = "SELECT " + std::string(PAGE_COLUMNS) + " FROM pages WHERE id = ?1";
const std::string SELECT_WORKSPACE_PAGES = "SELECT " + std::string(PAGE_COLUMNS) +
                                           " FROM pages WHERE workspace_id = ?1 ORDER BY position ASC";
const std::string SELECT_WORKSPACE_SUMMARIES = "SELECT " + std::string(PAGE_SUMMARY_COLUMNS) +
                                               " FROM pages WHERE workspace_id = ?1 ORDER BY position ASC";

// A server copy of a page: every PAGE_COLUMNS column bound in order (?1..?18), then its cache columns: the
// copy is clean, its server time is updated_at (?14), content_bytes (?19) and cached_for (?20) say how
// much content it holds and for which version. A page with local changes (dirty) is left as it is.
const std::string UPSERT_PAGE =
    "INSERT INTO pages (" + std::string(PAGE_COLUMNS) +
    ", dirty, server_updated_at, content_bytes, cached_for) "
    "VALUES (" +
    db::placeholder_list<PAGE_TABLE>() + ", 0, ?14, ?19, ?20) ON CONFLICT(id) DO UPDATE SET " +
    db::excluded_list<PAGE_TABLE>() +
    ", cached_at = datetime('now'), dirty = 0, server_updated_at = excluded.server_updated_at, "
    "content_bytes = excluded.content_bytes, cached_for = excluded.cached_for WHERE pages.dirty = 0";
static_assert(PAGE_TABLE.size == 18 && PAGE_TABLE.names()[13] == "updated_at");

constexpr std::string_view UPSERT_PAGE_META =
    "INSERT INTO pages (id, workspace_id, parent_id, title, icon, cover_image, content, position, page_type, "
    "page_width, page_font, created_by, created_at, updated_at, locked_by, locked_at, locked_by_name, dirty, "
    "server_updated_at, content_bytes, has_collab_doc) VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8, ?9, ?10, "
    "?11, ?12, ?13, ?14, ?15, ?16, 0, ?13, 0, ?17) ON CONFLICT(id) DO UPDATE SET workspace_id = "
    "excluded.workspace_id, parent_id = excluded.parent_id, title = excluded.title, icon = excluded.icon, "
    "cover_image = excluded.cover_image, position = excluded.position, page_type = excluded.page_type, page_width "
    "= excluded.page_width, page_font = excluded.page_font, created_by = excluded.created_by, created_at = "
    "excluded.created_at, updated_at = excluded.updated_at, locked_by = excluded.locked_by, locked_at = "
    "excluded.locked_at, locked_by_name = excluded.locked_by_name, server_updated_at = excluded.server_updated_at, "
    "has_collab_doc = excluded.has_collab_doc, cached_for = CASE WHEN pages.cached_for = excluded.updated_at THEN "
    "pages.cached_for ELSE NULL END WHERE pages.dirty = 0";

// The listed ids travel as one JSON array parameter, so a workspace of any size stays within SQLite's
// limit on bound variables.
constexpr std::string_view DELETE_UNLISTED =
    "DELETE FROM pages WHERE workspace_id = ?1 AND dirty = 0 AND id NOT IN (SELECT value FROM json_each(?2))";

// Runs a one-parameter list query and writes each row into a JSON array with `map(row, out)`.
template <class Map>
Result<std::string> list_json(db::Connection& conn, std::string_view sql, std::string_view key, Map&& map) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all({key}); !b) return std::unexpected(b.error());
  std::string out = "[";
  bool first = true;
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
    if (!first) out.push_back(',');
    first = false;
    if (auto item = map(stmt->row(), out); !item) return std::unexpected(item.error());
  }
  out.push_back(']');
  return out;
}

}  // namespace

Result<PageRecord> load_cached_page(db::Connection& conn, std::string_view id) {
  return conn.query_row(SELECT_PAGE, {id}, page_record_from_row);
}

Result<std::string> load_cached_page_json(db::Connection& conn, std::string_view id) {
  auto query = conn.prepare(SELECT_PAGE);
  if (!query) return std::unexpected(query.error());
  if (auto b = query->bind_all({id}); !b) return std::unexpected(b.error());
  auto has = query->step();
  if (!has) return std::unexpected(has.error());
  if (!*has) return fail(std::string(db::NO_ROWS));
  std::string out;
  out.reserve(query->row().text_view(PAGE_CONTENT_COLUMN).value_or(std::string_view()).size() + 512);
  if (auto r = append_page_answer(query->row(), out); !r) return std::unexpected(r.error());
  return out;
}

namespace {

// Binds all parameters and runs the statement to completion.
// The texts are bound in place: they outlive the statement's run, which ends before this returns.
Result<void> run(db::Statement& stmt, std::initializer_list<db::Param> params) {
  if (auto b = stmt.bind_all_in_place(params); !b) return b;
  for (;;) {
    auto has = stmt.step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return ok();
  }
}

// `stored`: the page's content in stored form (none: not JSON), ignored when the page has none.
Result<void> run_upsert_page(db::Statement& stmt, const PageRecord& p, std::optional<std::string_view> stored) {
  std::optional<std::string_view> text;
  std::optional<std::string_view> cached_for;
  std::int64_t content_bytes = 0;
  if (p.content) {
    if (!stored) return fail(std::string(json::NOT_JSON));
    text = stored;
    content_bytes = static_cast<std::int64_t>(text->size());
    cached_for = p.updated_at;
  }
  return run(stmt, {p.id,          p.workspace_id, p.parent_id, p.title,      p.icon,           p.cover_image,
                    text,          p.position,     p.page_type, p.page_width, p.page_font,      p.created_by,
                    p.created_at,  p.updated_at,   p.locked_by, p.locked_at,  p.locked_by_name, p.has_collab_doc,
                    content_bytes, cached_for});
}

Result<void> run_upsert_page_meta(db::Statement& stmt, const PageSummaryRecord& s) {
  return run(stmt, {s.id, s.workspace_id, s.parent_id, s.title, s.icon, s.cover_image, s.position, s.page_type,
                    s.page_width, s.page_font, s.created_by, s.created_at, s.updated_at, s.locked_by, s.locked_at,
                    s.locked_by_name, s.has_collab_doc});
}

}  // namespace

Result<std::int64_t> upsert_cached_page(db::Connection& conn, const PageRecord& p) {
  auto stmt = conn.prepare(UPSERT_PAGE);
  if (!stmt) return std::unexpected(stmt.error());
  std::string scratch;
  const auto stored = p.content ? p.content->stored(scratch) : std::optional<std::string_view>();
  if (auto r = run_upsert_page(*stmt, p, stored); !r) return std::unexpected(r.error());
  return conn.changes();
}

Result<std::int64_t> upsert_cached_page_meta(db::Connection& conn, const PageSummaryRecord& s) {
  auto stmt = conn.prepare(UPSERT_PAGE_META);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto r = run_upsert_page_meta(*stmt, s); !r) return std::unexpected(r.error());
  return conn.changes();
}

Result<void> delete_unlisted_clean_pages(db::Connection& conn, std::string_view workspace_id,
                                         const std::vector<std::string_view>& ids) {
  std::string list = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) list.push_back(',');
    json::write_string(list, ids[i]);
  }
  list.push_back(']');
  auto r = conn.execute(DELETE_UNLISTED, {workspace_id, list});
  if (!r) return std::unexpected(r.error());
  return ok();
}

Result<std::vector<std::string>> cache_page(db::DbPool& pool, const ActivePageState& active, const PageRecord& page,
                                            const page_cache::PageCacheBudget& budget) {
  {
    auto conn = pool.get();
    if (!conn) return std::unexpected(conn.error());
    if (auto r = upsert_cached_page(**conn, page); !r) return std::unexpected(r.error());
  }
  return page_cache::evict_cached_pages(pool, page_cache::current_active_page(active), budget);
}

Result<std::vector<std::string>> replace_cached_pages(db::DbPool& pool, const ActivePageState& active,
                                                      std::string_view workspace_id,
                                                      const std::vector<PageRecord>& pages,
                                                      const page_cache::PageCacheBudget& budget) {
  {
    auto conn = pool.get();
    if (!conn) return std::unexpected(conn.error());
    auto replaced = db::in_transaction(**conn, [&](db::Connection& c) -> Result<void> {
      // Each page's content is put in stored form just ahead of its store, on a helper thread (started
      // here, so it is a few pages ahead by the first store), in a buffer that a later page reuses: a
      // few pages' contents at a time, never the whole list's.
      json::StoredFormsAhead contents(pages.size(), [&pages](std::size_t i) -> const json::CompactText* {
        return pages[i].content ? &*pages[i].content : nullptr;
      });
      std::vector<std::string_view> ids;
      ids.reserve(pages.size());
      for (const auto& p : pages) ids.push_back(p.id);
      if (auto d = delete_unlisted_clean_pages(c, workspace_id, ids); !d) return d;
      // One statement serves the whole list.
      auto stmt = c.prepare(UPSERT_PAGE);
      if (!stmt) return std::unexpected(stmt.error());
      for (const auto& p : pages) {
        const auto stored = contents.next();
        if (auto u = run_upsert_page(*stmt, p, stored); !u) return u;
      }
      return ok();
    });
    if (!replaced) return std::unexpected(replaced.error());
  }
  return page_cache::evict_cached_pages(pool, page_cache::current_active_page(active), budget);
}

Result<void> replace_cached_page_meta(db::Connection& conn, std::string_view workspace_id,
                                      const std::vector<PageSummaryRecord>& summaries) {
  return db::in_transaction(conn, [&](db::Connection& c) -> Result<void> {
    std::vector<std::string_view> ids;
    ids.reserve(summaries.size());
    for (const auto& s : summaries) ids.push_back(s.id);
    if (auto d = delete_unlisted_clean_pages(c, workspace_id, ids); !d) return d;
    auto stmt = c.prepare(UPSERT_PAGE_META);
    if (!stmt) return std::unexpected(stmt.error());
    for (const auto& s : summaries) {
      if (auto u = run_upsert_page_meta(*stmt, s); !u) return u;
    }
    return ok();
  });
}

Result<std::string> cached_pages_json(db::Connection& conn, std::string_view workspace_id) {
  return list_json(conn, SELECT_WORKSPACE_PAGES, workspace_id, append_page_answer);
}

Result<std::string> cached_page_summaries_json(db::Connection& conn, std::string_view workspace_id) {
  return list_json(conn, SELECT_WORKSPACE_SUMMARIES, workspace_id,
                   [](const db::Row& row, std::string& out) -> Result<void> {
                     auto summary = page_summary_record_from_row(row);
                     if (!summary) return std::unexpected(summary.error());
                     write_page_summary_record(out, *summary);
                     return ok();
                   });
}

namespace {

// Page content is stored as compact JSON text, where a URL stands inside a string: a quotation mark, a
// backslash or a control character would be escaped there, so a raw replacement with one would corrupt it.
bool fits_in_json_string(std::string_view url) {
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c < 0x20) return false;
  }
  return true;
}

}  // namespace

Result<std::int64_t> rewrite_file_urls_in_pages(db::Connection& conn, std::string_view old_url,
                                                std::string_view new_url) {
  if (old_url.empty()) return fail("old_url must not be empty");
  if (!fits_in_json_string(old_url)) return fail("old_url contains characters that cannot appear in page content");
  if (!fits_in_json_string(new_url)) return fail("new_url contains characters that cannot appear in page content");
  return conn.execute(
      "UPDATE pages SET content = REPLACE(content, ?1, ?2) WHERE content IS NOT NULL AND instr(content, ?1) > 0",
      {old_url, new_url});
}

std::string write_string_list(const std::vector<std::string>& items) {
  return json::array_text(items, [](std::string& out, const std::string& s) { json::write_string(out, s); });
}

}  // namespace tamri::page_cache
