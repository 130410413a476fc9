// One command call in progress: takes the command's parameters from the invocation, all at once and in
// the command's declared order, and answers it. Parameters are declared as types:
//
//   auto args = call.take<State<db::DbPool, "db">, Str<"page_id">, OptF64<"position">>();
//   if (!args) return;  // rejected already
//   auto& [pool, page_id, position] = *args;
//
// Arguments are read straight from the message's JSON text (at parser speed, json/fast.hpp); whatever
// that reading is not sure of goes through the checked reader over the parsed value, which words every
// failure. The first parameter (in declared order) that cannot be taken rejects the invocation:
//   "state not managed for field `{key}` on command `{cmd}`. You must call `.manage()` before using this command"
//   "invalid args `{key}` for command `{cmd}`: {reason}", the reason being the JSON reader's text,
//   "command {cmd} missing required key {key}" or
//   "command {cmd} expected a value for key {key} but the IPC call used a bytes payload".
// Arguments that are not JSON reject it with their refusal message (framework/arguments.hpp) before anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "framework/app.hpp"
#include "framework/invocation.hpp"
#include "json/reader.hpp"

namespace tamri::framework {

// A parameter's name, given as a template argument: Str<"page_id">.
template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// How one parameter is taken, whatever its type: where the value goes and how each path reads it.
struct ParamSpec {
  enum class Kind { State, Required, Optional };
  Kind kind;
  std::string_view key;
  void* out;
  // State: looks the value up into `out`; false when it is not managed.
  bool (*find_state)(const AppHandle& app, void* out) = nullptr;
  // Arguments: the checked reader (an error message, or none once stored), the fast reader (false: not
  // sure; none: the value is parsed by the checked parser and given to `read`), and, for an optional
  // argument, how to store its absence.
  std::optional<std::string> (*read)(const Value& value, void* out) = nullptr;
  bool (*fast)(json::FastValue& value, void* out) = nullptr;
  void (*absent)(void* out) = nullptr;
};

// ---- parameter kinds ----

// Managed state looked up by type; `K` names it in the message.
template <class T, Key K>
struct State {
  using type = std::shared_ptr<T>;
  static ParamSpec spec(type& out) {
    return {ParamSpec::Kind::State, K.view(), &out, [](const AppHandle& app, void* o) {
              auto value = app.state().get<T>();
              *static_cast<type*>(o) = value;
              return value != nullptr;
            }};
  }
};

// A required argument of type T, read by `Read` (Value -> json::Read<T>) and, when given, in place by
// `Fast` (FastValue&, T&) -> bool.
template <Key K, class T, json::Read<T> (*Read)(const Value&), bool (*Fast)(json::FastValue&, T&) = nullptr>
struct Arg {
  using type = T;
  static ParamSpec spec(type& out) {
    ParamSpec s{ParamSpec::Kind::Required, K.view(), &out};
    s.read = [](const Value& v, void* o) -> std::optional<std::string> {
      auto r = Read(v);
      if (!r) return std::move(r.error());
      *static_cast<T*>(o) = std::move(*r);
      return std::nullopt;
    };
    if constexpr (Fast != nullptr) {
      s.fast = [](json::FastValue& v, void* o) { return Fast(v, *static_cast<T*>(o)); };
    }
    return s;
  }
};

// An optional argument: a missing key or null leaves it absent; any other value is read as Arg's.
template <Key K, class T, json::Read<T> (*Read)(const Value&), bool (*Fast)(json::FastValue&, T&) = nullptr>
struct OptArg {
  using type = std::optional<T>;
  static ParamSpec spec(type& out) {
    ParamSpec s{ParamSpec::Kind::Optional, K.view(), &out};
    s.read = [](const Value& v, void* o) -> std::optional<std::string> {
      auto r = Read(v);
      if (!r) return std::move(r.error());
      *static_cast<type*>(o) = std::move(*r);
      return std::nullopt;
    };
    if constexpr (Fast != nullptr) {
      s.fast = [](json::FastValue& v, void* o) { return Fast(v, static_cast<type*>(o)->emplace()); };
    }
    s.absent = [](void* o) { static_cast<type*>(o)->reset(); };
    return s;
  }
};

// A text argument kept where the message holds it whenever it can be (a JSON string without escapes):
// view() then points into the invocation's arguments, which live as long as the call; otherwise into a
// copy of its own. For large texts read once, such as file contents: no copy of them is made.
class TextArg {
 public:
  std::string_view view() const { return borrowed_ ? borrowed_text_ : std::string_view(owned_); }
  void borrow(std::string_view text) {
    owned_.clear();
    borrowed_text_ = text;
    borrowed_ = true;
  }
  void own(std::string text) {
    owned_ = std::move(text);
    borrowed_ = false;
  }

