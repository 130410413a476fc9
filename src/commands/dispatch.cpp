/*
 * Finds the handler for an invocation by name and runs it, either at once or as a runtime task.
 * handle_invoke logs and passes on to dispatch_command, which looks in a map built once from the
 * areas' tables; both paths end in run_guarded.
 */
#include "commands/dispatch.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/log.hpp"
#include "framework/router.hpp"
#include "commands/connectivity.hpp"
#include "commands/databases.hpp"
#include "commands/files.hpp"
#include "commands/general.hpp"
#include "commands/oauth.hpp"
#include "commands/pages.hpp"
#include "commands/sync.hpp"

namespace tamri::commands {
namespace {

// Each command area contributes its table; a name appears in exactly one.
const std::unordered_map<std::string_view, CommandEntry>& table() {
  // Built on first use and never freed, so tasks can still read it while the process exits.
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, CommandEntry>();
    const std::span<const CommandEntry> areas[] = {
        general_commands(), file_commands(), oauth_commands(),        database_commands(),
        pages_commands(),   sync_commands(), connectivity_commands(),
    };
    for (auto area : areas) {
      // emplace keeps the first entry, so a repeated name would silently lose its later handler.
      for (const auto& entry : area) m->emplace(entry.name, entry);
    }
    return m;
  }();
  return *map;
}

// The command's whole work under the router's guard: an exception or an unanswered end answers it.
void run_guarded(const CommandEntry& entry, framework::Call& call) {
  framework::run_to_answer(call.responder(), call.command(), [&] { entry.run(call); });
}

}  // namespace

bool handle_invoke(framework::Invocation& invocation, const framework::AppHandle& app) {
  log::debug(log::target::LIB, "ipc: {}", invocation.command);
  return dispatch_command(invocation, app);
}

bool dispatch_command(framework::Invocation& invocation, const framework::AppHandle& app) {
  const auto& commands = table();
  auto it = commands.find(invocation.command);
  // Leaves before the invocation is moved, so the caller can still reject it.
  if (it == commands.end()) return false;
  const CommandEntry entry = it->second;
  if (entry.task) {
    // The task owns its invocation and copies, as the caller's references may be gone when it
    // runs.
    app.runtime().spawn([entry, app, inv = std::move(invocation)]() mutable {
      framework::Call call(std::move(inv), app);
      run_guarded(entry, call);
    });
    return true;
  }
  framework::Call call(std::move(invocation), app);
  run_guarded(entry, call);
  return true;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& [name, entry] : table()) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tamri::commands
