/*
 * Gives the front end access to the cached workspaces and the cached user. Each handler runs one
 * page_cache function inside with_connection and passes the result straight to the call's answer,
 * so connection and store errors take the same path. The storing handlers answer without a
 * converter, while the reading ones supply a function that turns the records into JSON text.
 */
#include "commands/workspaces.hpp"

#include "commands/command_support.hpp"
#include "page_cache/workspaces.hpp"

namespace tamri::commands {

using namespace page_cache;

namespace {

// The record writer appends to a string it is given, while an answer's converter returns one; this
// bridges the two for a single record.
std::string workspace_json(const WorkspaceRecord& w) {
  std::string out;
  write_workspace_record(out, w);
  return out;
}

void cache_workspaces_command(Call& c, db::DbPool& pool, const std::vector<WorkspaceRecord>& list) {
  c.answer(with_connection(pool, [&](db::Connection& conn) { return cache_workspaces(conn, list); }));
}

void cache_workspace_command(Call& c, db::DbPool& pool, const WorkspaceRecord& workspace) {
  c.answer(with_connection(pool, [&](db::Connection& conn) { return cache_workspace(conn, workspace); }));
}

void get_cached_workspace_command(Call& c, db::DbPool& pool, const std::string& id) {
  c.answer(with_connection(pool, [&](db::Connection& conn) { return cached_workspace(conn, id); }), workspace_json);
}

void get_cached_workspaces_command(Call& c, db::DbPool& pool) {
  c.answer(with_connection(pool, [](db::Connection& conn) { return cached_workspaces(conn); }),
           [](const std::vector<WorkspaceRecord>& list) {
             // Writes the records one after another into the array's own string, which spares the
             // temporary string per record that workspace_json would need.
             return json::array_text(
                 list, [](std::string& out, const WorkspaceRecord& w) { write_workspace_record(out, w); });
           });
}

void cache_user_command(Call& c, db::DbPool& pool, const UserRecord& user) {
  c.answer(with_connection(pool, [&](db::Connection& conn) { return cache_user(conn, user); }));
}

// Takes no id, unlike the workspace lookup: the store alone determines which user comes back.
void get_cached_user_command(Call& c, db::DbPool& pool) {
  c.answer(with_connection(pool, [](db::Connection& conn) { return cached_user(conn); }), [](const UserRecord& u) {
    std::string out;
    write_user_record(out, u);
    return out;
  });
}

// Record arguments name two readers, the checked one and the in-place one, and both must produce
// the type given before them.
constexpr CommandEntry COMMANDS[] = {
    {"cache_workspaces",
     command<cache_workspaces_command, Db,
             Arg<"workspaces", std::vector<WorkspaceRecord>, read_workspace_records, fast_workspace_records>>},
    {"cache_workspace", command<cache_workspace_command, Db,
                                Arg<"workspace", WorkspaceRecord, read_workspace_record, fast_workspace_record>>},
    {"get_cached_workspace", command<get_cached_workspace_command, Db, Str<"workspace_id">>},
    {"get_cached_workspaces", command<get_cached_workspaces_command, Db>},
    {"cache_user", command<cache_user_command, Db, Arg<"user", UserRecord, read_user_record, fast_user_record>>},
    {"get_cached_user", command<get_cached_user_command, Db>},
};

}  // namespace

std::span<const CommandEntry> workspaces_commands() { return COMMANDS; }

}  // namespace tamri::commands
