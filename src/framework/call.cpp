#include "framework/call.hpp"

namespace tamri::framework {

Call::Call(Invocation invocation, AppHandle app) : invocation_(std::move(invocation)), app_(std::move(app)) {}

void Call::reject_args(std::string_view key, std::string_view reason) {
  reject("invalid args `" + std::string(key) + "` for command `" + command() + "`: " + std::string(reason));
}

void Call::reject_state(std::string_view key) {
  reject("state not managed for field `" + std::string(key) + "` on command `" + command() +
         "`. You must call `.manage()` before using this command");
}

const Value* Call::required(std::string_view key) {
  if (std::holds_alternative<Bytes>(invocation_.payload)) {
    reject_args(key, "command " + command() + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
    return nullptr;
  }
  const auto& args = std::get<Value>(invocation_.payload);
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  reject_args(key, "command " + command() + " missing required key " + std::string(key));
  return nullptr;
}

bool Call::optional(std::string_view key, const Value*& out) {
  out = nullptr;
  if (std::holds_alternative<Bytes>(invocation_.payload)) {
    reject_args(key, "command " + command() + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
    return false;
  }
  const auto& args = std::get<Value>(invocation_.payload);
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && !it->is_null()) out = &*it;
  }
  return true;
}

std::optional<std::string> Call::string(std::string_view key) { return take<std::string>(key, json::read_string); }

std::optional<std::optional<std::string>> Call::opt_string(std::string_view key) {
  const Value* v = nullptr;
  if (!optional(key, v)) return std::nullopt;
  if (v == nullptr) return std::optional<std::string>();
  auto s = json::read_string(*v);
  if (!s) {
    reject_args(key, s.error());
    return std::nullopt;
  }
  return std::optional<std::string>(std::move(*s));
}

std::optional<std::int64_t> Call::i64(std::string_view key) { return take<std::int64_t>(key, json::read_i64); }

std::optional<std::optional<double>> Call::opt_f64(std::string_view key) {
  const Value* v = nullptr;
  if (!optional(key, v)) return std::nullopt;
  if (v == nullptr) return std::optional<double>();
  auto d = json::read_f64(*v);
  if (!d) {
    reject_args(key, d.error());
    return std::nullopt;
  }
  return std::optional<double>(*d);
}

std::optional<bool> Call::boolean(std::string_view key) { return take<bool>(key, json::read_bool); }

std::optional<Value> Call::value(std::string_view key) {
  return take<Value>(key, [](const Value& v) -> json::Read<Value> { return v; });
}

}  // namespace tamri::framework
