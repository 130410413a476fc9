/*
 * Produces compact JSON by appending to a string the caller owns. write_value walks a Value
 * recursively, sending strings to write_string and doubles to write_double, which gets its digits
 * from format_double_into. ObjectWriter builds one object from typed fields with the same
 * functions: its constructor writes the opening brace, the field calls go through key() for comma
 * and name, and close() must come last for the closing brace. It keeps a reference, so the string
 * has to outlive the writer.
 */
#include "json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tamri::json {

void write_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of characters that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative where char is signed and get
    // escaped as control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      default:
        // This continues the for loop, not the switch: the character stays in the pending run,
        // which is copied in one append at the next escape or after the loop.
        if (c >= 0x20) continue;
    }
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (esc != nullptr) {
      out.append(esc);
    } else {
      out.append("\\u00");
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xf]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string quoted(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

// std::to_chars gives the shortest round-trip digits; the layout around them (when to use an
// exponent, "1e21" without a plus sign, ".0" on integral values) is the workspace server's and
// front end's long-standing form, so it is laid out by hand.
std::size_t format_double_into(char* buf, double value) {
  // The scientific form keeps digits and exponent apart (1500 is 1.5e+03), so one parse serves
  // large and small values alike.
  char sci[64];
  const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const char* p = sci;
  const char* end = res.ptr;
  char* out = buf;
  if (p != end && *p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[32];
  int n = 0;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exp10 = 0;
  if (p != end) {
    ++p;  // 'e'
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    for (; p != end; ++p) exp10 = exp10 * 10 + (*p - '0');
    if (negative) exp10 = -exp10;
  }
  // 1500 has digits 15 and exponent 3, so k is 2 and kk is 4; 0.001 has digit 1 and exponent -3,
  // so k is -3 and kk is -2.
  const int k = exp10 - (n - 1);  // value = digits * 10^k
  const int kk = n + k;           // position of the decimal point relative to the digits
  auto put = [&](const char* from, int count) {
    for (int i = 0; i < count; ++i) *out++ = from[i];
  };
  // Integral values below 1e16: 1500 is 15, two zeros and ".0". Zero comes as the digit 0 with k 0
  // and gives "0.0".
  if (k >= 0 && kk <= 16) {
    put(digits, n);
    for (int i = 0; i < k; ++i) *out++ = '0';
    put(".0", 2);
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 12.5 has digits 125 and kk 2.
    put(digits, kk);
    *out++ = '.';
    put(digits + kk, n - kk);
  } else if (kk > -5 && kk <= 0) {
    // Reaches down to 0.00001, where kk is -4 and four zeros follow the point; 0.000001 has kk -5
    // and takes the exponent form.
    put("0.", 2);
    for (int i = 0; i < -kk; ++i) *out++ = '0';
    put(digits, n);
  } else {
    *out++ = digits[0];
    // A lone digit gets no point, as in 1e21, while digits 15 with kk -6 become 1.5e-7.
    if (n > 1) {
      *out++ = '.';
      put(digits + 1, n - 1);
    }
    *out++ = 'e';
    const auto e = std::to_chars(out, out + 8, kk - 1);
    out = e.ptr;
  }
  // No terminating NUL is written, so callers must use the returned length.
  return static_cast<std::size_t>(out - buf);
}

std::string format_double(double value) {
  char buf[64];
  return std::string(buf, format_double_into(buf, value));
}

void write_double(std::string& out, double value) {
  // JSON has no infinity or NaN, and the digit layout needs a finite value, so this test comes
  // first.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  out.append(buf, format_double_into(buf, value));
}

void write_value(std::string& out, const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: out += "null"; return;
    case Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Value::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Value::value_t::number_float: write_double(out, value.get<double>()); return;
    case Value::value_t::string: write_string(out, value.get_ref<const std::string&>()); return;
    case Value::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case Value::value_t::object: {
      // The object map is ordered by key bytes, so iteration order is the output order.
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, k);
        out.push_back(':');
        write_value(out, v);
      }
      out.push_back('}');
      return;
    }
    case Value::value_t::binary: out += "null"; return;
  }
}

std::string to_text(const Value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

ObjectWriter::ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }

void ObjectWriter::key(std::string_view name) {
  // The comma goes before a field, not after it, so close() has no trailing comma to take back.
  if (!first_) out_.push_back(',');
  first_ = false;
  write_string(out_, name);
  out_.push_back(':');
}

ObjectWriter& ObjectWriter::str(std::string_view k, std::string_view v) {
  key(k);
  write_string(out_, v);
  return *this;
}

ObjectWriter& ObjectWriter::opt_str(std::string_view k, const std::optional<std::string>& v) {
  key(k);
  if (v) {
    write_string(out_, *v);
  } else {
    out_ += "null";
  }
  return *this;
}

ObjectWriter& ObjectWriter::i64(std::string_view k, std::int64_t v) {
  key(k);
  out_ += std::to_string(v);
  return *this;
}

ObjectWriter& ObjectWriter::u64(std::string_view k, std::uint64_t v) {
  key(k);
  out_ += std::to_string(v);
  return *this;
}

ObjectWriter& ObjectWriter::f64(std::string_view k, double v) {
  key(k);
  write_double(out_, v);
  return *this;
}

ObjectWriter& ObjectWriter::opt_f64(std::string_view k, const std::optional<double>& v) {
  key(k);
  if (v) {
    write_double(out_, *v);
  } else {
    out_ += "null";
  }
  return *this;
}

ObjectWriter& ObjectWriter::boolean(std::string_view k, bool v) {
  key(k);
  out_ += v ? "true" : "false";
  return *this;
}

ObjectWriter& ObjectWriter::value(std::string_view k, const Value& v) {
  key(k);
  write_value(out_, v);
  return *this;
}

ObjectWriter& ObjectWriter::null(std::string_view k) {
  key(k);
  out_ += "null";
  return *this;
}

ObjectWriter& ObjectWriter::raw(std::string_view k, std::string_view json_text) {
  key(k);
  // Appended without escaping or checking, so the text must be one complete JSON value or the
  // whole object becomes invalid.
  out_ += json_text;
  return *this;
}

void ObjectWriter::close() { out_.push_back('}'); }

}  // namespace tamri::json
