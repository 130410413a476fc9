#include "json/fast.hpp"

namespace tamri::json {

bool read_in_place(std::string_view text, int max_depth, bool (*body)(FastValue&, void*), void* context) {
  // The parser's buffers grow to the largest text seen and are kept: allocating (and first touching)
  // them anew for every text would cost more than reading it.
  thread_local ondemand::parser thread_parser;
  thread_local bool in_use = false;
  std::optional<ondemand::parser> nested;  // a reader inside a reader takes a parser of its own
  ondemand::parser* parser = &thread_parser;
  if (in_use) {
    parser = &nested.emplace();
  } else {
    in_use = true;
  }
  struct Release {
    bool owner;
    ~Release() {
      if (owner) in_use = false;
    }
  } release{parser == &thread_parser};

  ondemand::document document;
  if (parser->iterate(simdjson::padded_string_view(text.data(), text.size(), text.size() + TEXT_PADDING))
          .get(document)) {
    return false;
  }
  ondemand::value root;
  if (document.get_value().get(root)) return false;
  FastValue value{root, 0, max_depth};
  if (!body(value, context)) return false;
  // The whole text was one value: the parser stands at its end.
  return document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

bool fast_string(FastValue& v, std::string& out) {
  std::string_view s;
  if (v.value.get_string().get(s)) return false;
  out.assign(s);
  return true;
}

bool fast_i64(FastValue& v, std::int64_t& out) { return !v.value.get_int64().get(out); }

bool fast_f64(FastValue& v, double& out) {
  ondemand::number number;
  if (v.value.get_number().get(number)) return false;
  switch (number.get_number_type()) {
    case ondemand::number_type::signed_integer:
      out = static_cast<double>(number.get_int64());
      return true;
    case ondemand::number_type::unsigned_integer:
      out = static_cast<double>(number.get_uint64());
      return true;
    case ondemand::number_type::floating_point_number:
      out = number.get_double();
      return true;
  }
  return false;
}

bool fast_bool(FastValue& v, bool& out) { return !v.value.get_bool().get(out); }

bool fast_null(FastValue& v) {
  bool is_null = false;
  if (v.value.is_null().get(is_null)) return false;
  return is_null;
}

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool fast_span(FastValue& v, std::string_view& out) {
  ondemand::json_type type;
  if (v.value.type().get(type)) return false;
  std::string_view raw;
  if (type == ondemand::json_type::object) {
    ondemand::object object;
    if (v.value.get_object().get(object) || object.raw_json().get(raw)) return false;
  } else if (type == ondemand::json_type::array) {
    ondemand::array array;
    if (v.value.get_array().get(array) || array.raw_json().get(raw)) return false;
  } else {
    raw = v.value.raw_json_token();
  }
  // The parser's spans run up to the next token; the whitespace before it is not the value's.
  while (!raw.empty() && is_json_space(raw.back())) raw.remove_suffix(1);
  out = raw;
  return !raw.empty();
}

bool fast_value(FastValue& v, Value& out) {
  std::string_view text;
  if (!fast_span(v, text)) return false;
  auto parsed = parse(text, v.depth_left());
  if (!parsed) return false;
  out = std::move(*parsed);
  return true;
}

bool fast_compact(FastValue& v, CompactText& out) {
  std::string_view text;
  if (!fast_span(v, text)) return false;
  if (is_compact_canonical(text, v.depth_left())) {
    out = CompactText::viewing(text);
    return true;
  }
  auto parsed = parse(text, v.depth_left());
  if (!parsed) return false;
  out = CompactText::written(to_text(*parsed));
  return true;
}

bool fast_check(FastValue& v) {
  ondemand::json_type type;
  if (v.value.type().get(type)) return false;
  switch (type) {
    case ondemand::json_type::object:
      return fast_members(v, [](std::string_view, FastValue& child) { return fast_check(child); });
    case ondemand::json_type::array:
      return fast_elements(v, [](FastValue& child) { return fast_check(child); });
    case ondemand::json_type::string: {
      std::string_view s;
      return !v.value.get_string().get(s);
    }
    case ondemand::json_type::number: {
      ondemand::number n;
      return !v.value.get_number().get(n);
    }
    case ondemand::json_type::boolean: {
      bool b;
      return !v.value.get_bool().get(b);
    }
    case ondemand::json_type::null:
      return fast_null(v);
  }
  return false;
}

}  // namespace tamri::json
