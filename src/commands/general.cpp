#include "commands/general.hpp"

#include "commands/command_support.hpp"
#include "file_cache/store.hpp"
#include "page_cache/local_cache.hpp"
#include "updater/update_state.hpp"

namespace tamri::commands {

std::string greeting(std::string_view name) { return "Hello, " + std::string(name) + "! Welcome to Tamri Desktop."; }

namespace {

void greet_command(Call& c, const std::string& name) { c.resolve(json::quoted(greeting(name))); }

// The stored files of the cleared rows go once the clearing has committed, so a failed clearing keeps
// files and rows alike. A file that cannot be removed is logged and left to the start-up sweep.
void clear_local_cache_command(Call& c, db::DbPool& pool) {
  auto conn = pool.get();
  if (!conn) return c.reject(conn.error().message);
  auto cleared = page_cache::clear_local_cache(**conn);
  if (!cleared) return c.reject(cleared.error().message);
  if (auto data_dir = c.app().app_data_dir()) {
    for (const auto& local_path : *cleared) file_cache::remove_cleared_file(*data_dir, local_path);
  }
  c.resolve_null();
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
