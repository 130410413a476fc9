// Reading JSON text in place at parser speed, with simdjson's on-demand parser. Every reader here
// either takes a value exactly as the checked reader (json/reader.hpp, over a parsed json::Value) would
// take it, or gives up and answers false; it never words a failure. A caller that gets false takes the
// checked path, which decides every failure and its message. So the fast readers give up on anything
// they are not sure of: a wrong type, a duplicate key, integers beyond 64 bits, text that does not parse.
//
// Reading a value also checks it: a reader that answers true has seen every byte of its value and found
// it to be JSON that the checked parser accepts, nested within the text's depth limit.
#pragma once

#include <simdjson.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/member_of.hpp"
#include "json/compact.hpp"
#include "json/reader.hpp"

namespace tamri::json {

namespace ondemand = simdjson::ondemand;

// Readable bytes that must follow any text given to the parser (it reads ahead in blocks).
inline constexpr std::size_t TEXT_PADDING = simdjson::SIMDJSON_PADDING;

// One value inside a text being read: the parser's value, the number of containers around it, and the
// deepest nesting the whole text may have.
struct FastValue {
  ondemand::value value;
  int depth = 0;
  int max_depth = 128;

  FastValue child(ondemand::value v) const { return FastValue{v, depth + 1, max_depth}; }
  // Room for the value's own nesting.
  int depth_left() const { return max_depth - depth; }
};

// Reads `text` (followed by TEXT_PADDING readable bytes) with this thread's parser, which keeps its
// buffers for the thread's next text: `body(FastValue&)` gets the root value, which must be an object or
// an array, and nothing but whitespace may follow it. False when the text does not parse or body gives up.
bool read_in_place(std::string_view text, int max_depth, bool (*body)(FastValue&, void*), void* context);

template <class Body>
bool read_in_place(std::string_view text, int max_depth, Body&& body) {
  return read_in_place(
      text, max_depth,
      [](FastValue& root, void* context) { return (*static_cast<std::remove_reference_t<Body>*>(context))(root); },
      &body);
}

// ---- values ----

bool fast_string(FastValue& v, std::string& out);
// A string without escapes, as it lies in the text (valid while the text is): no copy is made. False,
// leaving the value unread, for any other value, a string with escapes included.
bool fast_string_in_place(FastValue& v, std::string_view& out);
bool fast_i64(FastValue& v, std::int64_t& out);
// Any number, converted as the checked reader converts it (an integer is read as an integer first).
bool fast_f64(FastValue& v, double& out);
bool fast_bool(FastValue& v, bool& out);
// True (and the value read) when it is null; false leaves any other value unread.
bool fast_null(FastValue& v);
// The exact text of the value (its end found by the parser's structure, not checked yet).
bool fast_span(FastValue& v, std::string_view& out);
// Any value, parsed from its text by the checked parser.
bool fast_value(FastValue& v, Value& out);
// Any value in its stored form: its own text when already compact, else written.
bool fast_compact(FastValue& v, CompactText& out);
// Any value, its text kept as it came (CompactText::unchecked): checked and put in stored form only
// where it is stored.
bool fast_unchecked(FastValue& v, CompactText& out);
// Reads and checks the value without keeping it.
bool fast_check(FastValue& v);

// Reads an object member by member: `member(key, FastValue&)` for each, in text order.
template <class Member>
bool fast_members(FastValue& v, Member&& member) {
  if (v.depth + 1 > v.max_depth) return false;
  ondemand::object object;
  if (v.value.get_object().get(object)) return false;
  for (auto item : object) {
    ondemand::field field;
    if (std::move(item).get(field)) return false;
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    FastValue child = v.child(field.value());
    if (!member(key, child)) return false;
  }
  return true;
}

// Reads an array element by element.
template <class Element>
bool fast_elements(FastValue& v, ondemand::array& array, Element&& element) {
  for (auto item : array) {
    ondemand::value value;
    if (std::move(item).get(value)) return false;
    FastValue child = v.child(value);
    if (!element(child)) return false;
  }
  return true;
}

template <class Element>
bool fast_elements(FastValue& v, Element&& element) {
  ondemand::array array;
  if (v.depth + 1 > v.max_depth || v.value.get_array().get(array)) return false;
  return fast_elements(v, array, element);
}

// ---- records (the object form; the array form is left to the checked reader) ----

template <class R, std::size_t N>
bool fast_record(FastValue& v, const std::array<Field<R>, N>& fields, R& record) {
  std::array<bool, N> seen{};
  std::size_t next = 0;  // members mostly come in declared order: that field is tried first
  const bool read = fast_members(v, [&](std::string_view key, FastValue& child) {
    for (std::size_t k = 0; k < N; ++k) {
      const std::size_t i = (next + k) % N;
      if (fields[i].name != key) continue;
      next = i + 1;
      // A repeated key: the checked reader's last-one-wins is left to it.
      if (seen[i] || fields[i].fast == nullptr) return false;
      seen[i] = true;
      return fields[i].fast(record, child);
    }
    return fast_check(child);
  });
  if (!read) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen[i]) return false;
  }
  return true;
}

