// One command call in progress: takes the command's parameters from the invocation, in the command's
// order, and answers it. The first parameter that cannot be taken rejects the invocation with the
// framework's message and the taker returns nothing; the handler then stops. Messages:
//   "state not managed for field `{key}` on command `{cmd}`. You must call `.manage()` before using this command"
//   "invalid args `{key}` for command `{cmd}`: {reason}", the reason being the JSON reader's text,
//   "command {cmd} missing required key {key}" or
//   "command {cmd} expected a value for key {key} but the IPC call used a bytes payload".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/app.hpp"
#include "framework/invocation.hpp"
#include "json/reader.hpp"

namespace tamri::framework {

class Call {
 public:
  Call(Invocation invocation, AppHandle app);

  const std::string& command() const { return invocation_.command; }
  const AppHandle& app() const { return app_; }
  const Responder& responder() const { return invocation_.responder; }
  // Hands the arguments over (the call keeps none), e.g. to free a large value away from the main thread.
  Payload release_payload() { return std::exchange(invocation_.payload, Value::object()); }

  // Managed state looked up by type; `key` names it in the message.
  template <class T>
  std::shared_ptr<T> state(std::string_view key) {
    auto value = app_.state().get<T>();
    if (!value) reject_state(key);
    return value;
  }

  std::optional<std::string> string(std::string_view key);
  // A missing key or null is absent.
  std::optional<std::optional<std::string>> opt_string(std::string_view key);
  std::optional<std::int64_t> i64(std::string_view key);
  std::optional<std::optional<double>> opt_f64(std::string_view key);
  std::optional<bool> boolean(std::string_view key);
  // Any JSON value, null included.
  std::optional<Value> value(std::string_view key);

  // A value read by `read` (Value -> json::Read<T>), such as a record or a list of records.
  template <class T, class ReadFn>
  std::optional<T> take(std::string_view key, ReadFn&& read) {
    const Value* v = required(key);
    if (v == nullptr) return std::nullopt;
    json::Read<T> r = read(*v);
    if (!r) {
      reject_args(key, r.error());
      return std::nullopt;
    }
    return std::move(*r);
  }

  void resolve(std::string json_text) { invocation_.responder.resolve(std::move(json_text)); }
  void resolve_null() { resolve("null"); }
  void reject(std::string message) { invocation_.responder.reject(std::move(message)); }

  // Resolves with the value's JSON text, or rejects with the error's message.
  template <class T, class Write>
  void answer(const Result<T>& result, Write&& write) {
    if (result) {
      resolve(write(*result));
    } else {
      reject(result.error().message);
    }
  }
  void answer(const Result<void>& result) {
    if (result) {
      resolve_null();
    } else {
      reject(result.error().message);
    }
  }

 private:
  // The argument's value, or null after rejecting (missing key, bytes payload).
  const Value* required(std::string_view key);
  // The argument's value; null pointer when absent (missing or bytes payload rejects are handled).
  bool optional(std::string_view key, const Value*& out);
  void reject_args(std::string_view key, std::string_view reason);
  void reject_state(std::string_view key);

  Invocation invocation_;
  AppHandle app_;
};

}  // namespace tamri::framework
