/*
 * Connects the front end's database commands to the store: each function receives its decoded
 * arguments, runs one store operation on a pooled connection and answers the call with the
 * outcome. All but the two row-caching commands go through answer_record, which picks the JSON
 * form from the operation's result type. COMMANDS binds each name to its function and argument
 * list. No entry sets the task flag, so the dispatcher runs this work on the calling thread.
 */
#include "commands/databases.hpp"

#include <type_traits>

#include "commands/command_support.hpp"
#include "database_cache/store.hpp"

namespace tamri::commands {

using namespace database_cache;

namespace {

using db::Connection;

// Answers a record (or null) from a pooled connection's work: the pool's or the work's failure as its
// message.
template <class Work>
void answer_record(Call& c, db::DbPool& pool, Work&& work) {
  // The work passed in captures its arguments by reference. Its result is in hand when this
  // returns, so it has finished while the caller's arguments are still alive.
  auto result = with_connection(pool, std::forward<Work>(work));
  using T = typename decltype(result)::value_type;
  // Returning here keeps the branches below from reading a value that a failed result does not
  // hold.
  if (!result) return c.reject(std::move(result.error().message));
  // The form of the answer is chosen at compile time. An operation without a value gives null; a
  // result with begin(), such as a vector of RowRecord, is written as a JSON array; anything else,
  // such as a single RowRecord, as one object. The void case comes first because it has nothing to
  // pass to either writer.
  if constexpr (std::is_void_v<T>) {
    c.resolve_null();
  } else if constexpr (requires(const T& list) { list.begin(); }) {
    c.resolve(list_text(*result));
  } else {
    c.resolve(record_text(*result));
  }
}

void cache_database_command(Call& c, db::DbPool& pool, const DatabaseRecord& database) {
  answer_record(c, pool, [&](Connection& conn) { return cache_database(conn, database); });
}

// Shares one loader with the look-up by page; the key tells the loader which kind of id it is
// given. Both ids are strings, so a wrong key would still compile.
void get_cached_database_command(Call& c, db::DbPool& pool, const std::string& id) {
  answer_record(c, pool, [&](Connection& conn) { return load_cached_database(conn, DatabaseKey::Id, id); });
}

void get_cached_database_by_page_command(Call& c, db::DbPool& pool, const std::string& page_id) {
  answer_record(c, pool, [&](Connection& conn) { return load_cached_database(conn, DatabaseKey::PageId, page_id); });
}

void get_cached_databases_command(Call& c, db::DbPool& pool, const std::string& workspace_id) {
  answer_record(c, pool, [&](Connection& conn) { return get_cached_databases(conn, workspace_id); });
}

// Cells read in place are checked where they are stored: when the store fails, cells that are not JSON
// refuse the call as its whole message would have been refused before.
void cache_database_rows_command(Call& c, db::DbPool& pool, const std::string& database_id,
                                 const std::vector<RowRecord>& rows) {
  // The result is kept instead of being answered at once, because a failure here can have two
  // meanings. The cells are checked only after a failure, so a list that is stored pays for no
  // second pass. If no connection could be had and the cells are good JSON, the call gets the
  // store's own message.
  auto stored = with_connection(pool, [&](Connection& conn) { return cache_database_rows(conn, database_id, rows); });
  if (!stored && !cells_are_json(rows)) return c.refuse_arguments();
  c.answer(stored);
}

// Answers by the same two steps as the list command, with the one row wrapped in a list for the
// check.
void cache_database_row_command(Call& c, db::DbPool& pool, const std::string& database_id, const RowRecord& row) {
  auto stored = with_connection(pool, [&](Connection& conn) { return cache_database_row(conn, database_id, row); });
  if (!stored && !cells_are_json({row})) return c.refuse_arguments();
  c.answer(stored);
}

void get_cached_database_rows_command(Call& c, db::DbPool& pool, const std::string& database_id) {
  answer_record(c, pool, [&](Connection& conn) { return get_cached_database_rows(conn, database_id); });
}

void create_database_locally_command(Call& c, db::DbPool& pool, std::string& database_id, std::string& page_id,
                                     std::string& workspace_id, std::string& title,
                                     std::optional<std::string>& parent_id, std::string& name_property_id,
                                     std::string& default_view_id, std::string& created_by) {
  // The members are filled by position. Seven of these arguments are strings, so two swapped ones
  // would compile and, for example, pass a page id as the database id. The arguments are moved
  // from and must not be read after this.
  const NewDatabase a{std::move(database_id),     std::move(page_id),   std::move(workspace_id),
                      std::move(title),           std::move(parent_id), std::move(name_property_id),
                      std::move(default_view_id), std::move(created_by)};
  answer_record(c, pool, [&](Connection& conn) { return create_database_locally(conn, a); });
}

// The row id comes before the database id here, while update and delete take the database id
// first. Both are strings, so the compiler does not notice a swap.
void create_row_locally_command(Call& c, db::DbPool& pool, const std::string& row_id, const std::string& database_id,
                                const Value& cells, const std::string& created_by) {
  answer_record(c, pool,
                [&](Connection& conn) { return create_row_locally(conn, row_id, database_id, cells, created_by); });
}

// A position that was not given reaches the store as an empty optional, not as 0, so it can be
// told from a request for position 0.
void update_row_locally_command(Call& c, db::DbPool& pool, const std::string& database_id, const std::string& row_id,
                                const Value& cells, std::optional<double> position) {
  answer_record(c, pool,
                [&](Connection& conn) { return update_row_locally(conn, database_id, row_id, cells, position); });
}

void delete_row_locally_command(Call& c, db::DbPool& pool, const std::string& database_id, const std::string& row_id) {
  answer_record(c, pool, [&](Connection& conn) { return delete_row_locally(conn, database_id, row_id); });
}

void create_property_locally_command(Call& c, db::DbPool& pool, const std::string& property_id,
                                     const std::string& database_id, const std::string& name,
                                     const std::string& property_type, const Value& config) {
  answer_record(c, pool, [&](Connection& conn) {
    return create_property_locally(conn, property_id, database_id, name, property_type, config);
  });
}

// A patch of {"name":"Due"} arrives with type and config absent and is passed on like that;
// nothing is filled in from the stored property here.
void update_property_locally_command(Call& c, db::DbPool& pool, const std::string& database_id,
                                     const std::string& property_id, const PropertyPatch& params) {
  answer_record(c, pool,
                [&](Connection& conn) { return update_property_locally(conn, database_id, property_id, params); });
}

void delete_property_locally_command(Call& c, db::DbPool& pool, const std::string& database_id,
                                     const std::string& property_id) {
  answer_record(c, pool, [&](Connection& conn) { return delete_property_locally(conn, database_id, property_id); });
}

// Takes a created_by, which the property command lacks, in line with the records: ViewRecord has
// that member and PropertyRecord does not.
void create_view_locally_command(Call& c, db::DbPool& pool, const std::string& view_id, const std::string& database_id,
                                 const std::string& name, const std::string& view_type, const Value& config,
                                 const std::string& created_by) {
  answer_record(c, pool, [&](Connection& conn) {
    return create_view_locally(conn, view_id, database_id, name, view_type, config, created_by);
  });
}

// ViewPatch has no type member, so this command offers no way to change a view's type.
void update_view_locally_command(Call& c, db::DbPool& pool, const std::string& database_id, const std::string& view_id,
                                 const ViewPatch& params) {
  answer_record(c, pool, [&](Connection& conn) { return update_view_locally(conn, database_id, view_id, params); });
}

void delete_view_locally_command(Call& c, db::DbPool& pool, const std::string& database_id,
                                 const std::string& view_id) {
  answer_record(c, pool, [&](Connection& conn) { return delete_view_locally(conn, database_id, view_id); });
}

using DatabaseArg = Arg<"database", DatabaseRecord, read_database_record, fast_database_record>;
using RowsArg = Arg<"rows", std::vector<RowRecord>, read_row_records, fast_row_records>;
using RowArg = Arg<"row", RowRecord, read_row_record, fast_row_record>;
// Both update commands name their argument "params" but expect different patches, so the type and
// its two readers are left open. Both readers must fill the same Patch type.
template <class Patch, json::Read<Patch> (*Read)(const Value&), bool (*Fast)(json::FastValue&, Patch&)>
using ParamsArg = Arg<"params", Patch, Read, Fast>;

// The argument list of each entry must follow the parameter order of its function after the Call.
// Two Str entries in the wrong order would still compile: in create_row_locally that would hand
// the database id over as the row id. The names are what the front end sends, so renaming one
// breaks its callers.
constexpr CommandEntry COMMANDS[] = {
    {"cache_database", command<cache_database_command, Db, DatabaseArg>},
    {"get_cached_database", command<get_cached_database_command, Db, Str<"database_id">>},
    {"get_cached_database_by_page", command<get_cached_database_by_page_command, Db, Str<"page_id">>},
    {"get_cached_databases", command<get_cached_databases_command, Db, Str<"workspace_id">>},
    {"cache_database_rows", command<cache_database_rows_command, Db, Str<"database_id">, RowsArg>},
    {"cache_database_row", command<cache_database_row_command, Db, Str<"database_id">, RowArg>},
    {"get_cached_database_rows", command<get_cached_database_rows_command, Db, Str<"database_id">>},
    {"create_database_locally",
     command<create_database_locally_command, Db, Str<"database_id">, Str<"page_id">, Str<"workspace_id">, Str<"title">,
             OptStr<"parent_id">, Str<"name_property_id">, Str<"default_view_id">, Str<"created_by">>},
    {"create_row_locally",
     command<create_row_locally_command, Db, Str<"row_id">, Str<"database_id">, Any<"cells">, Str<"created_by">>},
    {"update_row_locally",
     command<update_row_locally_command, Db, Str<"database_id">, Str<"row_id">, Any<"cells">, OptF64<"position">>},
    {"delete_row_locally", command<delete_row_locally_command, Db, Str<"database_id">, Str<"row_id">>},
    {"create_property_locally", command<create_property_locally_command, Db, Str<"property_id">, Str<"database_id">,
                                        Str<"name">, Str<"property_type">, Any<"config">>},
    {"update_property_locally", command<update_property_locally_command, Db, Str<"database_id">, Str<"property_id">,
                                        ParamsArg<PropertyPatch, read_property_patch, fast_property_patch>>},
    {"delete_property_locally", command<delete_property_locally_command, Db, Str<"database_id">, Str<"property_id">>},
    {"create_view_locally", command<create_view_locally_command, Db, Str<"view_id">, Str<"database_id">, Str<"name">,
                                    Str<"view_type">, Any<"config">, Str<"created_by">>},
    {"update_view_locally", command<update_view_locally_command, Db, Str<"database_id">, Str<"view_id">,
                                    ParamsArg<ViewPatch, read_view_patch, fast_view_patch>>},
    {"delete_view_locally", command<delete_view_locally_command, Db, Str<"database_id">, Str<"view_id">>},
};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const CommandEntry> database_commands() { return COMMANDS; }

}  // namespace tamri::commands
