#include "database_cache/records.hpp"

#include <array>

#include "json/fast.hpp"

namespace tamri::database_cache {
namespace {

namespace j = json;
using j::field;

// ---- reading ----

using Prop = PropertyRecord;
const std::array<j::Field<Prop>, 7> PROPERTY_FIELDS{{
    field<&Prop::id>("id", true),
    field<&Prop::database_id>("database_id", true),
    field<&Prop::name>("name"),
    field<&Prop::type>("type"),
    field<&Prop::config>("config"),
    field<&Prop::position>("position"),
    field<&Prop::created_at>("created_at"),
}};

using View = ViewRecord;
const std::array<j::Field<View>, 9> VIEW_FIELDS{{
    field<&View::id>("id", true),
    field<&View::database_id>("database_id", true),
    field<&View::name>("name"),
    field<&View::type>("type"),
    field<&View::config>("config"),
    field<&View::position>("position"),
    field<&View::created_by>("created_by"),
    field<&View::created_at>("created_at"),
    field<&View::updated_at>("updated_at"),
}};

// The database's property and view lists.
template <class R, std::vector<R> DatabaseRecord::*List, const auto& Fields, j::Read<R> (*ReadOne)(const Value&)>
struct ListField {
  static std::optional<std::string> read(DatabaseRecord& r, const Value& v) {
    auto list = j::read_list<R>(v, ReadOne);
    if (!list) return list.error();
    r.*List = std::move(*list);
    return std::nullopt;
  }
  static bool fast(DatabaseRecord& r, j::FastValue& v) {
    return j::fast_list(v, r.*List, [](j::FastValue& item, R& one) { return j::fast_record(item, Fields, one); });
  }
};

using Properties = ListField<Prop, &DatabaseRecord::properties, PROPERTY_FIELDS, read_property_record>;
using Views = ListField<View, &DatabaseRecord::views, VIEW_FIELDS, read_view_record>;

using Db = DatabaseRecord;
const std::array<j::Field<Db>, 9> DATABASE_FIELDS{{
    field<&Db::id>("id", true),
    field<&Db::workspace_id>("workspace_id", true),
    field<&Db::page_id>("page_id"),
    field<&Db::title>("title"),
    field<&Db::created_by>("created_by"),
    field<&Db::created_at>("created_at"),
    field<&Db::updated_at>("updated_at"),
    {"properties", false, Properties::read, Properties::fast},
    {"views", false, Views::read, Views::fast},
}};

using Row = RowRecord;
const std::array<j::Field<Row>, 7> ROW_FIELDS{{
    field<&Row::id>("id", true),
    field<&Row::database_id>("database_id", true),
    j::unchecked_field<&Row::cells>("cells"),
    field<&Row::position>("position"),
    field<&Row::created_by>("created_by"),
    field<&Row::created_at>("created_at"),
    field<&Row::updated_at>("updated_at"),
}};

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
bool cells_are_json(const std::vector<RowRecord>& rows) {
  std::string scratch;
  for (const auto& row : rows) {
    if (!row.cells.stored(scratch)) return false;
  }
  return true;
}
json::Read<std::vector<RowRecord>> read_row_records(const Value& v) {
  return j::read_list<RowRecord>(v, read_row_record);
}
bool fast_row_records(j::FastValue& v, std::vector<RowRecord>& out) { return j::fast_list(v, out, fast_row_record); }
json::Read<PropertyPatch> read_property_patch(const Value& v) {
  return j::read_record(v, "PropertyPatch", PROPERTY_PATCH_FIELDS);
}
bool fast_property_patch(j::FastValue& v, PropertyPatch& out) {
  return j::fast_record(v, PROPERTY_PATCH_FIELDS, out);
}
json::Read<ViewPatch> read_view_patch(const Value& v) { return j::read_record(v, "ViewPatch", VIEW_PATCH_FIELDS); }
bool fast_view_patch(j::FastValue& v, ViewPatch& out) { return j::fast_record(v, VIEW_PATCH_FIELDS, out); }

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
      .raw("cells", r.cells.text())
      .f64("position", r.position)
      .str("created_by", r.created_by)
      .str("created_at", r.created_at)
      .str("updated_at", r.updated_at)
      .close();
}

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

std::optional<Error> take_json(const db::Row& row, int index, Value& field) {
  auto v = row.text(index);
  if (!v) return v.error();
  field = j::parse_json_or_empty_object(*v);
  return std::nullopt;
}

std::optional<Error> take_stored_json(const db::Row& row, int index, j::CompactText& field) {
  auto v = row.text(index);
  if (!v) return v.error();
  field = j::CompactText::written(j::compact_or_empty_object(*v));
  return std::nullopt;
}

std::optional<Error> take_f64(const db::Row& row, int index, double& field) {
  auto v = row.f64(index);
  if (!v) return v.error();
  field = *v;
  return std::nullopt;
}

}  // namespace

Result<PropertyRecord> property_record_from_row(const db::Row& row) {
  PropertyRecord r;
  for (auto err : {take_text(row, 0, r.id), take_text(row, 1, r.database_id), take_text(row, 2, r.name),
                   take_text(row, 3, r.type), take_json(row, 4, r.config), take_f64(row, 5, r.position),
                   take_text(row, 6, r.created_at)}) {
    if (err) return std::unexpected(std::move(*err));
  }
  return r;
}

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

Result<RowRecord> row_record_from_row(const db::Row& row) {
  RowRecord r;
  for (auto err : {take_text(row, 0, r.id), take_text(row, 1, r.database_id), take_stored_json(row, 2, r.cells),
                   take_f64(row, 3, r.position), take_text(row, 4, r.created_by), take_text(row, 5, r.created_at),
                   take_text(row, 6, r.updated_at)}) {
    if (err) return std::unexpected(std::move(*err));
  }
  return r;
}

}  // namespace tamri::database_cache
