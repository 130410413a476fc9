// One description per stored record: each field once, with its name (the JSON key and the column name,
// which are the same), the record's member and how it is read. The description drives
//   - the column list of a SELECT (`column_list<TABLE>`, a constant: "id, workspace_id, ..."),
//   - the row mapper (`read_row`: column i into field i, the first failing column ends the mapping),
//   - the writer of the answer form (`write`: compact JSON, every field in declared order),
// and, through db/record_fields.hpp, the argument readers' field table (the checked reader and the one
// that reads in place). Every step is expanded at compile time into the same calls a hand-written
// mapper or writer makes, so a description costs nothing at run time.
//
// A member's type decides how it is written and read back from its column:
//   std::string                 a string      / TEXT
//   std::optional<std::string>  string, null  / TEXT or NULL
//   double                      a number      / REAL (INTEGER converted)
//   std::int64_t                an integer    / INTEGER
//   bool                        true, false   / INTEGER (non-zero is true)
//   json::Value                 any value     / TEXT read as parse_json_or_empty_object reads it
//   json::CompactText           its text      / TEXT put in stored form ({} when it does not parse)
//   std::optional<json::CompactText>  its text or null; its column is read by the record's own mapper
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/member_of.hpp"
#include "db/connection.hpp"
#include "json/compact.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace tamri::db {

// What sets a field apart, or'ed together.
enum ColumnFlag : unsigned {
  // The argument readers refuse a record without it.
  REQUIRED = 1u,
  // The reader that reads in place keeps the value unchecked (json::unchecked_field): for the bulky
  // values of long lists, checked and put in stored form one at a time where each is stored.
  UNCHECKED = 2u,
  // read_row leaves the column to the record's own mapper (which reads it first, or in a faster way).
  OWN_MAPPER = 4u,
};

namespace record_detail {

using tamri::member_of;

// How a member of one type is written as JSON and read from its column.
template <class T>
struct Kind;

template <>
struct Kind<std::string> {
  static void write(json::ObjectWriter& w, std::string_view key, const std::string& v) { w.str(key, v); }
  static Result<std::string> column(const Row& row, int i) { return row.text(i); }
};

template <>
struct Kind<std::optional<std::string>> {
  static void write(json::ObjectWriter& w, std::string_view key, const std::optional<std::string>& v) {
    w.opt_str(key, v);
  }
  static Result<std::optional<std::string>> column(const Row& row, int i) { return row.opt_text(i); }
};

template <>
struct Kind<double> {
  static void write(json::ObjectWriter& w, std::string_view key, double v) { w.f64(key, v); }
  static Result<double> column(const Row& row, int i) { return row.f64(i); }
};

template <>
struct Kind<std::int64_t> {
  static void write(json::ObjectWriter& w, std::string_view key, std::int64_t v) { w.i64(key, v); }
  static Result<std::int64_t> column(const Row& row, int i) { return row.i64(i); }
};

template <>
struct Kind<bool> {
  static void write(json::ObjectWriter& w, std::string_view key, bool v) { w.boolean(key, v); }
  static Result<bool> column(const Row& row, int i) { return row.boolean(i); }
};

template <>
struct Kind<json::Value> {
  static void write(json::ObjectWriter& w, std::string_view key, const json::Value& v) { w.value(key, v); }
  static Result<json::Value> column(const Row& row, int i) {
    auto text = row.text(i);
    if (!text) return std::unexpected(std::move(text.error()));
    return json::parse_json_or_empty_object(*text);
  }
};

template <>
struct Kind<json::CompactText> {
  static void write(json::ObjectWriter& w, std::string_view key, const json::CompactText& v) { w.raw(key, v.text()); }
  static Result<json::CompactText> column(const Row& row, int i) {
    auto text = row.text(i);
    if (!text) return std::unexpected(std::move(text.error()));
    return json::CompactText::written(json::compact_or_empty_object(*text));
  }
};

// Written as its text or null; no column reader (the record's own mapper reads it: OWN_MAPPER).
template <>
struct Kind<std::optional<json::CompactText>> {
  static void write(json::ObjectWriter& w, std::string_view key, const std::optional<json::CompactText>& v) {
    if (v) {
      w.raw(key, v->text());
    } else {
      w.null(key);
    }
  }
};

}  // namespace record_detail

