/*
 * Converts the database, property, view, row and patch records between JSON argument values, JSON
 * text and result rows. Reading goes through one constant table per record, which pairs each key
 * with the function that fills its member; a database reads its properties and views through the
 * same readers that serve them singly. Writing nests those lists as finished text. The row mappers
 * fill a record by column index, so they depend on the order of the query's columns.
 */
#include "commands/database_records.hpp"

#include <array>

namespace tamri::commands {
namespace {

namespace j = json;

// ---- reading ----

std::optional<std::string> property_list_field(DatabaseRecord& r, const Value& v) {
  // Passing read_property_record makes an element of the list obey the same rules as a property
  // sent alone. r.properties is replaced only once the whole list has been read; on failure the
  // list's error goes up and the member stays as it was.
  auto list = j::read_list<PropertyRecord>(v, read_property_record);
  if (!list) return list.error();
  r.properties = std::move(*list);
  return std::nullopt;
}

std::optional<std::string> view_list_field(DatabaseRecord& r, const Value& v) {
  auto list = j::read_list<ViewRecord>(v, read_view_record);
  if (!list) return list.error();
  r.views = std::move(*list);
  return std::nullopt;
}

// Keys and order match write_record for DatabaseRecord. A new member needs an entry here and a
// call there, or it is lost in one direction. The two lists have functions of their own because
// their elements are records with tables of their own.
const std::array<j::Field<DatabaseRecord>, 9> DATABASE_FIELDS{{
    {"id", true, j::string_field<DatabaseRecord, &DatabaseRecord::id>},
    {"workspace_id", true, j::string_field<DatabaseRecord, &DatabaseRecord::workspace_id>},
    {"page_id", false, j::string_field<DatabaseRecord, &DatabaseRecord::page_id>},
    {"title", false, j::string_field<DatabaseRecord, &DatabaseRecord::title>},
    {"created_by", false, j::string_field<DatabaseRecord, &DatabaseRecord::created_by>},
    {"created_at", false, j::string_field<DatabaseRecord, &DatabaseRecord::created_at>},
    {"updated_at", false, j::string_field<DatabaseRecord, &DatabaseRecord::updated_at>},
    {"properties", false, property_list_field},
    {"views", false, view_list_field},
}};

// The type is read like the other texts; no set of allowed names is checked here.
const std::array<j::Field<PropertyRecord>, 7> PROPERTY_FIELDS{{
    {"id", true, j::string_field<PropertyRecord, &PropertyRecord::id>},
    {"database_id", true, j::string_field<PropertyRecord, &PropertyRecord::database_id>},
    {"name", false, j::string_field<PropertyRecord, &PropertyRecord::name>},
    {"type", false, j::string_field<PropertyRecord, &PropertyRecord::type>},
    {"config", false, j::value_field<PropertyRecord, &PropertyRecord::config>},
    {"position", false, j::f64_field<PropertyRecord, &PropertyRecord::position>},
    {"created_at", false, j::string_field<PropertyRecord, &PropertyRecord::created_at>},
}};

const std::array<j::Field<ViewRecord>, 9> VIEW_FIELDS{{
    {"id", true, j::string_field<ViewRecord, &ViewRecord::id>},
    {"database_id", true, j::string_field<ViewRecord, &ViewRecord::database_id>},
    {"name", false, j::string_field<ViewRecord, &ViewRecord::name>},
    {"type", false, j::string_field<ViewRecord, &ViewRecord::type>},
    {"config", false, j::value_field<ViewRecord, &ViewRecord::config>},
    {"position", false, j::f64_field<ViewRecord, &ViewRecord::position>},
    {"created_by", false, j::string_field<ViewRecord, &ViewRecord::created_by>},
    {"created_at", false, j::string_field<ViewRecord, &ViewRecord::created_at>},
    {"updated_at", false, j::string_field<ViewRecord, &ViewRecord::updated_at>},
}};

// Row fields are read in place (see RowRecordRef); RowRecord copies them afterwards.
template <std::string_view RowRecordRef::*Member>
std::optional<std::string> text_ref_field(RowRecordRef& r, const Value& v) {
  // The test must come before get_ref, which needs a string. The member becomes a view of that
  // string's own bytes, so v must not be changed while r is in use.
  if (!v.is_string()) return j::invalid_type(v, "a string");
  r.*Member = v.get_ref<const std::string&>();
  return std::nullopt;
}

// Takes the address without looking at the JSON type, so this field cannot fail here. The pointer
// stays null only when this function was not called for the row, which is how a missing key is
// told from a given one.
std::optional<std::string> cells_ref_field(RowRecordRef& r, const Value& v) {
  r.cells = &v;
  return std::nullopt;
}

const std::array<j::Field<RowRecordRef>, 7> ROW_FIELDS{{
    {"id", true, text_ref_field<&RowRecordRef::id>},
    {"database_id", true, text_ref_field<&RowRecordRef::database_id>},
    {"cells", false, cells_ref_field},
    {"position", false, j::f64_field<RowRecordRef, &RowRecordRef::position>},
    {"created_by", false, text_ref_field<&RowRecordRef::created_by>},
    {"created_at", false, text_ref_field<&RowRecordRef::created_at>},
    {"updated_at", false, text_ref_field<&RowRecordRef::updated_at>},
}};

// No entry is marked true, so an empty object is a valid patch and leaves all three members
// absent.
const std::array<j::Field<PropertyPatch>, 3> PROPERTY_PATCH_FIELDS{{
    {"name", false, j::patch_string_field<PropertyPatch, &PropertyPatch::name>},
    {"type", false, j::patch_string_field<PropertyPatch, &PropertyPatch::type>},
    {"config", false, j::opt_value_field<PropertyPatch, &PropertyPatch::config>},
}};

const std::array<j::Field<ViewPatch>, 2> VIEW_PATCH_FIELDS{{
    {"name", false, j::patch_string_field<ViewPatch, &ViewPatch::name>},
    {"config", false, j::opt_value_field<ViewPatch, &ViewPatch::config>},
}};

}  // namespace

json::Read<DatabaseRecord> read_database_record(const Value& v) {
  return j::read_record(v, "DatabaseRecord", DATABASE_FIELDS);
}
json::Read<PropertyRecord> read_property_record(const Value& v) {
  return j::read_record(v, "PropertyRecord", PROPERTY_FIELDS);
}
json::Read<ViewRecord> read_view_record(const Value& v) { return j::read_record(v, "ViewRecord", VIEW_FIELDS); }
// The name given is RowRecord, not RowRecordRef, so both row readers report under one name.
json::Read<RowRecordRef> read_row_record_ref(const Value& v) { return j::read_record(v, "RowRecord", ROW_FIELDS); }
json::Read<std::vector<RowRecordRef>> read_row_record_refs(const Value& v) {
  return j::read_list<RowRecordRef>(v, read_row_record_ref);
}
// Reads through the borrowing form first, so both row readers share one table and one set of
// checks, then copies each text. The result no longer refers into v.
json::Read<RowRecord> read_row_record(const Value& v) {
  auto ref = read_row_record_ref(v);
  if (!ref) return std::unexpected(std::move(ref.error()));
  RowRecord r;
  r.id = ref->id;
  r.database_id = ref->database_id;
  // Without this test a row that has no cells key would dereference a null pointer; with it,
  // RowRecord's own default {} stays in place.
  if (ref->cells != nullptr) r.cells = *ref->cells;
  r.position = ref->position;
  r.created_by = ref->created_by;
  r.created_at = ref->created_at;
  r.updated_at = ref->updated_at;
  return r;
}
json::Read<PropertyPatch> read_property_patch(const Value& v) {
  return j::read_record(v, "PropertyPatch", PROPERTY_PATCH_FIELDS);
}
json::Read<ViewPatch> read_view_patch(const Value& v) { return j::read_record(v, "ViewPatch", VIEW_PATCH_FIELDS); }

// ---- writing ----

void write_record(std::string& out, const PropertyRecord& r) {
  j::ObjectWriter w(out);
  w.str("id", r.id)
      .str("database_id", r.database_id)
      .str("name", r.name)
      .str("type", r.type)
      .value("config", r.config)
      .f64("position", r.position)
      .str("created_at", r.created_at)
      .close();
}

void write_record(std::string& out, const ViewRecord& r) {
  j::ObjectWriter w(out);
  w.str("id", r.id)
      .str("database_id", r.database_id)
      .str("name", r.name)
      .str("type", r.type)
      .value("config", r.config)
      .f64("position", r.position)
      .str("created_by", r.created_by)
      .str("created_at", r.created_at)
      .str("updated_at", r.updated_at)
      .close();
}

void write_record(std::string& out, const RowRecord& r) {
  j::ObjectWriter w(out);
  w.str("id", r.id)
      .str("database_id", r.database_id)
      .value("cells", r.cells)
      .f64("position", r.position)
      .str("created_by", r.created_by)
      .str("created_at", r.created_at)
      .str("updated_at", r.updated_at)
      .close();
}

// The properties and views are already JSON arrays when they reach the writer, hence raw: str
// would turn them into quoted strings. list_text calls the property and view overloads for each
// element, so a change to either shows up here too.
void write_record(std::string& out, const DatabaseRecord& r) {
  j::ObjectWriter w(out);
  w.str("id", r.id)
      .str("workspace_id", r.workspace_id)
      .str("page_id", r.page_id)
      .str("title", r.title)
      .str("created_by", r.created_by)
      .str("created_at", r.created_at)
      .str("updated_at", r.updated_at)
      .raw("properties", list_text(r.properties))
      .raw("views", list_text(r.views))
      .close();
}

// ---- row mappers ----

namespace {

// Reads a text column into `field`; returns the column error, if any.
std::optional<Error> take_text(const db::Row& row, int index, std::string& field) {
  auto v = row.text(index);
  if (!v) return v.error();
  field = std::move(*v);
  return std::nullopt;
}

// Only a failure to read the column is reported. Text cut short, such as {"a": with nothing after
// it, gives {} and the mapping goes on, so one damaged value does not cost the caller the whole
// record.
std::optional<Error> take_json(const db::Row& row, int index, Value& field) {
  auto v = row.text(index);
  if (!v) return v.error();
  field = j::parse_json_or_empty_object(*v);
  return std::nullopt;
}

std::optional<Error> take_f64(const db::Row& row, int index, double& field) {
  auto v = row.f64(index);
  if (!v) return v.error();
  field = *v;
  return std::nullopt;
}

}  // namespace

// The braced list is evaluated in full, left to right, before the loop begins, so the later
// columns are read even when the first one fails. The loop then finds the failure that comes first
// in column order: if columns 2 and 5 both fail, the error of column 2 is returned and the partly
// filled r is dropped.
Result<PropertyRecord> property_record_from_row(const db::Row& row) {
  PropertyRecord r;
  // The elements of a braced list are const, so err is taken as a copy, and the error is moved out
  // of that copy.
  for (auto err : {take_text(row, 0, r.id), take_text(row, 1, r.database_id), take_text(row, 2, r.name),
                   take_text(row, 3, r.type), take_json(row, 4, r.config), take_f64(row, 5, r.position),
                   take_text(row, 6, r.created_at)}) {
    if (err) return std::unexpected(std::move(*err));
  }
  return r;
}

// Indexes 0 to 5 agree with the property mapper, but index 6 is created_by here and created_at
// there. Both are text, so a view's row given to the property mapper would put the creator into
// created_at without an error.
Result<ViewRecord> view_record_from_row(const db::Row& row) {
  ViewRecord r;
  for (auto err : {take_text(row, 0, r.id), take_text(row, 1, r.database_id), take_text(row, 2, r.name),
                   take_text(row, 3, r.type), take_json(row, 4, r.config), take_f64(row, 5, r.position),
                   take_text(row, 6, r.created_by), take_text(row, 7, r.created_at),
                   take_text(row, 8, r.updated_at)}) {
    if (err) return std::unexpected(std::move(*err));
  }
  return r;
}

// These indexes follow ROW_COLUMNS, so the two must change together. The JSON column is at 2 and
// the position at 3, not at 4 and 5 as in the other mappers.
Result<RowRecord> row_record_from_row(const db::Row& row) {
  RowRecord r;
  for (auto err : {take_text(row, 0, r.id), take_text(row, 1, r.database_id), take_json(row, 2, r.cells),
                   take_f64(row, 3, r.position), take_text(row, 4, r.created_by), take_text(row, 5, r.created_at),
                   take_text(row, 6, r.updated_at)}) {
    if (err) return std::unexpected(std::move(*err));
  }
  return r;
}

}  // namespace tamri::commands
