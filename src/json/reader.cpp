/*
 * Tells the kind of a parsed JSON value by its type tag, converts it to a C++ value, or returns a
 * message built from the value found. The typed readers share that path: on a mismatch they call
 * invalid_type or invalid_value, which put the text from describe in front of what was expected.
 * Text enters through parse, which scans the nesting before it runs the parser. The functions
 * share no state, so they may be called in any order.
 */
#include "json/reader.hpp"

#include <cstdio>
#include <limits>

namespace tamri::json {
namespace {

// Decodes one UTF-8 code point starting at text[i]; advances i. Text from the JSON parser is valid UTF-8.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  // The lead byte gives the number of continuation bytes, each adding six bits: 0xC3 0xA9 has one,
  // so (0x03 << 6) | 0x29 gives U+00E9.
  int extra = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
  char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
  ++i;
  // The size test keeps a sequence cut off at the end of the text from being read past it.
  for (; extra > 0 && i < text.size(); --extra, ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
  }
  return cp;
}

// A string the way the reader quotes it in messages: in double quotes, with quotes, backslashes and
// control characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // Remembered so that a character needing no escape is copied as its original bytes, not
    // encoded again.
    const std::size_t start = i;
    const char32_t cp = next_code_point(text, i);
    switch (cp) {
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += "\"";
  return out;
}

}  // namespace

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: return "null";
    case Value::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Value::value_t::number_float: return "floating point `" + format_double(v.get<double>()) + "`";
    case Value::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    case Value::value_t::binary: return "byte array";
  }
  return "null";
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

Read<std::string> read_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Read<std::optional<std::string>> read_opt_string(const Value& v) {
  // Null is a success holding an empty optional, distinct from the error state.
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return std::optional<std::string>(v.get<std::string>());
}

Read<double> read_f64(const Value& v) {
  switch (v.type()) {
    case Value::value_t::number_float: return v.get<double>();
    // Integers beyond 2^53 may round here: 9007199254740993 becomes 9007199254740992.
    case Value::value_t::number_integer: return static_cast<double>(v.get<std::int64_t>());
    case Value::value_t::number_unsigned: return static_cast<double>(v.get<std::uint64_t>());
    default: return std::unexpected(invalid_type(v, "f64"));
  }
}

Read<std::optional<double>> read_opt_f64(const Value& v) {
  if (v.is_null()) return std::optional<double>();
  auto d = read_f64(v);
  if (!d) return std::unexpected(std::move(d.error()));
  return std::optional<double>(*d);
}

Read<std::int64_t> read_i64(const Value& v) {
  switch (v.type()) {
    case Value::value_t::number_integer: return v.get<std::int64_t>();
    // The parser tags non-negative integers as unsigned, so 5 arrives here and -5 above.
    // 9223372036854775808 is one past the signed maximum and is an invalid value, while 5.0 is a
    // float and so an invalid type.
    case Value::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(invalid_value(v, "i64"));
      }
      return static_cast<std::int64_t>(u);
    }
    default: return std::unexpected(invalid_type(v, "i64"));
  }
}

Read<bool> read_bool(const Value& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

namespace {

// Nesting depth of JSON text, counted outside strings; the parser itself would accept any depth.
bool nesting_within(std::string_view text, int limit) {
  // With limit 1, "[[1]]" fails at its second bracket. Brackets are not matched by kind or
  // balance; the parser rejects such text afterwards.
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<Value> parse(std::string_view text, int max_depth) {
  if (!nesting_within(text, max_depth)) return std::nullopt;
  Value v = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                         /*ignore_comments=*/false);
  // With exceptions off, a syntax error comes back as a discarded value; the text "null" is a
  // valid result holding null.
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Text nested deeper than parse's default limit gives {} too. Other valid text is returned as it
// is, so "5" yields a number and the result need not be an object.
Value parse_json_or_empty_object(std::string_view text) {
  auto v = parse(text);
  if (!v) return Value::object();
  return std::move(*v);
}

}  // namespace tamri::json
