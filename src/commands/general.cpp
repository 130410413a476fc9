#include "commands/general.hpp"

#include "db/pool.hpp"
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

void greet_command(framework::Call& c) {
  auto name = c.string("name");
  if (!name) return;
  c.resolve(json::quoted(greeting(*name)));
}

void clear_local_cache_command(framework::Call& c) {
  auto pool = c.state<db::DbPool>("db");
  if (!pool) return;
  auto conn = pool->get();
  if (!conn) return c.reject(conn.error().message);
  c.answer(clear_local_cache(**conn));
}

void update_status_command(framework::Call& c) {
  auto state = c.state<updater::UpdateState>("state");
  if (!state) return;
  c.resolve(state->get().to_json());
}

constexpr CommandEntry COMMANDS[] = {
    {"greet", greet_command},
    {"clear_local_cache", clear_local_cache_command},
    {"update_status", update_status_command},
};

}  // namespace

std::span<const CommandEntry> general_commands() { return COMMANDS; }

}  // namespace tamri::commands