template <class T, class ReadOne>
bool fast_list(FastValue& v, std::vector<T>& out, ReadOne&& read_one) {
  out.clear();
  // Counted first (the parser skips over the elements' structure), so the list is allocated once.
  ondemand::array array;
  std::size_t count = 0;
  if (v.depth + 1 > v.max_depth || v.value.get_array().get(array) || array.count_elements().get(count)) return false;
  out.reserve(count);
  return fast_elements(v, array, [&](FastValue& item) {
    out.emplace_back();
    return read_one(item, out.back());
  });
}

// ---- fields whose kind follows from the member's type ----

namespace detail {

using tamri::member_of;

// The checked and the fast reader of one kind of member.
template <class T>
struct FieldKind;

template <>
struct FieldKind<std::string> {
  static std::optional<std::string> read(std::string& out, const Value& v) {
    auto s = read_string(v);
    if (!s) return s.error();
    out = std::move(*s);
    return std::nullopt;
  }
  static bool fast(std::string& out, FastValue& v) { return fast_string(v, out); }
};

// Null leaves it absent.
template <>
struct FieldKind<std::optional<std::string>> {
  static std::optional<std::string> read(std::optional<std::string>& out, const Value& v) {
    auto s = read_opt_string(v);
    if (!s) return s.error();
    out = std::move(*s);
    return std::nullopt;
  }
  static bool fast(std::optional<std::string>& out, FastValue& v) {
    if (fast_null(v)) {
      out.reset();
      return true;
    }
    return fast_string(v, out.emplace());
  }
};

template <>
struct FieldKind<double> {
  static std::optional<std::string> read(double& out, const Value& v) {
    auto d = read_f64(v);
    if (!d) return d.error();
    out = *d;
    return std::nullopt;
  }
  static bool fast(double& out, FastValue& v) { return fast_f64(v, out); }
};

template <>
struct FieldKind<std::optional<double>> {
  static std::optional<std::string> read(std::optional<double>& out, const Value& v) {
    auto d = read_opt_f64(v);
    if (!d) return d.error();
    out = *d;
    return std::nullopt;
  }
  static bool fast(std::optional<double>& out, FastValue& v) {
    if (fast_null(v)) {
      out.reset();
      return true;
    }
    return fast_f64(v, out.emplace());
  }
};

template <>
struct FieldKind<std::int64_t> {
  static std::optional<std::string> read(std::int64_t& out, const Value& v) {
    auto n = read_i64(v);
    if (!n) return n.error();
    out = *n;
    return std::nullopt;
  }
  static bool fast(std::int64_t& out, FastValue& v) { return fast_i64(v, out); }
};

template <>
struct FieldKind<bool> {
  static std::optional<std::string> read(bool& out, const Value& v) {
    auto b = read_bool(v);
    if (!b) return b.error();
    out = *b;
    return std::nullopt;
  }
  static bool fast(bool& out, FastValue& v) { return fast_bool(v, out); }
};

template <>
struct FieldKind<std::optional<bool>> {
  static std::optional<std::string> read(std::optional<bool>& out, const Value& v) {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    auto b = read_bool(v);
    if (!b) return b.error();
    out = *b;
    return std::nullopt;
  }
  static bool fast(std::optional<bool>& out, FastValue& v) {
    if (fast_null(v)) {
      out.reset();
      return true;
    }
    return fast_bool(v, out.emplace());
  }
};

// Any value, null included.
template <>
struct FieldKind<Value> {
  static std::optional<std::string> read(Value& out, const Value& v) {
    out = v;
    return std::nullopt;
  }
  static bool fast(Value& out, FastValue& v) { return fast_value(v, out); }
};

// Any value; null leaves it absent.
template <>
struct FieldKind<std::optional<Value>> {
  static std::optional<std::string> read(std::optional<Value>& out, const Value& v) {
    if (v.is_null()) {
      out.reset();
    } else {
      out = v;
    }
    return std::nullopt;
  }
  static bool fast(std::optional<Value>& out, FastValue& v) {
    if (fast_null(v)) {
      out.reset();
      return true;
    }
    return fast_value(v, out.emplace());
  }
};

// Any value, null included, in its stored form.
template <>
struct FieldKind<CompactText> {
  static std::optional<std::string> read(CompactText& out, const Value& v) {
    out = CompactText::written(to_text(v));
    return std::nullopt;
  }
  static bool fast(CompactText& out, FastValue& v) { return fast_compact(v, out); }
};

// Any value but null (which leaves it absent), in its stored form.
template <>
struct FieldKind<std::optional<CompactText>> {
  static std::optional<std::string> read(std::optional<CompactText>& out, const Value& v) {
    if (v.is_null()) {
      out.reset();
    } else {
      out = CompactText::written(to_text(v));
    }
    return std::nullopt;
  }
  static bool fast(std::optional<CompactText>& out, FastValue& v) {
    if (fast_null(v)) {
      out.reset();
      return true;
    }
    return fast_compact(v, out.emplace());
  }
};

// A value kept unchecked by the fast reader (the checked reader has parsed it already and writes it).
template <class T>
struct UncheckedKind;

template <>
struct UncheckedKind<CompactText> {
  static std::optional<std::string> read(CompactText& out, const Value& v) {
    return FieldKind<CompactText>::read(out, v);
  }
  static bool fast(CompactText& out, FastValue& v) { return fast_unchecked(v, out); }
};

template <>
struct UncheckedKind<std::optional<CompactText>> {
  static std::optional<std::string> read(std::optional<CompactText>& out, const Value& v) {
    return FieldKind<std::optional<CompactText>>::read(out, v);
  }
  static bool fast(std::optional<CompactText>& out, FastValue& v) {
    if (fast_null(v)) {
      out.reset();
      return true;
    }
    return fast_unchecked(v, out.emplace());
  }
};

template <auto Member>
std::optional<std::string> read_unchecked_member(typename member_of<decltype(Member)>::record& r, const Value& v) {
  return UncheckedKind<typename member_of<decltype(Member)>::type>::read(r.*Member, v);
}

template <auto Member>
bool fast_unchecked_member(typename member_of<decltype(Member)>::record& r, FastValue& v) {
  return UncheckedKind<typename member_of<decltype(Member)>::type>::fast(r.*Member, v);
}

template <auto Member>
std::optional<std::string> read_member(typename member_of<decltype(Member)>::record& r, const Value& v) {
  return FieldKind<typename member_of<decltype(Member)>::type>::read(r.*Member, v);
}

template <auto Member>
bool fast_member(typename member_of<decltype(Member)>::record& r, FastValue& v) {
  return FieldKind<typename member_of<decltype(Member)>::type>::fast(r.*Member, v);
}

}  // namespace detail

// A CompactText or std::optional<CompactText> field (null leaves the optional one absent) that the fast
// reader keeps unchecked (CompactText::unchecked): for the bulky values of long lists, which are then
// checked and written one at a time where each is stored. Whoever stores such a record uses
// CompactText::stored and, when anything fails, checks that every value of the call is JSON before
// answering, since a value that is not would have refused the whole call.
template <auto Member>
constexpr Field<typename detail::member_of<decltype(Member)>::record> unchecked_field(std::string_view name) {
  return {name, false, detail::read_unchecked_member<Member>, detail::fast_unchecked_member<Member>};
}

// A record field read by both paths, its kind given by the member's type: std::string, double,
// std::int64_t, bool (a value of that kind); std::optional of std::string, double, bool or Value (null
// leaves it absent); Value (any value, null included); CompactText (any value, kept in stored form) and
// std::optional<CompactText> (null leaves it absent).
template <auto Member>
constexpr Field<typename detail::member_of<decltype(Member)>::record> field(std::string_view name,
                                                                            bool required = false) {
  return {name, required, detail::read_member<Member>, detail::fast_member<Member>};
}

}  // namespace tamri::json