// One field of a record: `Member` is a pointer to the record's member, `Flags` its ColumnFlags.
template <auto Member, unsigned Flags = 0>
struct Column {
  using Record = typename record_detail::member_of<decltype(Member)>::record;
  using Type = typename record_detail::member_of<decltype(Member)>::type;
  using Kind = record_detail::Kind<Type>;
  static constexpr auto member = Member;
  static constexpr bool required = (Flags & REQUIRED) != 0;
  static constexpr bool unchecked = (Flags & UNCHECKED) != 0;
  static constexpr bool own_mapper = (Flags & OWN_MAPPER) != 0;

  std::string_view name;

  void write(json::ObjectWriter& w, const Record& r) const { Kind::write(w, name, r.*Member); }

  // Reads column `index` into the member; the column's error, if it fails.
  std::optional<Error> read(const Row& row, int index, Record& r) const {
    if constexpr (own_mapper) {
      return std::nullopt;
    } else {
      auto value = Kind::column(row, index);
      if (!value) return std::move(value.error());
      r.*Member = std::move(*value);
      return std::nullopt;
    }
  }
};

template <auto Member, unsigned Flags = 0>
constexpr Column<Member, Flags> column(std::string_view name) {
  return {name};
}

// A record's fields in declared order: the order of the JSON answer, of the argument's array form and
// of the columns in column_list.
template <class R, class... Columns>
struct RecordTable {
  using Record = R;
  static constexpr std::size_t size = sizeof...(Columns);

  std::tuple<Columns...> columns;

  constexpr std::array<std::string_view, size> names() const {
    return std::apply([](const auto&... c) { return std::array<std::string_view, size>{c.name...}; }, columns);
  }

  // Every field into an object being written (the caller opens and closes it).
  void write_fields(json::ObjectWriter& w, const R& r) const {
    std::apply([&](const auto&... c) { (c.write(w, r), ...); }, columns);
  }

  // The record as one compact JSON object.
  void write(std::string& out, const R& r) const {
    json::ObjectWriter w(out);
    write_fields(w, r);
    w.close();
  }

  // Reads a row of column_list's columns into `r` (columns marked OWN_MAPPER left to the caller); the
  // first failing column ends the reading, and its error is the mapping's error.
  Result<void> read_row(const Row& row, R& r) const { return read_row(row, r, std::index_sequence_for<Columns...>{}); }

 private:
  template <std::size_t... I>
  Result<void> read_row(const Row& row, R& r, std::index_sequence<I...>) const {
    std::optional<Error> error;
    ((error = std::get<I>(columns).read(row, static_cast<int>(I), r), !error) && ...);
    if (error) return std::unexpected(std::move(*error));
    return ok();
  }
};

template <class R, class... Columns>
constexpr RecordTable<R, Columns...> record_table(Columns... columns) {
  static_assert((std::is_same_v<R, typename Columns::Record> && ...), "every column must be a member of the record");
  return {{columns...}};
}

namespace record_detail {

template <const auto& Table>
constexpr std::size_t column_list_length() {
  std::size_t length = 0;
  for (std::string_view name : Table.names()) length += name.size();
  return length + 2 * (Table.size - 1);
}

template <const auto& Table>
constexpr auto column_list_text() {
  std::array<char, column_list_length<Table>()> out{};
  std::size_t at = 0;
  bool first = true;
  for (std::string_view name : Table.names()) {
    if (!first) {
      out[at++] = ',';
      out[at++] = ' ';
    }
    first = false;
    for (char c : name) out[at++] = c;
  }
  return out;
}

template <const auto& Table>
inline constexpr auto column_list_storage = column_list_text<Table>();

}  // namespace record_detail

// The table's column names joined with ", ", for a SELECT whose rows read_row maps or an INSERT.
template <const auto& Table>
inline constexpr std::string_view column_list{record_detail::column_list_storage<Table>.data(),
                                              record_detail::column_list_storage<Table>.size()};

// "?1, ?2, ..." for each of the table's columns, for an INSERT of column_list.
template <const auto& Table>
std::string placeholder_list() {
  std::string out;
  for (std::size_t i = 1; i <= Table.size; ++i) {
    if (i > 1) out += ", ";
    out += "?" + std::to_string(i);
  }
  return out;
}

// "b = excluded.b, c = excluded.c, ..." for every column but the first (the key), for an upsert's
// DO UPDATE SET that takes the new row's values.
template <const auto& Table>
std::string excluded_list() {
  std::string out;
  const auto names = Table.names();
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (i > 1) out += ", ";
    out.append(names[i]).append(" = excluded.").append(names[i]);
  }
  return out;
}

}  // namespace tamri::db
