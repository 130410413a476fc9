/*
 * Reads and writes the SQLite tables that hold databases, their properties, views and rows. Server
 * copies enter through the cache functions, where a row's dirty flag decides whether it may be
 * replaced. Local edits share one path: open a transaction, change the table, add a queue entry,
 * then (except for deletes) read the record back through a load function. That last read hands the
 * caller what is really stored, and it also fails when the edited record does not exist, which
 * undoes the whole edit. Statements take their columns and placeholders from shared lists, so the
 * order of bound values matters throughout.
 */
#include "database_cache/store.hpp"

#include <utility>

#include "db/transaction.hpp"
#include "json/compact.hpp"
#include "json/time.hpp"
#include "json/writer.hpp"
#include "sync_engine/queue.hpp"

namespace tamri::database_cache {
namespace {

using db::Connection;
using db::Statement;

// Steps a bound statement to completion.
Result<void> run(Statement& stmt) {
  // Any rows the statement yields are thrown away; the loop ends when step reports false, or at
  // the first error.
  for (;;) {
    auto has = stmt.step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return ok();
  }
}

// The edit's queue row, written by the queue's one insert.
Result<void> queue(Connection& conn, std::string_view operation, std::string_view entity_type,
                   std::string_view entity_id, const std::string& payload) {
  // The insert's success value is dropped, as callers only need to know whether it failed. It runs
  // on the caller's connection, so inside a transaction the entry is kept or undone together with
  // the edit.
  auto r = sync_engine::insert_sync_entry(conn, operation, entity_type, entity_id, payload);
  if (!r) return std::unexpected(r.error());
  return ok();
}

// Drops the count of changed rows, so an UPDATE or DELETE that matches nothing still counts as
// success. Callers that need the record to exist find out from the load that follows.
Result<void> exec(Connection& conn, std::string_view sql, std::initializer_list<db::Param> params) {
  auto r = conn.execute(sql, params);
  if (!r) return std::unexpected(r.error());
  return ok();
}

// 1 + the highest position among the database's entries in the query's table; any failure gives 1.
double next_position(Connection& conn, std::string_view sql, std::string_view database_id) {
  // With positions 0, 1 and 2.5 stored, the new entry gets 3.5. With no entries COALESCE yields
  // the integer 0, which f64 accepts as well as a real, and the result is 1.
  auto highest = conn.query_row(sql, {database_id}, [](const db::Row& r) { return r.f64(0); });
  return highest ? *highest + 1 : 1.0;
}

// The three queries differ only in the table, which SQL cannot take as a bound parameter, so each
// table has its own text.
constexpr std::string_view NEXT_ROW_POSITION =
    "SELECT COALESCE(MAX(position), 0) FROM database_rows WHERE database_id = ?1";
constexpr std::string_view NEXT_PROPERTY_POSITION =
    "SELECT COALESCE(MAX(position), 0) FROM database_properties WHERE database_id = ?1";
constexpr std::string_view NEXT_VIEW_POSITION =
    "SELECT COALESCE(MAX(position), 0) FROM database_views WHERE database_id = ?1";

const std::string SELECT_DATABASE_BY_ID = "SELECT " + std::string(DATABASE_COLUMNS) + " FROM databases WHERE id = ?1";
const std::string SELECT_DATABASE_BY_PAGE = "SELECT " + std::string(DATABASE_COLUMNS) +
                                            " FROM databases WHERE page_id = ?1";
// The sort has no tie-breaker: entries with equal positions come back in whatever order SQLite
// picks. The same holds for views and rows below.
const std::string SELECT_PROPERTIES = "SELECT " + std::string(PROPERTY_COLUMNS) +
                                      " FROM database_properties WHERE database_id = ?1 ORDER BY position ASC";
const std::string SELECT_VIEWS = "SELECT " + std::string(VIEW_COLUMNS) +
                                 " FROM database_views WHERE database_id = ?1 ORDER BY position ASC";
const std::string SELECT_PROPERTY = "SELECT " + std::string(PROPERTY_COLUMNS) +
                                    " FROM database_properties WHERE id = ?1";
const std::string SELECT_VIEW = "SELECT " + std::string(VIEW_COLUMNS) + " FROM database_views WHERE id = ?1";
const std::string SELECT_ROW = "SELECT " + std::string(ROW_COLUMNS) + " FROM database_rows WHERE id = ?1";
const std::string SELECT_ROWS = "SELECT " + std::string(ROW_COLUMNS) +
                                " FROM database_rows WHERE database_id = ?1 ORDER BY position ASC";

// Each statement lists its record's columns in declared order, bound ?1.. in that order.
const std::string UPSERT_DATABASE = "INSERT INTO databases (" + std::string(DATABASE_COLUMNS) + ") VALUES (" +
                                    db::placeholder_list<DATABASE_TABLE>() + ") ON CONFLICT(id) DO UPDATE SET " +
                                    db::excluded_list<DATABASE_TABLE>() + ", cached_at = datetime('now')";
// Used by both cache_database and create_property_locally. A column added to PROPERTY_TABLE needs
// a value in both places, otherwise bind_all refuses the call because the counts differ.
const std::string INSERT_PROPERTY = "INSERT INTO database_properties (" + std::string(PROPERTY_COLUMNS) + ") VALUES (" +
                                    db::placeholder_list<PROPERTY_TABLE>() + ")";
const std::string INSERT_VIEW = "INSERT INTO database_views (" + std::string(VIEW_COLUMNS) + ") VALUES (" +
                                db::placeholder_list<VIEW_TABLE>() + ")";
// A server copy of a row: clean, its server time its updated_at (?7). A row with local changes is kept.
static_assert(ROW_TABLE.size == 7 && ROW_TABLE.names()[6] == "updated_at");
// Starts at INTO so that either INSERT or INSERT OR IGNORE can be put in front. It fills nine
// columns from seven values: dirty is a literal 0 and ?7 serves twice. Strings at namespace scope
// are initialised in the order they are written, so this one has to stay above the two statements
// built from it.
const std::string ROW_INSERT_HEAD = "INTO database_rows (" + std::string(ROW_COLUMNS) +
                                    ", dirty, server_updated_at) VALUES (" + db::placeholder_list<ROW_TABLE>() +
                                    ", 0, ?7)";
// When the final WHERE does not hold, SQLite skips the update without an error, so a dirty row
// yields success with zero changes.
const std::string UPSERT_ROW =
    "INSERT " + ROW_INSERT_HEAD + " ON CONFLICT(id) DO UPDATE SET " + db::excluded_list<ROW_TABLE>() +
    ", dirty = 0, server_updated_at = excluded.server_updated_at WHERE database_rows.dirty = 0";

// The upsert's insert alone: a row whose id is taken is left for the upsert.
const std::string INSERT_NEW_ROW = "INSERT OR IGNORE " + ROW_INSERT_HEAD;

// Binds one row to a prepared upsert (or insert) and runs it; `cells`: the row's cells in stored form
// (none: not JSON).
Result<void> bind_and_run_upsert(Statement& stmt, std::string_view database_id, const RowRecord& row,
                                 std::optional<std::string_view> cells) {
  // Cells that are not JSON fail before anything is bound. In replace_clean_rows that one row
  // makes the whole replacement fail, and the rows already stored are rolled back with it.
  if (!cells) return fail(std::string(json::NOT_JSON));
  // The values follow ROW_COLUMNS, with updated_at last because ?7 also fills server_updated_at.
  // The texts are bound without copying, so `row`, `database_id` and `cells` must stay alive and
  // unchanged until the run below is over. The bind resets the statement first, which lets one
  // prepared statement serve row after row.
  if (auto b = stmt.bind_all_in_place({std::string_view(row.id), database_id, *cells, row.position,
                                       std::string_view(row.created_by), std::string_view(row.created_at),
                                       std::string_view(row.updated_at)});
      !b) {
    return b;
  }
  return run(stmt);
}

// The database's clean rows deleted, then every row upserted with one prepared statement.
Result<void> replace_clean_rows(Connection& conn, std::string_view database_id, const std::vector<RowRecord>& rows) {
  return db::in_transaction(conn, [&](Connection& c) -> Result<void> {
    // Removing the clean rows first is what drops rows the server no longer lists. Dirty rows
    // stay, whether or not they appear in `rows`.
    if (auto r = exec(c, "DELETE FROM database_rows WHERE database_id = ?1 AND dirty = 0", {database_id}); !r) {
      return r;
    }
    // An empty list is a valid answer: the delete alone is committed, and the database keeps just
    // its dirty rows.
    if (rows.empty()) return ok();
    // Most rows are new once the clean ones are gone: the plain insert stores them, and only a row it
    // leaves out (its id taken by a dirty row or a row of another database) takes the upsert.
    auto insert = c.prepare(INSERT_NEW_ROW);
    if (!insert) return std::unexpected(insert.error());
    // Prepared at the first row that needs it and then kept for the rest, so a list without id
    // conflicts never prepares it.
    std::optional<Statement> upsert;
    // Each row's cells are put in stored form as the row is stored, in `scratch`, which the next row
    // reuses: never the whole list's at once.
    std::string scratch;
    // Say the cache holds row 1 clean and row 2 dirty, and the server sends rows 1, 2 and 3. The
    // delete removes row 1, and the plain insert stores rows 1 and 3. Row 2 is ignored by the
    // insert and goes to the upsert, whose WHERE leaves the local version as it is.
    for (const auto& row : rows) {
      // The result can point into `scratch`, so both statements must have finished with it before
      // the next turn refills the buffer.
      const auto stored = row.cells.stored(scratch);
      if (auto r = bind_and_run_upsert(*insert, database_id, row, stored); !r) return r;
      // INSERT OR IGNORE reports 1 change for a stored row and 0 for an ignored one, so the count
      // must be read before any other statement runs on the connection. If an id occurs twice in
      // the list, the second copy gets 0 here and overwrites the first through the upsert, so the
      // later one wins.
      if (c.changes() == 1) continue;
      if (!upsert) {
        auto prepared = c.prepare(UPSERT_ROW);
        if (!prepared) return std::unexpected(prepared.error());
        upsert.emplace(std::move(*prepared));
      }
      if (auto r = bind_and_run_upsert(*upsert, database_id, row, stored); !r) return r;
    }
    return ok();
  });
}

}  // namespace
// ---- server copies and reads ----

Result<DatabaseRecord> load_cached_database(Connection& conn, DatabaseKey key, std::string_view value) {
  const std::string& sql = key == DatabaseKey::Id ? SELECT_DATABASE_BY_ID : SELECT_DATABASE_BY_PAGE;
  // The record first gets the columns of its own row; the two queries below then fill in its
  // properties and views. If no row matches, the error goes back at once and neither query runs.
  auto record = conn.query_row(sql, {value}, database_record_from_row);
  if (!record) return record;
  // Looks up by record->id and not by `value`, which holds a page id when the key is PageId.
  auto properties = conn.query_list<PropertyRecord>(SELECT_PROPERTIES, {record->id}, property_record_from_row);
  if (!properties) return std::unexpected(properties.error());
  record->properties = std::move(*properties);
  auto views = conn.query_list<ViewRecord>(SELECT_VIEWS, {record->id}, view_record_from_row);
  if (!views) return std::unexpected(views.error());
  record->views = std::move(*views);
  return record;
}

// Finds the row by id alone, clean or dirty. Since query_row fails when nothing matches, the
// create and update functions also rely on this load to confirm that the row is there.
Result<RowRecord> load_cached_row(Connection& conn, std::string_view row_id) {
  return conn.query_row(SELECT_ROW, {row_id}, row_record_from_row);
}

Result<PropertyRecord> load_cached_property(Connection& conn, std::string_view property_id) {
  return conn.query_row(SELECT_PROPERTY, {property_id}, property_record_from_row);
}

Result<ViewRecord> load_cached_view(Connection& conn, std::string_view view_id) {
  return conn.query_row(SELECT_VIEW, {view_id}, view_record_from_row);
}

Result<void> upsert_cached_row(Connection& conn, std::string_view database_id, const RowRecord& row) {
  auto stmt = conn.prepare(UPSERT_ROW);
  if (!stmt) return std::unexpected(stmt.error());
  // Must outlive the call below, because the cells are bound in place. A dirty row makes the
  // statement change nothing yet succeed, so the result does not tell the caller whether the copy
  // was stored.
  std::string scratch;
  return bind_and_run_upsert(*stmt, database_id, row, row.cells.stored(scratch));
}

Result<void> cache_database(Connection& conn, const DatabaseRecord& record) {
  return db::in_transaction(conn, [&](Connection& c) -> Result<void> {
    // The values follow DATABASE_COLUMNS. cached_at is not among them: an update sets it in the
    // SQL, while a first insert leaves it to the column's default.
    if (auto r = exec(c, UPSERT_DATABASE,
                      {record.id, record.workspace_id, record.page_id, record.title, record.created_by,
                       record.created_at, record.updated_at});
        !r) {
      return r;
    }
    // Properties have no dirty check as rows do. The whole set is deleted and written again, so a
    // property missing from the record is gone afterwards, and an empty list leaves none.
    if (auto r = exec(c, "DELETE FROM database_properties WHERE database_id = ?1", {record.id}); !r) return r;
    if (!record.properties.empty()) {
      auto stmt = c.prepare(INSERT_PROPERTY);
      if (!stmt) return std::unexpected(stmt.error());
      for (const auto& p : record.properties) {
        // Only has to live until bind_all returns, since that variant copies each text, unlike the
        // in-place one used for rows. bind_all also resets the statement, so the same one can be
        // run for the next property.
        const std::string config = json::to_text(p.config);
        if (auto b = stmt->bind_all({p.id, record.id, p.name, p.type, config, p.position, p.created_at}); !b) {
          return b;
        }
        if (auto r = run(*stmt); !r) return r;
      }
    }
    // Views are replaced in the same way as properties. All of it shares one transaction, so a
    // failing view also brings back the old properties and the old databases row.
    if (auto r = exec(c, "DELETE FROM database_views WHERE database_id = ?1", {record.id}); !r) return r;
    if (!record.views.empty()) {
      auto stmt = c.prepare(INSERT_VIEW);
      if (!stmt) return std::unexpected(stmt.error());
      for (const auto& v : record.views) {
        const std::string config = json::to_text(v.config);
        if (auto b = stmt->bind_all(
                {v.id, record.id, v.name, v.type, config, v.position, v.created_by, v.created_at, v.updated_at});
            !b) {
          return b;
        }
        if (auto r = run(*stmt); !r) return r;
      }
    }
    return ok();
  });
}

Result<void> cache_database_rows(Connection& conn, std::string_view database_id, const std::vector<RowRecord>& rows) {
  return replace_clean_rows(conn, database_id, rows);
}

Result<void> cache_database_row(Connection& conn, std::string_view database_id, const RowRecord& row) {
  return upsert_cached_row(conn, database_id, row);
}

Result<std::vector<DatabaseRecord>> get_cached_databases(Connection& conn, std::string_view workspace_id) {
  // The ids are read in full before any database is loaded, so this query is finished when the
  // loads begin. Each load runs three queries, which makes 31 for ten databases. There is no ORDER
  // BY, so callers should not count on an order.
  auto ids = conn.query_list<std::string>("SELECT id FROM databases WHERE workspace_id = ?1", {workspace_id},
                                          [](const db::Row& r) { return r.text(0); });
  if (!ids) return std::unexpected(ids.error());
  std::vector<DatabaseRecord> out;
  out.reserve(ids->size());
  for (const auto& id : *ids) {
    auto record = load_cached_database(conn, DatabaseKey::Id, id);
    // One database that cannot be loaded fails the whole call; the ones already read are
    // discarded.
    if (!record) return std::unexpected(record.error());
    out.push_back(std::move(*record));
  }
  return out;
}

Result<std::vector<RowRecord>> get_cached_database_rows(Connection& conn, std::string_view database_id) {
  return conn.query_list<RowRecord>(SELECT_ROWS, {database_id}, row_record_from_row);
}

// ---- local edits ----

Result<DatabaseRecord> create_database_locally(Connection& conn, const NewDatabase& a) {
  // Taken once, so the page, the database, its first property and its view all carry the same
  // time, for creation and update alike.
  const std::string now = json::now_rfc3339();
  return db::in_transaction(conn, [&](Connection& c) -> Result<DatabaseRecord> {
    // Fourteen columns take six values: ?6 fills both time columns and the rest are literals. Of
    // the four inserts here this is the one that sets a dirty flag.
    if (auto r = exec(c,
                      "INSERT INTO pages (id, workspace_id, parent_id, title, icon, cover_image, content, position, "
                      "page_type, page_width, created_by, created_at, updated_at, dirty) "
                      "VALUES (?1, ?2, ?3, ?4, '', '', NULL, 0, 'database', 'lg', ?5, ?6, ?6, 1)",
                      {a.page_id, a.workspace_id, a.parent_id, a.title, a.created_by, now});
        !r) {
      // The lambda returns a record while exec returns nothing, so the error has to be wrapped
      // again. The delete functions return Result<void> and can pass `r` on directly.
      return std::unexpected(r.error());
    }
    if (auto r = exec(c,
                      "INSERT INTO databases (id, workspace_id, page_id, title, created_by, created_at, updated_at) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                      {a.database_id, a.workspace_id, a.page_id, a.title, a.created_by, now});
        !r) {
      return std::unexpected(r.error());
    }
    if (auto r = exec(c,
                      "INSERT INTO database_properties (id, database_id, name, type, config, position, created_at) "
                      "VALUES (?1, ?2, 'Name', 'text', '{}', 0, ?3)",
                      {a.name_property_id, a.database_id, now});
        !r) {
      return std::unexpected(r.error());
    }
    // The view's config is built from the id of the property inserted just above, so both must use
    // the same name_property_id.
    const std::string config = default_view_config_text(a.name_property_id);
    if (auto r = exec(c,
                      "INSERT INTO database_views (id, database_id, name, type, config, position, created_by, "
                      "created_at, updated_at) VALUES (?1, ?2, 'Default view', 'table', ?3, 0, ?4, ?5, ?5)",
                      {a.default_view_id, a.database_id, config, a.created_by, now});
        !r) {
      return std::unexpected(r.error());
    }
    if (auto r = queue(c, "createDatabase", "database", a.database_id, create_database_payload(a)); !r) {
      return std::unexpected(r.error());
    }
    // Runs on the same connection before the commit, so it sees the rows just inserted. If it
    // fails, the inserts and the queue entry are undone as well.
    return load_cached_database(c, DatabaseKey::Id, a.database_id);
  });
}

Result<RowRecord> create_row_locally(Connection& conn, std::string_view row_id, std::string_view database_id,
                                     const Value& cells, std::string_view created_by) {
  const std::string now = json::now_rfc3339();
  return db::in_transaction(conn, [&](Connection& c) -> Result<RowRecord> {
    // Read in the same transaction as the insert that uses it. The new row goes after the others:
    // if the highest position is 4, it gets 5.
    const double position = next_position(c, NEXT_ROW_POSITION, database_id);
    // dirty = 1 protects the new row: cache_database_rows deletes only clean rows, and the upsert
    // overwrites only clean ones. Without it, the next server list that lacks this row would
    // remove it.
    if (auto r = exec(c,
                      "INSERT INTO database_rows (id, database_id, cells, position, created_by, created_at, "
                      "updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 1)",
                      {row_id, database_id, json::to_text(cells), position, created_by, now});
        !r) {
      return std::unexpected(r.error());
    }
    if (auto r = queue(c, "createRow", "row", row_id, create_row_payload(cells, database_id)); !r) {
      return std::unexpected(r.error());
    }
    return load_cached_row(c, row_id);
  });
}

Result<RowRecord> update_row_locally(Connection& conn, std::string_view database_id, std::string_view row_id,
                                     const Value& cells, std::optional<double> position) {
  const std::string now = json::now_rfc3339();
  return db::in_transaction(conn, [&](Connection& c) -> Result<RowRecord> {
    // Stored cells that cannot be read count as an empty object.
    auto stored_text = c.query_row("SELECT cells FROM database_rows WHERE id = ?1", {row_id},
                                   [](const db::Row& r) { return r.text(0); });
    // A missing row does not stop the edit here. It starts from "{}", the UPDATE below matches
    // nothing, and the load at the end returns the error that rolls back the queue entry too.
    Value stored = json::parse_json_or_empty_object(stored_text ? std::string_view(*stored_text) : "{}");
    // Stored cells {"name":"x","qty":2} and a patch {"qty":3} give {"name":"x","qty":3}. Only the
    // table gets this merged text; the queue entry is built from the patch.
    const std::string merged = json::to_text(merge_cells(std::move(stored), cells));
    // There are two statements so that an edit without a position leaves the stored one alone
    // instead of writing a null over it. Both mark the row dirty, which keeps later server copies
    // from overwriting the edit.
    Result<void> updated =
        position
            ? exec(c, "UPDATE database_rows SET cells = ?1, position = ?2, updated_at = ?3, dirty = 1 WHERE id = ?4",
                   {merged, *position, now, row_id})
            : exec(c, "UPDATE database_rows SET cells = ?1, updated_at = ?2, dirty = 1 WHERE id = ?3",
                   {merged, now, row_id});
    if (!updated) return std::unexpected(updated.error());
    // The row's last server time, read after the update (which leaves it alone); none on any failure.
    std::optional<std::string> base;
    // None of the local edits in this namespace writes server_updated_at, so the payload carries
    // the time of the last server copy and not `now`. A row without a server time gives none.
    auto server_time = c.query_row("SELECT server_updated_at FROM database_rows WHERE id = ?1", {row_id},
                                   [](const db::Row& r) { return r.opt_text(0); });
    if (server_time) base = std::move(*server_time);
    if (auto r = queue(c, "updateRow", "row", row_id, update_row_payload(base, cells, database_id, position)); !r) {
      return std::unexpected(r.error());
    }
    return load_cached_row(c, row_id);
  });
}

Result<void> delete_row_locally(Connection& conn, std::string_view database_id, std::string_view row_id) {
  return db::in_transaction(conn, [&](Connection& c) -> Result<void> {
    // Deletes the row whether it is clean or dirty. An id that matches nothing is not an error,
    // and the deletion is still queued, because no load follows to notice it.
    if (auto r = exec(c, "DELETE FROM database_rows WHERE id = ?1", {row_id}); !r) return r;
    return queue(c, "deleteRow", "row", row_id, delete_entity_payload(database_id));
  });
}

Result<PropertyRecord> create_property_locally(Connection& conn, std::string_view property_id,
                                               std::string_view database_id, std::string_view name,
                                               std::string_view property_type, const Value& config) {
  const std::string now = json::now_rfc3339();
  return db::in_transaction(conn, [&](Connection& c) -> Result<PropertyRecord> {
    const double position = next_position(c, NEXT_PROPERTY_POSITION, database_id);
    // The text made by to_text is a temporary. It lasts until exec returns, by which time the
    // statement has been bound and run.
    if (auto r = exec(c, INSERT_PROPERTY,
                      {property_id, database_id, name, property_type, json::to_text(config), position, now});
        !r) {
      return std::unexpected(r.error());
    }
    if (auto r = queue(c, "createProperty", "property", property_id,
                       create_entity_payload(config, database_id, name, property_type));
        !r) {
      return std::unexpected(r.error());
    }
    return load_cached_property(c, property_id);
  });
}

namespace {

// Runs "UPDATE {table} SET {clauses} WHERE id = ?" with the clauses' values then the id bound in order.
// The statement text is put together from fixed fragments only.
Result<void> run_update(Connection& c, std::string_view head, const std::vector<std::string_view>& clauses,
                        const std::vector<std::string>& values, std::string_view id) {
  // Clauses "name = ?" and "config = ?" give "SET name = ?, config = ? WHERE id = ?", with the id
  // as third parameter. `clauses` must not be empty, or the SQL would have nothing after SET; the
  // property edit skips the call in that case and the view edit always has one clause.
  std::string sql(head);
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += clauses[i];
  }
  sql += " WHERE id = ?";
  auto stmt = c.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  // SQLite counts parameters from 1, and each plain ? takes the next number in the text. Values
  // must therefore be pushed in the same order as their clauses and be equal in number; nothing
  // here compares the two lists, as bind_all would.
  int index = 1;
  for (const auto& v : values) {
    if (auto b = stmt->bind(index++, db::Param(v)); !b) return b;
  }
  if (auto b = stmt->bind(index, db::Param(id)); !b) return b;
  return run(*stmt);
}

}  // namespace

Result<PropertyRecord> update_property_locally(Connection& conn, std::string_view database_id,
                                               std::string_view property_id, const PropertyPatch& params) {
  return db::in_transaction(conn, [&](Connection& c) -> Result<PropertyRecord> {
    // Holds views of string literals only, which live as long as the program. The caller's data
    // goes into `values` and reaches SQLite as bound parameters.
    std::vector<std::string_view> clauses;
    std::vector<std::string> values;
    if (params.name) {
      clauses.push_back("name = ?");
      values.push_back(*params.name);
    }
    if (params.type) {
      clauses.push_back("type = ?");
      values.push_back(*params.type);
    }
    if (params.config) {
      clauses.push_back("config = ?");
      values.push_back(json::to_text(*params.config));
    }
    // A patch with no field set runs no UPDATE, but the edit is still queued and the stored
    // property returned.
    if (!clauses.empty()) {
      if (auto r = run_update(c, "UPDATE database_properties SET ", clauses, values, property_id); !r) {
        return std::unexpected(r.error());
      }
    }
    if (auto r = queue(c, "updateProperty", "property", property_id,
                       update_property_payload(database_id, params, property_id));
        !r) {
      return std::unexpected(r.error());
    }
    // Fails for an unknown property id, since the UPDATE itself succeeds without matching
    // anything; the failure takes the queued entry back.
    return load_cached_property(c, property_id);
  });
}

Result<void> delete_property_locally(Connection& conn, std::string_view database_id, std::string_view property_id) {
  return db::in_transaction(conn, [&](Connection& c) -> Result<void> {
    // Removes the property's own row. The statement does not touch the cells stored in the
    // database's rows.
    if (auto r = exec(c, "DELETE FROM database_properties WHERE id = ?1", {property_id}); !r) return r;
    return queue(c, "deleteProperty", "property", property_id, delete_entity_payload(database_id));
  });
}

Result<ViewRecord> create_view_locally(Connection& conn, std::string_view view_id, std::string_view database_id,
                                       std::string_view name, std::string_view view_type, const Value& config,
                                       std::string_view created_by) {
  const std::string now = json::now_rfc3339();
  return db::in_transaction(conn, [&](Connection& c) -> Result<ViewRecord> {
    const double position = next_position(c, NEXT_VIEW_POSITION, database_id);
    // Nine columns take eight values, as ?8 fills both created_at and updated_at. This differs
    // from INSERT_VIEW, which expects a separate value for each.
    if (auto r = exec(c,
                      "INSERT INTO database_views (id, database_id, name, type, config, position, created_by, "
                      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
                      {view_id, database_id, name, view_type, json::to_text(config), position, created_by, now});
        !r) {
      return std::unexpected(r.error());
    }
    if (auto r = queue(c, "createView", "view", view_id, create_entity_payload(config, database_id, name, view_type));
        !r) {
      return std::unexpected(r.error());
    }
    return load_cached_view(c, view_id);
  });
}

Result<ViewRecord> update_view_locally(Connection& conn, std::string_view database_id, std::string_view view_id,
                                       const ViewPatch& params) {
  const std::string now = json::now_rfc3339();
  return db::in_transaction(conn, [&](Connection& c) -> Result<ViewRecord> {
    // Starting with updated_at means the clause list is never empty, so run_update can be called
    // without a check. An empty patch still moves the view's update time. With a new name only,
    // the SQL reads "SET updated_at = ?, name = ? WHERE id = ?".
    std::vector<std::string_view> clauses{"updated_at = ?"};
    std::vector<std::string> values{now};
    if (params.name) {
      clauses.push_back("name = ?");
      values.push_back(*params.name);
    }
    if (params.config) {
      clauses.push_back("config = ?");
      values.push_back(json::to_text(*params.config));
    }
    if (auto r = run_update(c, "UPDATE database_views SET ", clauses, values, view_id); !r) {
      return std::unexpected(r.error());
    }
    if (auto r = queue(c, "updateView", "view", view_id, update_view_payload(database_id, params, view_id)); !r) {
      return std::unexpected(r.error());
    }
    return load_cached_view(c, view_id);
  });
}

Result<void> delete_view_locally(Connection& conn, std::string_view database_id, std::string_view view_id) {
  return db::in_transaction(conn, [&](Connection& c) -> Result<void> {
    // Works like the other deletes: a missing view is no error, and a failure to queue restores
    // the deleted one.
    if (auto r = exec(c, "DELETE FROM database_views WHERE id = ?1", {view_id}); !r) return r;
    return queue(c, "deleteView", "view", view_id, delete_entity_payload(database_id));
  });
}

}  // namespace tamri::database_cache
