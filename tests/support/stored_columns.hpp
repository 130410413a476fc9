// Checks a record description (db/record_table.hpp) against the schema of a real "tamri.db": every field
// names a column of the stored table, with the SQL type its kind reads (TEXT, REAL, INTEGER), and a
// column that may hold NULL only where the field can be absent or its record's own mapper reads it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/connection.hpp"
#include "db/record_table.hpp"

namespace tamri::test {

struct SchemaColumn {
  std::string type;
  bool may_be_null = false;
};

// PRAGMA table_info of `table`, by column name.
inline std::map<std::string, SchemaColumn> schema_columns(db::Connection& conn, const std::string& table) {
  auto rows = conn.query_list<std::pair<std::string, SchemaColumn>>(
      "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)", {table},
      [](const db::Row& row) -> Result<std::pair<std::string, SchemaColumn>> {
        auto name = row.text(0);
        auto type = row.text(1);
        auto not_null = row.i64(2);
        auto pk = row.i64(3);
        if (!name || !type || !not_null || !pk) return fail("unreadable table_info row");
        return std::pair{*name, SchemaColumn{*type, *not_null == 0 && *pk == 0}};
      });
  std::map<std::string, SchemaColumn> out;
  if (rows) {
    for (auto& [name, column] : *rows) out.emplace(name, column);
  }
  return out;
}

template <class T>
struct StoredKind;
template <>
struct StoredKind<std::string> {
  static constexpr std::string_view type = "TEXT";
  static constexpr bool absent = false;
};
template <>
struct StoredKind<std::optional<std::string>> {
  static constexpr std::string_view type = "TEXT";
  static constexpr bool absent = true;
};
template <>
struct StoredKind<double> {
  static constexpr std::string_view type = "REAL";
  static constexpr bool absent = false;
};
template <>
struct StoredKind<std::int64_t> {
  static constexpr std::string_view type = "INTEGER";
  static constexpr bool absent = false;
};
template <>
struct StoredKind<bool> {
  static constexpr std::string_view type = "INTEGER";
  static constexpr bool absent = false;
};
template <>
struct StoredKind<json::Value> {
  static constexpr std::string_view type = "TEXT";
  static constexpr bool absent = false;
};
template <>
struct StoredKind<json::CompactText> {
  static constexpr std::string_view type = "TEXT";
  static constexpr bool absent = false;
};
template <>
struct StoredKind<std::optional<json::CompactText>> {
  static constexpr std::string_view type = "TEXT";
  static constexpr bool absent = true;
};

// Every disagreement between the description and the stored table, one line each (none: they agree).
template <class Table>
std::vector<std::string> stored_column_faults(db::Connection& conn, const std::string& table, const Table& t) {
  const auto schema = schema_columns(conn, table);
  std::vector<std::string> faults;
  if (schema.empty()) faults.push_back("no table " + table);
  std::apply(
      [&](const auto&... c) {
        auto check = [&](const auto& column) {
          using C = std::remove_cvref_t<decltype(column)>;
          using Kind = StoredKind<typename C::Type>;
          const std::string name(column.name);
          auto found = schema.find(name);
          if (found == schema.end()) {
            faults.push_back(table + " has no column " + name);
            return;
          }
          if (found->second.type != Kind::type) {
            faults.push_back(table + "." + name + " is " + found->second.type + ", the field reads " +
                             std::string(Kind::type));
          }
          if (found->second.may_be_null && !Kind::absent && !C::own_mapper) {
            faults.push_back(table + "." + name + " may be NULL, the field cannot be absent");
          }
        };
        (check(c), ...);
      },
      t.columns);
  return faults;
}

}  // namespace tamri::test
