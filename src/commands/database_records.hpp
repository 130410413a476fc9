// The records in which the structured-database commands exchange data with the front end: databases
// with their properties and views, rows, and the two patches. Each record is read from a command
// argument (object or array form, the JSON reader's messages), written in declared field order, and
// mapped from a result row whose columns come in declared order. `config` and `cells` are kept as JSON
// values; stored text that does not parse reads back as {}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/connection.hpp"
#include "json/reader.hpp"

namespace tamri::commands {

using json::Value;

struct PropertyRecord {
  std::string id;
  std::string database_id;
  std::string name;
  std::string type;
  Value config = Value::object();
  double position = 0;
  std::string created_at;
};

struct ViewRecord {
  std::string id;
  std::string database_id;
  std::string name;
  std::string type;
  Value config = Value::object();
  double position = 0;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
};

struct DatabaseRecord {
  std::string id;
  std::string workspace_id;
  std::string page_id;
  std::string title;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  std::vector<PropertyRecord> properties;
  std::vector<ViewRecord> views;
};

struct RowRecord {
  std::string id;
  std::string database_id;
  Value cells = Value::object();
  double position = 0;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
};

// A row read in place from a command argument, by the same rules and messages as RowRecord: its texts
// and cells refer into the argument's JSON value, which must outlive it. Absent cells (null pointer)
// stand for the default {}. Lets a long row list be stored without copying every cell value.
struct RowRecordRef {
  std::string_view id;
  std::string_view database_id;
  const Value* cells = nullptr;
  double position = 0;
  std::string_view created_by;
  std::string_view created_at;
  std::string_view updated_at;
};

// A present field carries a value; a missing key and null both leave it absent.
struct PropertyPatch {
  std::optional<std::string> name;
  std::optional<std::string> type;
  std::optional<Value> config;
};

struct ViewPatch {
  std::optional<std::string> name;
  std::optional<Value> config;
};

json::Read<DatabaseRecord> read_database_record(const Value& v);
json::Read<PropertyRecord> read_property_record(const Value& v);
json::Read<ViewRecord> read_view_record(const Value& v);
json::Read<RowRecord> read_row_record(const Value& v);
json::Read<RowRecordRef> read_row_record_ref(const Value& v);
json::Read<std::vector<RowRecordRef>> read_row_record_refs(const Value& v);
json::Read<PropertyPatch> read_property_patch(const Value& v);
json::Read<ViewPatch> read_view_patch(const Value& v);

// Compact JSON objects with every field in declared order.
void write_record(std::string& out, const DatabaseRecord& r);
void write_record(std::string& out, const PropertyRecord& r);
void write_record(std::string& out, const ViewRecord& r);
void write_record(std::string& out, const RowRecord& r);

template <class R>
std::string record_text(const R& r) {
  std::string out;
  write_record(out, r);
  return out;
}

template <class R>
std::string list_text(const std::vector<R>& items) {
  return json::array_text(items, [](std::string& out, const R& item) { write_record(out, item); });
}

// The column list of `database_rows` that row_record_from_row expects, in order.
inline constexpr std::string_view ROW_COLUMNS = "id, database_id, cells, position, created_by, created_at, updated_at";

// Row mappers: text columns as TEXT, position as INTEGER or REAL, config/cells text through
// parse_json_or_empty_object; the first failing column ends the mapping with the column error.
// Columns: id, database_id, name, type, config, position, created_at.
Result<PropertyRecord> property_record_from_row(const db::Row& row);
// Columns: id, database_id, name, type, config, position, created_by, created_at, updated_at.
Result<ViewRecord> view_record_from_row(const db::Row& row);
// Columns: ROW_COLUMNS.
Result<RowRecord> row_record_from_row(const db::Row& row);

}  // namespace tamri::commands
