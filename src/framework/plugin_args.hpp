// Reading optional plugin arguments that the framework's argument taker has no form for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/invocation.hpp"

namespace tamri::framework {

// The argument's value when the invocation carries a JSON object with that key (null included).
inline std::optional<Value> peek_arg(const Invocation& invocation, std::string_view key) {
  const auto* text = std::get_if<Arguments>(&invocation.payload);
  if (text == nullptr) return std::nullopt;
  auto args = text->parse();
  if (!args || !args->is_object()) return std::nullopt;
  auto it = args->find(key);
  if (it == args->end()) return std::nullopt;
  return std::move(*it);
}

// The arguments as one JSON object (empty when there are none or they are not an object), read once
// for commands that look at several of them.
inline Value peek_object(const Invocation& invocation) {
  const auto* text = std::get_if<Arguments>(&invocation.payload);
  if (text == nullptr) return Value::object();
  auto args = text->parse();
  if (!args || !args->is_object()) return Value::object();
  return std::move(*args);
}

inline std::optional<std::string> string_member(const Value& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

inline bool bool_member(const Value& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

inline std::optional<std::string> peek_string(const Invocation& invocation, std::string_view key) {
  auto v = peek_arg(invocation, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

inline bool peek_bool(const Invocation& invocation, std::string_view key) {
  auto v = peek_arg(invocation, key);
  return v && v->is_boolean() && v->get<bool>();
}

}  // namespace tamri::framework
