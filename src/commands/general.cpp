#include "commands/general.hpp"

#include "commands/command_support.hpp"
#include "db/transaction.hpp"
#include "updater/update_state.hpp"

namespace tamri::commands {

std::string greeting(std::string_view name) {
  return "Hello, " + std::string(name) + "! Welcome to Tamri Desktop.";
}

Result<void> clear_local_cache(db::Connection& conn) {
  // One transaction: a statement that fails (a write lock not obtained, a full disk) leaves every table
  // as it was, never some emptied and the rest full.
  return db::in_transaction(conn, [](db::Connection& c) {
    return c.execute_batch(
        "DELETE FROM local_user; DELETE FROM workspaces; DELETE FROM pages; DELETE FROM favorites; "
        "DELETE FROM databases; DELETE FROM database_properties; DELETE FROM database_rows; "
        "DELETE FROM database_views; DELETE FROM cached_files; DELETE FROM sync_queue;");
  });
}

namespace {

void greet_command(Call& c, const std::string& name) { c.resolve(json::quoted(greeting(name))); }

void clear_local_cache_command(Call& c, db::DbPool& pool) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(clear_local_cache(**conn));
}

void update_status_command(Call& c, updater::UpdateState& state) { c.resolve(state.get().to_json()); }

constexpr CommandEntry COMMANDS[] = {
    {"greet", command<greet_command, Str<"name">>},
    {"clear_local_cache", command<clear_local_cache_command, Db>},
    {"update_status", command<update_status_command, State<updater::UpdateState, "state">>},
};

}  // namespace

std::span<const CommandEntry> general_commands() { return COMMANDS; }

}  // namespace tamri::commands
