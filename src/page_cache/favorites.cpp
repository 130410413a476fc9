/*
 * Moves favorites between JSON, the favorites table and the sync queue. Records come in through
 * the JSON readers; cache_favorites replaces the stored set with them and cached_favorites reads
 * it back in order. Local additions and removals change the table and insert the matching queue
 * entry inside one transaction, so that neither is kept without the other. The JSON field table,
 * the SQL column lists, the bound values and the row reader describe the same nine fields and have
 * to be changed together.
 */
#include "page_cache/favorites.hpp"

#include <array>

#include "db/row_reader.hpp"
#include "db/transaction.hpp"
#include "json/fast.hpp"
#include "json/time.hpp"
#include "sync_engine/queue.hpp"

namespace tamri::page_cache {
namespace {

using F = FavoriteRecord;
using json::field;
// Shared by the Value reader and the fast reader, so both accept the same field names. The array
// size is spelled out and must grow with a new field.
const std::array<json::Field<F>, 9> FAVORITE_FIELDS = {{
    field<&F::id>("id", true),
    field<&F::user_id>("user_id"),
    field<&F::page_id>("page_id", true),
    field<&F::position>("position"),
    field<&F::page_title>("page_title"),
    field<&F::page_icon>("page_icon"),
    field<&F::page_type>("page_type"),
    field<&F::page_workspace_id>("page_workspace_id"),
    field<&F::created_at>("created_at"),
}};

// A plain INSERT, so a repeated id within one incoming list is reported as an error and not
// silently merged.
constexpr std::string_view INSERT_FAVORITE =
    "INSERT INTO favorites (id, user_id, page_id, position, page_title, page_icon, page_type, page_workspace_id, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// For local additions, where adding a favorite whose id is already stored overwrites that row.
constexpr std::string_view REPLACE_FAVORITE =
    "INSERT OR REPLACE INTO favorites (id, user_id, page_id, position, page_title, page_icon, page_type, "
    "page_workspace_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

Result<void> write_favorite_row(db::Connection& conn, std::string_view sql, const FavoriteRecord& f) {
  // Values are bound by position: their order must match ?1 to ?9 in both statements above,
  // because a swap of two text fields would raise no error.
  auto r = conn.execute(sql, {f.id, f.user_id, f.page_id, f.position, f.page_title, f.page_icon, f.page_type,
                              f.page_workspace_id, f.created_at});
  if (!r) return std::unexpected(r.error());
  return ok();
}

Result<FavoriteRecord> favorite_record_from_row(const db::Row& row) {
  FavoriteRecord f;
  // The indexes follow the SELECT list of cached_favorites. Errors from the chained reads surface
  // at done(), so the record must not be used before that check.
  auto done = db::RowReader(row)
                  .text(0, f.id)
                  .text(1, f.user_id)
                  .text(2, f.page_id)
                  .f64(3, f.position)
                  .text(4, f.page_title)
                  .text(5, f.page_icon)
                  .text(6, f.page_type)
                  .text(7, f.page_workspace_id)
                  .text(8, f.created_at)
                  .done();
  if (!done) return std::unexpected(done.error());
  return f;
}

}  // namespace

json::Read<FavoriteRecord> read_favorite_record(const json::Value& v) {
  return json::read_record(v, "FavoriteRecord", FAVORITE_FIELDS);
}

bool fast_favorite_record(json::FastValue& v, FavoriteRecord& out) {
  return json::fast_record(v, FAVORITE_FIELDS, out);
}

json::Read<std::vector<FavoriteRecord>> read_favorite_records(const json::Value& v) {
  return json::read_list<FavoriteRecord>(v, read_favorite_record);
}

bool fast_favorite_records(json::FastValue& v, std::vector<FavoriteRecord>& out) {
  return json::fast_list(v, out, fast_favorite_record);
}

// Fields appear in the order of these calls, not sorted by key as write_value would give them.
void write_favorite_record(std::string& out, const FavoriteRecord& f) {
  json::ObjectWriter(out)
      .str("id", f.id)
      .str("user_id", f.user_id)
      .str("page_id", f.page_id)
      .f64("position", f.position)
      .str("page_title", f.page_title)
      .str("page_icon", f.page_icon)
      .str("page_type", f.page_type)
      .str("page_workspace_id", f.page_workspace_id)
      .str("created_at", f.created_at)
      .close();
}

std::string favorite_payload(std::string_view page_id) {
  std::string out;
  json::ObjectWriter(out).str("page_id", page_id).close();
  return out;
}

Result<void> cache_favorites(db::Connection& conn, const std::vector<FavoriteRecord>& favorites) {
  return db::in_transaction(conn, [&](db::Connection& c) -> Result<void> {
    // Emptying the table first drops favorites that are absent from the new list; as part of the
    // transaction, the deletion is undone if a later insert fails.
    if (auto d = c.execute("DELETE FROM favorites"); !d) return std::unexpected(d.error());
    for (const auto& f : favorites) {
      if (auto r = write_favorite_row(c, INSERT_FAVORITE, f); !r) return r;
    }
    return ok();
  });
}

Result<std::vector<FavoriteRecord>> cached_favorites(db::Connection& conn) {
  return conn.query_list<FavoriteRecord>(
      "SELECT id, user_id, page_id, position, page_title, page_icon, page_type, page_workspace_id, created_at FROM "
      "favorites ORDER BY position ASC",
      {}, favorite_record_from_row);
}

Result<FavoriteRecord> add_favorite_locally(db::Connection& conn, FavoriteRecord favorite) {
  const std::string now = json::now_rfc3339();
  return db::in_transaction(conn, [&](db::Connection& c) -> Result<FavoriteRecord> {
    // After every cached favorite; a failed read of the maximum gives the first position.
    auto max = c.query_row("SELECT COALESCE(MAX(position), 0) FROM favorites", {},
                           [](const db::Row& row) { return row.f64(0); });
    // Stored positions 1 and 2.5 give 3.5, and an empty table gives 1 through COALESCE. The
    // position and creation time the caller passed in are overwritten, and the returned record
    // carries the new ones.
    favorite.position = max ? *max + 1 : 1;
    favorite.created_at = now;
    if (auto r = write_favorite_row(c, REPLACE_FAVORITE, favorite); !r) return std::unexpected(r.error());
    // The entry is keyed by the favorite's id while the payload carries the page id, so both reach
    // the queue.
    auto queued = sync_engine::insert_sync_entry(c, "addFavorite", "favorite", favorite.id,
                                                 favorite_payload(favorite.page_id));
    if (!queued) return std::unexpected(queued.error());
    return favorite;
  });
}

Result<void> remove_favorite_locally(db::Connection& conn, std::string_view page_id) {
  return db::in_transaction(conn, [&](db::Connection& c) -> Result<void> {
    // The removal names one favorite of the page; a failed lookup names the page itself.
    auto first = c.query_row("SELECT id FROM favorites WHERE page_id = ?1", {page_id},
                             [](const db::Row& row) { return row.text(0); });
    const std::string entity_id = first ? *first : std::string(page_id);
    // Matching no row is not an error in SQL, so removing a page that has no cached favorite still
    // queues a removal, under the page id.
    if (auto d = c.execute("DELETE FROM favorites WHERE page_id = ?1", {page_id}); !d) {
      return std::unexpected(d.error());
    }
    auto queued = sync_engine::insert_sync_entry(c, "removeFavorite", "favorite", entity_id, favorite_payload(page_id));
    if (!queued) return std::unexpected(queued.error());
    return ok();
  });
}

}  // namespace tamri::page_cache
