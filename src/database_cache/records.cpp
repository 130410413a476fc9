/*
 * Converts the structured-database records between JSON arguments, JSON answers and result rows.
 * For the stored records all three directions derive from the table descriptions in the header, so
 * a column added there reaches reading, writing and row mapping together, and the queries must
 * supply it. The two patches have field tables of their own because they are only read. A database
 * adds its property and view lists to its own columns by hand, both when it is read and when it is
 * written.
 */
#include "database_cache/records.hpp"

#include <array>

#include "db/record_fields.hpp"
#include "json/fast.hpp"

namespace tamri::database_cache {
namespace {

namespace j = json;
using j::field;

// ---- reading ----

using Prop = PropertyRecord;
// Needs static storage, as ListField takes the table by reference as a template argument; the same
// holds for VIEW_FIELDS.
constexpr auto PROPERTY_FIELDS = db::json_fields(PROPERTY_TABLE);

using View = ViewRecord;
constexpr auto VIEW_FIELDS = db::json_fields(VIEW_TABLE);

// The database's property and view lists.
template <class R, std::vector<R> DatabaseRecord::*List, const auto& Fields, j::Read<R> (*ReadOne)(const Value&)>
struct ListField {
  // Returns the error message, or nothing on success. The list is built aside and moved into the
  // record only once every item has been read, so a bad item leaves the record's list as it was.
  static std::optional<std::string> read(DatabaseRecord& r, const Value& v) {
    auto list = j::read_list<R>(v, ReadOne);
    if (!list) return list.error();
    r.*List = std::move(*list);
    return std::nullopt;
  }
  // Fills the record's list directly and reads the items through Fields, while the checked path
  // goes through ReadOne. The two template arguments must therefore describe the same record, or
  // the paths would accept different input.
  static bool fast(DatabaseRecord& r, j::FastValue& v) {
    return j::fast_list(v, r.*List, [](j::FastValue& item, R& one) { return j::fast_record(item, Fields, one); });
  }
};

using Properties = ListField<Prop, &DatabaseRecord::properties, PROPERTY_FIELDS, read_property_record>;
using Views = ListField<View, &DatabaseRecord::views, VIEW_FIELDS, read_view_record>;

// The database's own columns, then its lists.
using Db = DatabaseRecord;
// Assembled at compile time: the 7 columns take indexes 0 to 6, properties 7 and views 8. This is
// also the order in which write_record writes them, and the array size must grow with any further
// list.
constexpr std::array<j::Field<Db>, DATABASE_TABLE.size + 2> DATABASE_FIELDS = [] {
  const auto head = db::json_fields(DATABASE_TABLE);
  std::array<j::Field<Db>, DATABASE_TABLE.size + 2> all{};
  for (std::size_t i = 0; i < head.size(); ++i) all[i] = head[i];
  all[head.size()] = {"properties", false, Properties::read, Properties::fast};
  all[head.size() + 1] = {"views", false, Views::read, Views::fast};
  return all;
}();

constexpr auto ROW_FIELDS = db::json_fields(ROW_TABLE);

// Listed by hand, since a patch has no table description to derive it from. A field added to
// PropertyPatch is not read until it is listed here, and update_property_payload must write it as
// well.
const std::array<j::Field<PropertyPatch>, 3> PROPERTY_PATCH_FIELDS{{
    field<&PropertyPatch::name>("name"),
    field<&PropertyPatch::type>("type"),
    field<&PropertyPatch::config>("config"),
}};

const std::array<j::Field<ViewPatch>, 2> VIEW_PATCH_FIELDS{{
    field<&ViewPatch::name>("name"),
    field<&ViewPatch::config>("config"),
}};

}  // namespace

json::Read<DatabaseRecord> read_database_record(const Value& v) {
  return j::read_record(v, "DatabaseRecord", DATABASE_FIELDS);
}
bool fast_database_record(j::FastValue& v, DatabaseRecord& out) { return j::fast_record(v, DATABASE_FIELDS, out); }
json::Read<PropertyRecord> read_property_record(const Value& v) {
  return j::read_record(v, "PropertyRecord", PROPERTY_FIELDS);
}
json::Read<ViewRecord> read_view_record(const Value& v) { return j::read_record(v, "ViewRecord", VIEW_FIELDS); }
json::Read<RowRecord> read_row_record(const Value& v) { return j::read_record(v, "RowRecord", ROW_FIELDS); }
bool fast_row_record(j::FastValue& v, RowRecord& out) { return j::fast_record(v, ROW_FIELDS, out); }
// Stops at the first row whose cells fail the check; an empty list passes. The stored forms are
// not kept: scratch is only working space, shared by the rows to avoid a new string for each.
bool cells_are_json(const std::vector<RowRecord>& rows) {
  std::string scratch;
  for (const auto& row : rows) {
    if (!row.cells.stored(scratch)) return false;
  }
  return true;
}
// Reads each item with the single-row reader, so a row is held to the same rules alone or in a
// list.
json::Read<std::vector<RowRecord>> read_row_records(const Value& v) {
  return j::read_list<RowRecord>(v, read_row_record);
}
bool fast_row_records(j::FastValue& v, std::vector<RowRecord>& out) { return j::fast_list(v, out, fast_row_record); }
json::Read<PropertyPatch> read_property_patch(const Value& v) {
  return j::read_record(v, "PropertyPatch", PROPERTY_PATCH_FIELDS);
}
bool fast_property_patch(j::FastValue& v, PropertyPatch& out) { return j::fast_record(v, PROPERTY_PATCH_FIELDS, out); }
json::Read<ViewPatch> read_view_patch(const Value& v) { return j::read_record(v, "ViewPatch", VIEW_PATCH_FIELDS); }
bool fast_view_patch(j::FastValue& v, ViewPatch& out) { return j::fast_record(v, VIEW_PATCH_FIELDS, out); }

// ---- writing ----

void write_record(std::string& out, const PropertyRecord& r) { PROPERTY_TABLE.write(out, r); }

void write_record(std::string& out, const ViewRecord& r) { VIEW_TABLE.write(out, r); }

void write_record(std::string& out, const RowRecord& r) { ROW_TABLE.write(out, r); }

void write_record(std::string& out, const DatabaseRecord& r) {
  j::ObjectWriter w(out);
  // Writes the scalar columns but leaves the object open, so that the two lists can follow in it.
  // They are written even when empty, and the close has to come last.
  DATABASE_TABLE.write_fields(w, r);
  w.raw("properties", list_text(r.properties)).raw("views", list_text(r.views)).close();
}

// ---- row mappers ----

namespace {

// One mapper for the four record types; the table argument fixes which columns are expected and in
// what order. When a column fails, the half-filled record is dropped and only the error is
// returned.
template <class R, const auto& Table>
Result<R> from_row(const db::Row& row) {
  R r;
  if (auto done = Table.read_row(row, r); !done) return std::unexpected(done.error());
  return r;
}

}  // namespace

Result<PropertyRecord> property_record_from_row(const db::Row& row) {
  return from_row<PropertyRecord, PROPERTY_TABLE>(row);
}

Result<ViewRecord> view_record_from_row(const db::Row& row) { return from_row<ViewRecord, VIEW_TABLE>(row); }

Result<RowRecord> row_record_from_row(const db::Row& row) { return from_row<RowRecord, ROW_TABLE>(row); }

// The table describes no lists, so a caller that answers with the whole database must fill in
// properties and views itself; otherwise write_record shows them as empty.
Result<DatabaseRecord> database_record_from_row(const db::Row& row) {
  return from_row<DatabaseRecord, DATABASE_TABLE>(row);
}

}  // namespace tamri::database_cache
