// Reading command arguments and records from JSON values, with the JSON reader's failure texts:
//   "missing field `{}`", "invalid type: {}, expected {}", "invalid value: {}, expected {}",
//   "invalid length {}, expected {}".
// A record comes as an object (keys matched exactly, visited in ascending byte order, unknown keys
// ignored, absent keys defaulted, required ids checked afterwards in declared order) or as an array
// holding its fields in declared order (trailing optional fields may be left off).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.hpp"

namespace tamri::json {

template <class T>
using Read = std::expected<T, std::string>;

// How the JSON reader names a value it did not expect: null, boolean `true`, integer `5`,
// floating point `5.0`, string "text", sequence, map.
std::string describe(const Value& value);
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
std::string missing_field(std::string_view field);
std::string invalid_length(std::size_t length, std::string_view expected);

Read<std::string> read_string(const Value& v);
Read<std::optional<std::string>> read_opt_string(const Value& v);  // null gives none
Read<double> read_f64(const Value& v);                             // any JSON number
Read<std::optional<double>> read_opt_f64(const Value& v);          // null gives none
Read<std::int64_t> read_i64(const Value& v);                       // integers in the signed 64-bit range
Read<bool> read_bool(const Value& v);

struct FastValue;  // json/fast.hpp

// One field of a record: its key, whether it must be present, and how to store a value into it. The
// reader returns an error message, or nothing on success; the fast reader (json/fast.hpp) reads the
// same value in place or gives up (false), and none means the field is always left to the reader.
template <class R>
struct Field {
  std::string_view name;
  bool required;
  std::optional<std::string> (*read)(R& record, const Value& value);
  bool (*fast)(R& record, FastValue& value) = nullptr;
};

// Reads a record. `record` holds the defaults of absent fields on entry.
template <class R, std::size_t N>
Read<R> read_record(const Value& v, std::string_view struct_name, const std::array<Field<R>, N>& fields,
                    R record = R{}) {
  const std::string expecting = "struct " + std::string(struct_name);
  if (v.is_object()) {
    std::array<bool, N> seen{};
    for (const auto& [key, item] : v.items()) {
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].name == key) {
          if (auto err = fields[i].read(record, item)) return std::unexpected(std::move(*err));
          seen[i] = true;
          break;
        }
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].required && !seen[i]) return std::unexpected(missing_field(fields[i].name));
    }
    return record;
  }
  if (v.is_array()) {
    const std::size_t len = v.size();
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= len) {
        if (fields[i].required) {
          return std::unexpected(invalid_length(len, expecting + " with " + std::to_string(N) + " elements"));
        }
        continue;
      }
      if (auto err = fields[i].read(record, v[i])) return std::unexpected(std::move(*err));
    }
    if (len > N) return std::unexpected(invalid_length(len, "fewer elements in array"));
    return record;
  }
  return std::unexpected(invalid_type(v, expecting));
}

// Reads a JSON array element by element; the first failing element fails the list.
template <class T, class ReadOne>
Read<std::vector<T>> read_list(const Value& v, ReadOne&& read_one) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto one = read_one(item);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

// Field readers for the common kinds; `Member` is a pointer to the record's member.
template <class R, std::string R::*Member>
std::optional<std::string> string_field(R& r, const Value& v) {
  auto s = read_string(v);
  if (!s) return s.error();
  r.*Member = std::move(*s);
  return std::nullopt;
}

template <class R, std::optional<std::string> R::*Member>
std::optional<std::string> opt_string_field(R& r, const Value& v) {
  auto s = read_opt_string(v);
  if (!s) return s.error();
  r.*Member = std::move(*s);
  return std::nullopt;
}

template <class R, double R::*Member>
std::optional<std::string> f64_field(R& r, const Value& v) {
  auto d = read_f64(v);
  if (!d) return d.error();
  r.*Member = *d;
  return std::nullopt;
}

template <class R, std::int64_t R::*Member>
std::optional<std::string> i64_field(R& r, const Value& v) {
  auto n = read_i64(v);
  if (!n) return n.error();
  r.*Member = *n;
  return std::nullopt;
}

template <class R, bool R::*Member>
std::optional<std::string> bool_field(R& r, const Value& v) {
  auto b = read_bool(v);
  if (!b) return b.error();
  r.*Member = *b;
  return std::nullopt;
}

// Any JSON value; null reads as absent.
template <class R, std::optional<Value> R::*Member>
std::optional<std::string> opt_value_field(R& r, const Value& v) {
  if (v.is_null()) {
    r.*Member = std::nullopt;
  } else {
    r.*Member = v;
  }
  return std::nullopt;
}

// Any JSON value, null included.
template <class R, Value R::*Member>
std::optional<std::string> value_field(R& r, const Value& v) {
  r.*Member = v;
  return std::nullopt;
}

// Patch fields: null leaves the field absent, any other value must have the field's kind.
template <class R, std::optional<std::string> R::*Member>
std::optional<std::string> patch_string_field(R& r, const Value& v) {
  if (v.is_null()) {
    r.*Member = std::nullopt;
    return std::nullopt;
  }
  auto s = read_string(v);
  if (!s) return s.error();
  r.*Member = std::move(*s);
  return std::nullopt;
}

template <class R, std::optional<double> R::*Member>
std::optional<std::string> patch_f64_field(R& r, const Value& v) {
  auto d = read_opt_f64(v);
  if (!d) return d.error();
  r.*Member = *d;
  return std::nullopt;
}

template <class R, std::optional<bool> R::*Member>
std::optional<std::string> patch_bool_field(R& r, const Value& v) {
  if (v.is_null()) {
    r.*Member = std::nullopt;
    return std::nullopt;
  }
  auto b = read_bool(v);
  if (!b) return b.error();
  r.*Member = *b;
  return std::nullopt;
}

// Parses JSON text strictly: exactly one value, whitespace around it allowed, nesting at most
// `max_depth` levels deep. Returns nothing when the text does not parse.
std::optional<Value> parse(std::string_view text, int max_depth = 128);

// Stored JSON text read back: text that does not parse (an empty text included) gives {}.
Value parse_json_or_empty_object(std::string_view text);

}  // namespace tamri::json
