#include "commands/favorites.hpp"

#include <array>

#include "commands/command_support.hpp"
#include "commands/row_reader.hpp"
#include "db/transaction.hpp"
#include "json/time.hpp"
#include "sync_engine/queue.hpp"

namespace tamri::commands {
namespace {

using F = FavoriteRecord;
const std::array<json::Field<F>, 9> FAVORITE_FIELDS = {{
    {"id", true, json::string_field<F, &F::id>},
    {"user_id", false, json::string_field<F, &F::user_id>},
    {"page_id", true, json::string_field<F, &F::page_id>},
    {"position", false, json::f64_field<F, &F::position>},
    {"page_title", false, json::string_field<F, &F::page_title>},
    {"page_icon", false, json::string_field<F, &F::page_icon>},
    {"page_type", false, json::string_field<F, &F::page_type>},
    {"page_workspace_id", false, json::string_field<F, &F::page_workspace_id>},
    {"created_at", false, json::string_field<F, &F::created_at>},
}};

constexpr std::string_view INSERT_FAVORITE =
    "INSERT INTO favorites (id, user_id, page_id, position, page_title, page_icon, page_type, page_workspace_id, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr std::string_view REPLACE_FAVORITE =
    "INSERT OR REPLACE INTO favorites (id, user_id, page_id, position, page_title, page_icon, page_type, "
    "page_workspace_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

Result<void> write_favorite_row(db::Connection& conn, std::string_view sql, const FavoriteRecord& f) {
  auto r = conn.execute(sql, {f.id, f.user_id, f.page_id, f.position, f.page_title, f.page_icon, f.page_type,
                              f.page_workspace_id, f.created_at});
  if (!r) return std::unexpected(r.error());
  return ok();
}

Result<FavoriteRecord> favorite_record_from_row(const db::Row& row) {
  FavoriteRecord f;
  auto done = RowReader(row)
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
    favorite.position = max ? *max + 1 : 1;
    favorite.created_at = now;
    if (auto r = write_favorite_row(c, REPLACE_FAVORITE, favorite); !r) return std::unexpected(r.error());
    auto queued =
        sync_engine::insert_sync_entry(c, "addFavorite", "favorite", favorite.id, favorite_payload(favorite.page_id));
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
    if (auto d = c.execute("DELETE FROM favorites WHERE page_id = ?1", {page_id}); !d) {
      return std::unexpected(d.error());
    }
    auto queued = sync_engine::insert_sync_entry(c, "removeFavorite", "favorite", entity_id, favorite_payload(page_id));
    if (!queued) return std::unexpected(queued.error());
    return ok();
  });
}

namespace {

std::string favorite_json(const FavoriteRecord& f) {
  std::string out;
  write_favorite_record(out, f);
  return out;
}

void cache_favorites_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto list = c.take<std::vector<FavoriteRecord>>("favorites", [](const json::Value& v) {
    return json::read_list<FavoriteRecord>(v, read_favorite_record);
  });
  if (!list) return;
  c.answer(with_connection(*pool, [&](db::Connection& conn) { return cache_favorites(conn, *list); }));
}

void get_cached_favorites_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  c.answer(with_connection(*pool, [](db::Connection& conn) { return cached_favorites(conn); }),
           [](const std::vector<FavoriteRecord>& list) {
             return json::array_text(list,
                                     [](std::string& out, const FavoriteRecord& f) { write_favorite_record(out, f); });
           });
}

void add_favorite_locally_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto favorite = c.take<FavoriteRecord>("favorite", read_favorite_record);
  if (!favorite) return;
  c.answer(with_connection(*pool, [&](db::Connection& conn) { return add_favorite_locally(conn, std::move(*favorite)); }),
           favorite_json);
}

void remove_favorite_locally_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto page_id = c.string("page_id");
  if (!page_id) return;
  c.answer(with_connection(*pool, [&](db::Connection& conn) { return remove_favorite_locally(conn, *page_id); }));
}

constexpr CommandEntry COMMANDS[] = {
    {"cache_favorites", cache_favorites_command},
    {"get_cached_favorites", get_cached_favorites_command},
    {"add_favorite_locally", add_favorite_locally_command},
    {"remove_favorite_locally", remove_favorite_locally_command},
};

}  // namespace

std::span<const CommandEntry> favorites_commands() { return COMMANDS; }

}  // namespace tamri::commands
