/*
 * Applies local page creations, edits and deletions to the pages table and queues them for the
 * server. Each of the three takes one transaction for the row change and its queue entry, so a
 * failure in either leaves neither behind. Creation and editing then read the page back through
 * load_cached_page, so the caller gets the row as stored. The two payload builders decide what the
 * queue entry says; for edits, the payload also decides whether there is an entry at all.
 */
#include "page_cache/page_edits.hpp"

#include <vector>

#include "page_cache/pages.hpp"
#include "db/transaction.hpp"
#include "json/time.hpp"
#include "sync_engine/queue.hpp"

namespace tamri::page_cache {

// The order of the assignments does not matter, as the object sorts its keys. A page without a
// parent sends parent_id as an explicit null, so the key is present either way.
std::string create_page_payload(const NewLocalPage& page) {
  json::Value payload = json::Value::object();
  payload["icon"] = page.icon;
  payload["parent_id"] = page.parent_id ? json::Value(*page.parent_id) : json::Value(nullptr);
  payload["title"] = page.title;
  payload["workspace_id"] = page.workspace_id;
  return json::to_text(payload);
}

json::Value update_page_payload(const PagePatch& patch, const std::optional<std::string>& base_updated_at) {
  // Content is stored locally only; it never travels through the queue.
  json::Value payload = page_patch_to_value(patch, /*with_content=*/false);
  // An empty payload stays empty even when a base is known, because update_page_locally takes
  // emptiness to mean there is nothing to send.
  if (!payload.empty() && base_updated_at) payload["base_updated_at"] = *base_updated_at;
  return payload;
}

Result<PageRecord> create_page_locally(db::Connection& conn, const NewLocalPage& p) {
  const std::string now = json::now_rfc3339();
  return db::in_transaction(conn, [&](db::Connection& c) -> Result<PageRecord> {
    // The row a new page replaces is deleted first rather than by INSERT OR REPLACE, whose implicit delete
    // fires no trigger and would leave the page cache's running total counting it.
    auto replaced = c.execute("DELETE FROM pages WHERE id = ?1", {p.page_id});
    if (!replaced) return std::unexpected(replaced.error());
    // One timestamp, ?7, serves as created_at, updated_at and last_viewed_at, so a new page starts
    // with the three equal. It also starts dirty, which keeps it out of eviction's candidates.
    auto inserted = c.execute(
        "INSERT INTO pages (id, workspace_id, parent_id, title, icon, cover_image, content, position, "
        "page_type, page_width, created_by, created_at, updated_at, dirty, last_viewed_at) VALUES (?1, ?2, ?3, ?4, "
        "?5, '', NULL, 0, 'document', 'lg', ?6, ?7, ?7, 1, ?7)",
        {p.page_id, p.workspace_id, p.parent_id, p.title, p.icon, p.created_by, now});
    if (!inserted) return std::unexpected(inserted.error());
    auto queued = sync_engine::insert_sync_entry(c, "createPage", "page", p.page_id, create_page_payload(p));
    if (!queued) return std::unexpected(queued.error());
    return load_cached_page(c, p.page_id);
  });
}

Result<PageRecord> update_page_locally(db::Connection& conn, const std::string& page_id, const PagePatch& patch) {
  const std::string now = json::now_rfc3339();
  return db::in_transaction(conn, [&](db::Connection& c) -> Result<PageRecord> {
    // Assignments and their values, in a fixed order; each fragment is fixed text, the values are bound
    // to anonymous placeholders in order of appearance.
    std::string sql = "UPDATE pages SET ";
    std::vector<db::Param> params;
    bool first = true;
    auto assign = [&](std::string_view fragment) {
      if (!first) sql += ", ";
      first = false;
      sql += fragment;
    };
    auto set = [&](std::string_view fragment, db::Param value) {
      assign(fragment);
      params.push_back(value);
    };
    std::string_view content_text;
    if (patch.title) set("title = ?", *patch.title);
    if (patch.icon) set("icon = ?", *patch.icon);
    if (patch.cover_image) set("cover_image = ?", *patch.cover_image);
    // Content and its byte count are set in the same statement, so the cached size cannot drift
    // from the text. The count is in bytes, not characters: a two-byte letter adds 2.
    if (patch.content) {
      content_text = patch.content->text();
      set("content_bytes = ?", static_cast<std::int64_t>(content_text.size()));
      set("content = ?", content_text);
    }
    if (patch.position) set("position = ?", *patch.position);
    if (patch.page_width) set("page_width = ?", *patch.page_width);
    if (patch.parent_id) set("parent_id = ?", *patch.parent_id);
    // If a patch both names a parent and clears it, SQLite uses the rightmost assignment to the
    // column, so clearing wins. It adds no parameter, since NULL is part of the fragment.
    if (patch.clear_parent.value_or(false)) assign("parent_id = NULL");
    set("updated_at = ?", std::string_view(now));
    // This and updated_at are assigned unconditionally, so the SET list is not empty even for an
    // empty patch and the SQL stays valid.
    assign("dirty = 1");
    sql += " WHERE id = ?";
    // Has to be pushed last, because its placeholder comes last in the text.
    params.emplace_back(std::string_view(page_id));

    auto stmt = c.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    // SQLite numbers parameters from 1: a patch with just a title binds the title to 1, updated_at
    // to 2 and the page id to 3.
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (auto b = stmt->bind(static_cast<int>(i + 1), params[i]); !b) return std::unexpected(b.error());
    }
    // Preparing and binding change nothing yet; the update happens while stepping, which goes on
    // until no row is reported.
    for (;;) {
      auto has = stmt->step();
      if (!has) return std::unexpected(has.error());
      if (!*has) break;
    }

    // An edit of content alone has an empty payload: the row is updated and marked dirty, but no
    // queue entry is made.
    if (!update_page_payload(patch, std::nullopt).empty()) {
      // The base of the server's conflict check; a failed read only leaves it out.
      auto base = c.query_row("SELECT server_updated_at FROM pages WHERE id = ?1", {page_id},
                              [](const db::Row& row) { return row.opt_text(0); });
      // Absent both when the read failed and when the column is NULL; in either case the payload
      // goes out without base_updated_at.
      const std::optional<std::string> base_updated_at = base ? *base : std::nullopt;
      auto queued = sync_engine::insert_sync_entry(c, "updatePage", "page", page_id,
                                                   json::to_text(update_page_payload(patch, base_updated_at)));
      if (!queued) return std::unexpected(queued.error());
    }
    return load_cached_page(c, page_id);
  });
}

Result<void> delete_page_locally(db::Connection& conn, const std::string& page_id) {
  return db::in_transaction(conn, [&](db::Connection& c) -> Result<void> {
    if (auto d = c.execute("DELETE FROM pages WHERE id = ?1", {page_id}); !d) return std::unexpected(d.error());
    // The page id in the entry says all that is needed, so the payload is an empty object. The
    // entry is queued even if the DELETE matched no row.
    auto queued = sync_engine::insert_sync_entry(c, "deletePage", "page", page_id, "{}");
    if (!queued) return std::unexpected(queued.error());
    return ok();
  });
}

}  // namespace tamri::page_cache
