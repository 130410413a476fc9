/*
 * Runs local page edits against the cached pages: each adapter borrows a connection through
 * with_connection, makes one page_cache call on it and gives the result to Call::answer. Create
 * and update answer with the page record as JSON text, so they pass page_json as the writer;
 * delete passes none. The table at the end ties each command name to its adapter and lists the
 * argument readers in the order of the adapter's parameters.
 */
#include "commands/page_edits.hpp"

#include "commands/command_support.hpp"
#include "page_cache/page_edits.hpp"

namespace tamri::commands {

using namespace page_cache;

namespace {

std::string page_json(const PageRecord& page) {
  std::string out;
  write_page_record(out, page);
  return out;
}

void create_page_locally_command(Call& c, db::DbPool& pool, std::string& page_id, std::string& workspace_id,
                                 std::string& title, std::string& icon, std::optional<std::string>& parent_id,
                                 std::string& created_by) {
  // The string arguments come in as non-const references so that they can be moved into the record
  // instead of copied; none of them may be read after this statement.
  const NewLocalPage page{std::move(page_id), std::move(workspace_id), std::move(title),
                          std::move(icon),    std::move(parent_id),    std::move(created_by)};
  c.answer(with_connection(pool, [&](db::Connection& conn) { return create_page_locally(conn, page); }), page_json);
}

void update_page_locally_command(Call& c, db::DbPool& pool, const std::string& page_id, const PagePatch& patch) {
  c.answer(with_connection(pool, [&](db::Connection& conn) { return update_page_locally(conn, page_id, patch); }),
           page_json);
}

void delete_page_locally_command(Call& c, db::DbPool& pool, const std::string& page_id) {
  c.answer(with_connection(pool, [&](db::Connection& conn) { return delete_page_locally(conn, page_id); }));
}

constexpr CommandEntry COMMANDS[] = {
    {"create_page_locally", command<create_page_locally_command, Db, Str<"page_id">, Str<"workspace_id">, Str<"title">,
                                    Str<"icon">, OptStr<"parent_id">, Str<"created_by">>},
    {"update_page_locally", command<update_page_locally_command, Db, Str<"page_id">,
                                    Arg<"params", PagePatch, read_page_patch, fast_page_patch>>},
    {"delete_page_locally", command<delete_page_locally_command, Db, Str<"page_id">>},
};

}  // namespace

std::span<const CommandEntry> page_edits_commands() { return COMMANDS; }

}  // namespace tamri::commands
