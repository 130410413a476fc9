/*
 * Adapts the favorites store to the command interface: each function runs one store operation on a
 * pooled connection and lets the call answer with its result or failure. Where a record or list
 * comes back, a formatter given to answer turns it into JSON. The table at the end ties names to
 * functions and arguments.
 */
#include "commands/favorites.hpp"

#include "commands/command_support.hpp"
#include "page_cache/favorites.hpp"

namespace tamri::commands {

using namespace page_cache;

namespace {

std::string favorite_json(const FavoriteRecord& f) {
  std::string out;
  write_favorite_record(out, f);
  return out;
}

void cache_favorites_command(Call& c, db::DbPool& pool, const std::vector<FavoriteRecord>& list) {
  c.answer(with_connection(pool, [&](db::Connection& conn) { return cache_favorites(conn, list); }));
}

void get_cached_favorites_command(Call& c, db::DbPool& pool) {
  c.answer(with_connection(pool, [](db::Connection& conn) { return cached_favorites(conn); }),
           [](const std::vector<FavoriteRecord>& list) {
             return json::array_text(list,
                                     [](std::string& out, const FavoriteRecord& f) { write_favorite_record(out, f); });
           });
}

// The favorite is moved into the store, so it must not be read afterwards. The answer is built
// from the record the store returns, not from the argument.
void add_favorite_locally_command(Call& c, db::DbPool& pool, FavoriteRecord& favorite) {
  c.answer(with_connection(pool, [&](db::Connection& conn) { return add_favorite_locally(conn, std::move(favorite)); }),
           favorite_json);
}

void remove_favorite_locally_command(Call& c, db::DbPool& pool, const std::string& page_id) {
  c.answer(with_connection(pool, [&](db::Connection& conn) { return remove_favorite_locally(conn, page_id); }));
}

// No entry sets the task flag, so these commands finish on the calling thread.
constexpr CommandEntry COMMANDS[] = {
    {"cache_favorites",
     command<cache_favorites_command, Db,
             Arg<"favorites", std::vector<FavoriteRecord>, read_favorite_records, fast_favorite_records>>},
    {"get_cached_favorites", command<get_cached_favorites_command, Db>},
    {"add_favorite_locally", command<add_favorite_locally_command, Db,
                                     Arg<"favorite", FavoriteRecord, read_favorite_record, fast_favorite_record>>},
    {"remove_favorite_locally", command<remove_favorite_locally_command, Db, Str<"page_id">>},
};

}  // namespace

std::span<const CommandEntry> favorites_commands() { return COMMANDS; }

}  // namespace tamri::commands
