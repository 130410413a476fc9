// Compact JSON text: no whitespace, object members in ascending byte order of the key at every depth
// (records excepted: they write their fields in declared order), doubles in the shortest form that
// reads back, an integral double keeping one fractional digit, non-finite doubles as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamri::json {

using Value = nlohmann::json;

void write_string(std::string& out, std::string_view text);
void write_double(std::string& out, double value);
// Shortest round-trip decimal form of a finite double ("2.0", "0.001", "1e21", "1.5e-7").
std::string format_double(double value);
// The same written into `buf` (64 bytes are enough); returns its length.
std::size_t format_double_into(char* buf, double value);
// Writes any JSON value compactly; object members come out in ascending byte order of the key.
void write_value(std::string& out, const Value& value);
std::string to_text(const Value& value);
std::string quoted(std::string_view text);

// One JSON array holding the items in order, each written by `write_one(out, item)`.
template <class Items, class WriteOne>
std::string array_text(const Items& items, WriteOne&& write_one) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    write_one(out, item);
  }
  out.push_back(']');
  return out;
}

// Writes one JSON object field by field, in the order the calls come.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out);
  ObjectWriter& str(std::string_view key, std::string_view value);
  ObjectWriter& opt_str(std::string_view key, const std::optional<std::string>& value);
  ObjectWriter& i64(std::string_view key, std::int64_t value);
  ObjectWriter& u64(std::string_view key, std::uint64_t value);
  ObjectWriter& f64(std::string_view key, double value);
  ObjectWriter& opt_f64(std::string_view key, const std::optional<double>& value);
  ObjectWriter& boolean(std::string_view key, bool value);
  ObjectWriter& value(std::string_view key, const Value& value);
  ObjectWriter& null(std::string_view key);
  // A value already written as JSON text.
  ObjectWriter& raw(std::string_view key, std::string_view json_text);
  void close();

 private:
  void key(std::string_view name);
  std::string& out_;
  bool first_ = true;
};

}  // namespace tamri::json