 private:
  std::string owned_;
  std::string_view borrowed_text_;
  bool borrowed_ = false;
};

// The common kinds.
bool fast_text(json::FastValue& v, std::string& out);
bool fast_text_arg(json::FastValue& v, TextArg& out);
json::Read<TextArg> read_text_arg(const Value& v);
bool fast_int(json::FastValue& v, std::int64_t& out);
bool fast_number(json::FastValue& v, double& out);
bool fast_flag(json::FastValue& v, bool& out);
bool fast_any(json::FastValue& v, Value& out);
json::Read<Value> read_any(const Value& v);

template <Key K>
using Str = Arg<K, std::string, json::read_string, fast_text>;
template <Key K>
using OptStr = OptArg<K, std::string, json::read_string, fast_text>;
// A string taken as a TextArg: the same answers as Str, without copying the text when it can.
template <Key K>
using StrView = Arg<K, TextArg, read_text_arg, fast_text_arg>;
template <Key K>
using I64 = Arg<K, std::int64_t, json::read_i64, fast_int>;
template <Key K>
using OptF64 = OptArg<K, double, json::read_f64, fast_number>;
template <Key K>
using Bool = Arg<K, bool, json::read_bool, fast_flag>;
// Any JSON value, null included.
template <Key K>
using Any = Arg<K, Value, read_any, fast_any>;

class Call {
 public:
  Call(Invocation invocation, AppHandle app);

  const std::string& command() const { return invocation_.command; }
  const AppHandle& app() const { return app_; }
  const Responder& responder() const { return invocation_.responder; }
  const Payload& payload() const { return invocation_.payload; }

  // Whether arguments are read in place first (the default). Off, every parameter goes through the
  // checked reader alone; the fuzz target that holds the two paths to the same answers switches it.
  static void read_in_place_first(bool on);

  // Takes every parameter, or rejects the invocation (once) and gives none.
  template <class... P>
  std::optional<std::tuple<typename P::type...>> take() {
    std::optional<std::tuple<typename P::type...>> values(std::in_place);
    auto specs = specs_of<P...>(*values, std::index_sequence_for<P...>{});
    if (!take_params(specs)) return std::nullopt;
    return values;
  }

  // Rejects the invocation as one whose arguments are not JSON, with the refusal of the channel that
  // carried them: for values read in place that are checked only where they are used.
  void refuse_arguments();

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
  template <class... P, class Tuple, std::size_t... I>
  static std::array<ParamSpec, sizeof...(P)> specs_of(Tuple& values, std::index_sequence<I...>) {
    return {P::spec(std::get<I>(values))...};
  }

  bool take_params(std::span<const ParamSpec> params);
  // Straight from the text; false when not sure (nothing answered).
  bool take_in_place(std::span<const ParamSpec> params);
  // Through the parsed value, with every message; false once rejected.
  bool take_checked(std::span<const ParamSpec> params);
  void reject_args(std::string_view key, std::string_view reason);
  void reject_state(std::string_view key);

  Invocation invocation_;
  AppHandle app_;
};

}  // namespace tamri::framework
