#include "json/fast.hpp"

#include <cstring>

#include <charconv>
#include <system_error>

namespace tamri::json {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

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

bool fast_string_in_place(FastValue& v, std::string_view& out) {
  ondemand::json_type type;
  if (v.value.type().get(type) || type != ondemand::json_type::string) return false;
  // The token runs from the opening quotation mark to the closing one and the spaces after it. The
  // parser has checked the whole text's UTF-8 and refused control characters inside strings already,
  // so a string without a backslash is its own value.
  std::string_view token = v.value.raw_json_token();
  while (!token.empty() && is_json_space(token.back())) token.remove_suffix(1);
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
  const std::string_view inner = token.substr(1, token.size() - 2);
  if (std::memchr(inner.data(), '\\', inner.size()) != nullptr) return false;
  ondemand::raw_json_string raw;
  if (v.value.get_raw_json_string().get(raw)) return false;
  out = inner;
  return true;
}

bool fast_i64(FastValue& v, std::int64_t& out) { return !v.value.get_int64().get(out); }

bool fast_f64(FastValue& v, double& out) {
  ondemand::number_type type;
  if (v.value.get_number_type().get(type)) return false;
  switch (type) {
    case ondemand::number_type::signed_integer: {
      std::int64_t n = 0;
      if (v.value.get_int64().get(n)) return false;
      out = static_cast<double>(n);
      return true;
    }
    case ondemand::number_type::unsigned_integer: {
      std::uint64_t n = 0;
      if (v.value.get_uint64().get(n)) return false;
      out = static_cast<double>(n);
      return true;
    }
    case ondemand::number_type::floating_point_number: {
      // The parser checks the number's syntax; its value is converted from the token here, correctly
      // rounded as the checked parser converts it (the parser's own reading of numbers with many digits
      // is not always right: it reads some as 0).
      std::string_view token = v.value.raw_json_token();
      double checked = 0;
      if (v.value.get_double().get(checked)) return false;
      while (!token.empty() && is_json_space(token.back())) token.remove_suffix(1);
      const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out);
      return ec == std::errc() && end == token.data() + token.size();
    }
  }
  return false;
}

bool fast_bool(FastValue& v, bool& out) { return !v.value.get_bool().get(out); }

bool fast_null(FastValue& v) {
  bool is_null = false;
  if (v.value.is_null().get(is_null)) return false;
  return is_null;
}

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
    // A scalar's token runs up to the next structural character and may carry bytes glued to the value.
    // The checked parser reads a NUL byte as the end of its input: a span holding one would parse as
    // the value before it, where the whole text does not parse at all.
    if (raw.find('\0') != std::string_view::npos) return false;
    // Read through, so the parser stands after it: a value left unread is skipped later without its
    // structure being checked, which would let what follows it pass unseen.
    if (!fast_check(v)) return false;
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
  std::string written;
  const auto stored = stored_form(text, v.depth_left(), written);
  if (!stored) return false;
  out = stored->data() == text.data() ? CompactText::viewing(text) : CompactText::written(std::move(written));
  return true;
}

bool fast_unchecked(FastValue& v, CompactText& out) {
  std::string_view text;
  if (!fast_span(v, text)) return false;
  out = CompactText::unchecked(text, v.depth_left());
  return true;
}

bool fast_check(FastValue& v) {
  ondemand::json_type type;
  if (v.value.type().get(type)) return false;
  switch (type) {
    case ondemand::json_type::object:
      return fast_members(v, [](std::string_view, FastValue& child) { return fast_check(child); });
    case ondemand::json_type::array: return fast_elements(v, [](FastValue& child) { return fast_check(child); });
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
    case ondemand::json_type::null: return fast_null(v);
  }
  return false;
}

}  // namespace tamri::json
