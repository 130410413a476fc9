/*
 * Keeps the workspace list and the signed-in user in SQLite and converts both between JSON, C++
 * records and rows. One field table per record type drives both JSON readers, while the writers
 * and the SQL name their columns themselves, so a new field has to be added in each of these
 * places. Replacing the list or the user deletes first and inserts after, inside one transaction.
 * Reads go through row mappers that rely on the column order of their SELECT.
 */
#include "page_cache/workspaces.hpp"

#include <array>
#include <limits>

#include "db/row_reader.hpp"
#include "db/transaction.hpp"
#include "json/fast.hpp"

namespace tamri::page_cache {
namespace {

using json::field;

using W = WorkspaceRecord;
const std::array<json::Field<W>, 7> WORKSPACE_FIELDS = {{
    field<&W::id>("id", true),
    field<&W::name>("name"),
    field<&W::slug>("slug"),
    field<&W::owner_id>("owner_id"),
    field<&W::role>("role"),
    field<&W::created_at>("created_at"),
    field<&W::updated_at>("updated_at"),
}};

using U = UserRecord;
const std::array<json::Field<U>, 6> USER_FIELDS = {{
    field<&U::id>("id", true),
    field<&U::email>("email"),
    field<&U::name>("name"),
    field<&U::is_admin>("is_admin"),
    field<&U::created_at>("created_at"),
    field<&U::updated_at>("updated_at"),
}};

// Columns, placeholders and the value list in insert_workspace share one order and must change
// together. OR REPLACE removes a conflicting row and inserts a new one, so a column left out here
// would fall back to its default instead of keeping its old value.
constexpr std::string_view INSERT_WORKSPACE =
    "INSERT OR REPLACE INTO workspaces (id, name, slug, owner_id, role, created_at, updated_at) VALUES (?1, ?2, ?3, "
    "?4, ?5, ?6, ?7)";
// workspace_record_from_row reads these columns by index, 0 to 6. The text ends after the table
// name because each read appends its own clause.
constexpr std::string_view SELECT_WORKSPACE_COLUMNS =
    "SELECT id, name, slug, owner_id, role, created_at, updated_at FROM workspaces";

Result<void> insert_workspace(db::Connection& conn, const WorkspaceRecord& w) {
  auto r = conn.execute(INSERT_WORKSPACE, {w.id, w.name, w.slug, w.owner_id, w.role, w.created_at, w.updated_at});
  if (!r) return std::unexpected(r.error());
  return ok();
}

Result<WorkspaceRecord> workspace_record_from_row(const db::Row& row) {
  WorkspaceRecord w;
  auto done = db::RowReader(row)
                  .text(0, w.id)
                  .text(1, w.name)
                  .text(2, w.slug)
                  .text(3, w.owner_id)
                  .text(4, w.role)
                  .text(5, w.created_at)
                  .text(6, w.updated_at)
                  .done();
  if (!done) return std::unexpected(done.error());
  return w;
}

// Expects id, email, name, is_admin, the order cached_user selects. The flag is read apart from
// the text columns because it needs a range check.
Result<UserRecord> user_record_from_row(const db::Row& row) {
  // is_admin is a 32-bit flag; any non-zero value is true.
  auto is_admin = row.i64(3);
  if (!is_admin) return std::unexpected(is_admin.error());
  // SQLite integers have 64 bits. A stored 2 or -1 reads as true and 2147483647 still passes, but
  // 2147483648 fails the whole read instead of counting as true.
  if (*is_admin < std::numeric_limits<std::int32_t>::min() || *is_admin > std::numeric_limits<std::int32_t>::max()) {
    return fail("Conversion error from type Integer at index: 3, out of range integral type conversion attempted");
  }
  UserRecord u;
  u.is_admin = *is_admin != 0;
  auto done = db::RowReader(row).text(0, u.id).text(1, u.email).text(2, u.name).done();
  if (!done) return std::unexpected(done.error());
  return u;
}

}  // namespace

json::Read<WorkspaceRecord> read_workspace_record(const json::Value& v) {
  return json::read_record(v, "WorkspaceRecord", WORKSPACE_FIELDS);
}

json::Read<UserRecord> read_user_record(const json::Value& v) {
  return json::read_record(v, "UserRecord", USER_FIELDS);
}

bool fast_workspace_record(json::FastValue& v, WorkspaceRecord& out) {
  return json::fast_record(v, WORKSPACE_FIELDS, out);
}

json::Read<std::vector<WorkspaceRecord>> read_workspace_records(const json::Value& v) {
  return json::read_list<WorkspaceRecord>(v, read_workspace_record);
}

bool fast_workspace_records(json::FastValue& v, std::vector<WorkspaceRecord>& out) {
  return json::fast_list(v, out, fast_workspace_record);
}

bool fast_user_record(json::FastValue& v, UserRecord& out) { return json::fast_record(v, USER_FIELDS, out); }

void write_workspace_record(std::string& out, const WorkspaceRecord& w) {
  json::ObjectWriter(out)
      .str("id", w.id)
      .str("name", w.name)
      .str("slug", w.slug)
      .str("owner_id", w.owner_id)
      .str("role", w.role)
      .str("created_at", w.created_at)
      .str("updated_at", w.updated_at)
      .close();
}

void write_user_record(std::string& out, const UserRecord& u) {
  json::ObjectWriter(out)
      .str("id", u.id)
      .str("email", u.email)
      .str("name", u.name)
      .boolean("is_admin", u.is_admin)
      .str("created_at", u.created_at)
      .str("updated_at", u.updated_at)
      .close();
}

// An empty list is valid and leaves the table empty. A failed delete or insert is returned from
// the lambda, which stops the loop and hands the error to in_transaction.
Result<void> cache_workspaces(db::Connection& conn, const std::vector<WorkspaceRecord>& workspaces) {
  return db::in_transaction(conn, [&](db::Connection& c) -> Result<void> {
    if (auto d = c.execute("DELETE FROM workspaces"); !d) return std::unexpected(d.error());
    for (const auto& w : workspaces) {
      if (auto r = insert_workspace(c, w); !r) return r;
    }
    return ok();
  });
}

Result<void> cache_workspace(db::Connection& conn, const WorkspaceRecord& workspace) {
  return insert_workspace(conn, workspace);
}

// There is no second sort key, so workspaces with equal names come in no fixed order.
Result<std::vector<WorkspaceRecord>> cached_workspaces(db::Connection& conn) {
  return conn.query_list<WorkspaceRecord>(std::string(SELECT_WORKSPACE_COLUMNS) + " ORDER BY name ASC", {},
                                          workspace_record_from_row);
}

// An unknown id comes back as the no-rows error, not as an empty record.
Result<WorkspaceRecord> cached_workspace(db::Connection& conn, std::string_view id) {
  return conn.query_row(std::string(SELECT_WORKSPACE_COLUMNS) + " WHERE id = ?1", {id}, workspace_record_from_row);
}

// Clearing the table first keeps it at one row when a different user signs in, which is what lets
// cached_user read with LIMIT 1 and no id.
Result<void> cache_user(db::Connection& conn, const UserRecord& user) {
  return db::in_transaction(conn, [&](db::Connection& c) -> Result<void> {
    if (auto d = c.execute("DELETE FROM local_user"); !d) return std::unexpected(d.error());
    auto r = c.execute("INSERT INTO local_user (id, email, name, is_admin) VALUES (?1, ?2, ?3, ?4)",
                       {user.id, user.email, user.name, user.is_admin});
    if (!r) return std::unexpected(r.error());
    return ok();
  });
}

Result<UserRecord> cached_user(db::Connection& conn) {
  return conn.query_row("SELECT id, email, name, is_admin FROM local_user LIMIT 1", {}, user_record_from_row);
}

}  // namespace tamri::page_cache
