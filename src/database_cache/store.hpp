// Structured databases in the local cache: server copies of databases (with their properties and
// views) and of their rows, the reads that answer them offline, and the local edits of databases, rows,
// properties and views. Every local edit changes its rows and appends its sync-queue entry in one
// deferred transaction; any failure rolls both back and is returned as the database layer's message.
//
// A server copy never overwrites or deletes a row whose dirty flag is set, and re-caching a database
// updates its `databases` row in place, so the cascade to its rows never runs.
// Operations that take a connection open no transaction of their own unless stated; called inside a
// caller's transaction they see and write its state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "database_cache/payloads.hpp"
#include "database_cache/records.hpp"
#include "db/connection.hpp"

namespace tamri::database_cache {

// ---- server copies and reads ----

// Which column load_cached_database looks a database up by; the column name is a fixed text.
enum class DatabaseKey { Id, PageId };

// The database with its properties and views in ascending position; "Query returned no rows" when absent.
Result<DatabaseRecord> load_cached_database(db::Connection& conn, DatabaseKey key, std::string_view value);
Result<RowRecord> load_cached_row(db::Connection& conn, std::string_view row_id);
Result<PropertyRecord> load_cached_property(db::Connection& conn, std::string_view property_id);
Result<ViewRecord> load_cached_view(db::Connection& conn, std::string_view view_id);

// Inserts a clean row under `database_id`, or overwrites an existing clean row; a dirty row is left as is.
Result<void> upsert_cached_row(db::Connection& conn, std::string_view database_id, const RowRecord& row);

// In one transaction: the databases row inserted or updated in place, the database's properties and
// views replaced by the record's (stored under the record's id). Rows are not touched.
Result<void> cache_database(db::Connection& conn, const DatabaseRecord& record);
// In one transaction: the database's clean rows deleted, then every row upserted in list order.
Result<void> cache_database_rows(db::Connection& conn, std::string_view database_id,
                                 const std::vector<RowRecord>& rows);
// One upsert, committing by itself.
Result<void> cache_database_row(db::Connection& conn, std::string_view database_id, const RowRecord& row);

Result<std::vector<DatabaseRecord>> get_cached_databases(db::Connection& conn, std::string_view workspace_id);
// Ascending position; empty when the database has no cached rows.
Result<std::vector<RowRecord>> get_cached_database_rows(db::Connection& conn, std::string_view database_id);

// ---- local edits ----

// The database's dirty page, the databases row, the "Name" property, the "Default view" and a
// createDatabase entry; answers the database as stored.
Result<DatabaseRecord> create_database_locally(db::Connection& conn, const NewDatabase& args);

Result<RowRecord> create_row_locally(db::Connection& conn, std::string_view row_id, std::string_view database_id,
                                     const Value& cells, std::string_view created_by);
// Joins `cells` into the stored cells one level deep (when both are objects), optionally moves the row,
// marks it dirty and queues the patch as given.
Result<RowRecord> update_row_locally(db::Connection& conn, std::string_view database_id, std::string_view row_id,
                                     const Value& cells, std::optional<double> position);
Result<void> delete_row_locally(db::Connection& conn, std::string_view database_id, std::string_view row_id);

Result<PropertyRecord> create_property_locally(db::Connection& conn, std::string_view property_id,
                                               std::string_view database_id, std::string_view name,
                                               std::string_view property_type, const Value& config);
Result<PropertyRecord> update_property_locally(db::Connection& conn, std::string_view database_id,
                                               std::string_view property_id, const PropertyPatch& params);
Result<void> delete_property_locally(db::Connection& conn, std::string_view database_id, std::string_view property_id);

Result<ViewRecord> create_view_locally(db::Connection& conn, std::string_view view_id, std::string_view database_id,
                                       std::string_view name, std::string_view view_type, const Value& config,
                                       std::string_view created_by);
Result<ViewRecord> update_view_locally(db::Connection& conn, std::string_view database_id, std::string_view view_id,
                                       const ViewPatch& params);
Result<void> delete_view_locally(db::Connection& conn, std::string_view database_id, std::string_view view_id);

}  // namespace tamri::database_cache
