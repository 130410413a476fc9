// The records in which the structured-database commands exchange data with the front end: databases
// with their properties and views, rows, and the two patches. Each record is read from a command
// argument (object or array form, the JSON reader's messages), written in declared field order, and
// mapped from a result row whose columns come in declared order. `config` is kept as a JSON value and
// `cells` in stored form; stored text that does not parse reads back as {}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/connection.hpp"
#include "db/record_table.hpp"
#include "json/compact.hpp"
#include "json/reader.hpp"

namespace tamri::database_cache {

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
  // Absent: {}. Read from an argument, it views the argument's text (which then must outlive it), and
  // when read in place it is left unchecked: stored() checks it and gives its stored form where it is
  // stored.
  json::CompactText cells;
  double position = 0;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
};

// The arguments of create_database_locally: the new database, its page, its "Name" property and its
// default view.
struct NewDatabase {
  std::string database_id;
  std::string page_id;
  std::string workspace_id;
  std::string title;
  std::optional<std::string> parent_id;
  std::string name_property_id;
  std::string default_view_id;
  std::string created_by;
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

// The descriptions of the stored records: their fields in answer order, which is also the order of
// their columns (a field's JSON key is its column's name). A database's own columns are its scalar
// fields; its property and view lists follow them in its answer and its argument.
inline constexpr auto PROPERTY_TABLE = db::record_table<PropertyRecord>(
    db::column<&PropertyRecord::id, db::REQUIRED>("id"),
    db::column<&PropertyRecord::database_id, db::REQUIRED>("database_id"), db::column<&PropertyRecord::name>("name"),
    db::column<&PropertyRecord::type>("type"), db::column<&PropertyRecord::config>("config"),
    db::column<&PropertyRecord::position>("position"), db::column<&PropertyRecord::created_at>("created_at"));

inline constexpr auto VIEW_TABLE = db::record_table<ViewRecord>(
    db::column<&ViewRecord::id, db::REQUIRED>("id"), db::column<&ViewRecord::database_id, db::REQUIRED>("database_id"),
    db::column<&ViewRecord::name>("name"), db::column<&ViewRecord::type>("type"),
    db::column<&ViewRecord::config>("config"), db::column<&ViewRecord::position>("position"),
    db::column<&ViewRecord::created_by>("created_by"), db::column<&ViewRecord::created_at>("created_at"),
    db::column<&ViewRecord::updated_at>("updated_at"));

inline constexpr auto DATABASE_TABLE = db::record_table<DatabaseRecord>(
    db::column<&DatabaseRecord::id, db::REQUIRED>("id"),
    db::column<&DatabaseRecord::workspace_id, db::REQUIRED>("workspace_id"),
    db::column<&DatabaseRecord::page_id>("page_id"), db::column<&DatabaseRecord::title>("title"),
    db::column<&DatabaseRecord::created_by>("created_by"), db::column<&DatabaseRecord::created_at>("created_at"),
    db::column<&DatabaseRecord::updated_at>("updated_at"));

inline constexpr auto ROW_TABLE = db::record_table<RowRecord>(
    db::column<&RowRecord::id, db::REQUIRED>("id"), db::column<&RowRecord::database_id, db::REQUIRED>("database_id"),
    db::column<&RowRecord::cells, db::UNCHECKED>("cells"), db::column<&RowRecord::position>("position"),
    db::column<&RowRecord::created_by>("created_by"), db::column<&RowRecord::created_at>("created_at"),
    db::column<&RowRecord::updated_at>("updated_at"));

inline constexpr std::string_view PROPERTY_COLUMNS = db::column_list<PROPERTY_TABLE>;
inline constexpr std::string_view VIEW_COLUMNS = db::column_list<VIEW_TABLE>;
inline constexpr std::string_view DATABASE_COLUMNS = db::column_list<DATABASE_TABLE>;
inline constexpr std::string_view ROW_COLUMNS = db::column_list<ROW_TABLE>;

// Argument readers: the checked one (with the JSON reader's messages) and the one that reads in place
// or gives up (json/fast.hpp).
json::Read<DatabaseRecord> read_database_record(const Value& v);
bool fast_database_record(json::FastValue& v, DatabaseRecord& out);
json::Read<PropertyRecord> read_property_record(const Value& v);
json::Read<ViewRecord> read_view_record(const Value& v);
json::Read<RowRecord> read_row_record(const Value& v);
bool fast_row_record(json::FastValue& v, RowRecord& out);
json::Read<std::vector<RowRecord>> read_row_records(const Value& v);
bool fast_row_records(json::FastValue& v, std::vector<RowRecord>& out);
// Whether every row's cells are JSON: a store that failed asks this before answering (see
// contents_are_json in page_records.hpp).
bool cells_are_json(const std::vector<RowRecord>& rows);
json::Read<PropertyPatch> read_property_patch(const Value& v);
bool fast_property_patch(json::FastValue& v, PropertyPatch& out);
json::Read<ViewPatch> read_view_patch(const Value& v);
bool fast_view_patch(json::FastValue& v, ViewPatch& out);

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

// Row mappers: text columns as TEXT, position as INTEGER or REAL, config/cells text read as
// parse_json_or_empty_object reads it; the first failing column ends the mapping with the column error.
// Columns: PROPERTY_COLUMNS.
Result<PropertyRecord> property_record_from_row(const db::Row& row);
// Columns: VIEW_COLUMNS.
Result<ViewRecord> view_record_from_row(const db::Row& row);
// Columns: ROW_COLUMNS.
Result<RowRecord> row_record_from_row(const db::Row& row);
// Columns: DATABASE_COLUMNS (the lists left empty).
Result<DatabaseRecord> database_record_from_row(const db::Row& row);

}  // namespace tamri::database_cache
