/*
 * Takes a command's parameters out of its invocation and rejects the call when one cannot be
 * taken. take_params tries take_in_place, which reads the text directly and never answers, so its
 * failure costs only time. take_checked then starts over from the first parameter, writes the same
 * destinations again and words the rejection. Both work from ParamSpec entries, whose function
 * pointers know the type behind each `out`.
 */
#include "framework/call.hpp"

#include <array>
#include <atomic>

#include "base/log.hpp"
#include "json/fast.hpp"

namespace tamri::framework {

bool fast_text(json::FastValue& v, std::string& out) { return json::fast_string(v, out); }
bool fast_text_arg(json::FastValue& v, TextArg& out) {
  std::string_view in_place;
  if (json::fast_string_in_place(v, in_place)) {
    out.borrow(in_place);
    return true;
  }
  std::string copy;
  if (!json::fast_string(v, copy)) return false;
  out.own(std::move(copy));
  return true;
}
json::Read<TextArg> read_text_arg(const Value& v) {
  auto text = json::read_string(v);
  if (!text) return std::unexpected(std::move(text.error()));
  TextArg out;
  // The text must be owned here: take_checked's parsed value is gone once that method returns,
  // whereas the TextArg lives on in the command.
  out.own(std::move(*text));
  return out;
}
bool fast_int(json::FastValue& v, std::int64_t& out) { return json::fast_i64(v, out); }
bool fast_number(json::FastValue& v, double& out) { return json::fast_f64(v, out); }
bool fast_flag(json::FastValue& v, bool& out) { return json::fast_bool(v, out); }
bool fast_any(json::FastValue& v, Value& out) { return json::fast_value(v, out); }
json::Read<Value> read_any(const Value& v) { return v; }

Call::Call(Invocation invocation, AppHandle app) : invocation_(std::move(invocation)), app_(std::move(app)) {}

void Call::reject_args(std::string_view key, std::string_view reason) {
  reject("invalid args `" + std::string(key) + "` for command `" + command() + "`: " + std::string(reason));
}

void Call::reject_state(std::string_view key) {
  reject("state not managed for field `" + std::string(key) + "` on command `" + command() +
         "`. You must call `.manage()` before using this command");
}

void Call::refuse_arguments() {
  const auto* args = std::get_if<Arguments>(&invocation_.payload);
  // A bytes payload carries no refusal of its own, so the default message stands in.
  const std::string refusal = args != nullptr ? args->refusal() : std::string(MALFORMED_MESSAGE);
  log::warn("tamri::ipc", "ipc: {}", refusal);
  reject(refusal);
}

namespace {
std::atomic<bool> in_place_first{true};
}  // namespace

void Call::read_in_place_first(bool on) { in_place_first = on; }

bool Call::take_params(std::span<const ParamSpec> params) {
  // Relaxed order is enough because the flag guards no other data; it only chooses the path.
  return (in_place_first.load(std::memory_order_relaxed) && take_in_place(params)) || take_checked(params);
}

bool Call::take_in_place(std::span<const ParamSpec> params) {
  const auto* args = std::get_if<Arguments>(&invocation_.payload);
  constexpr std::size_t MAX_PARAMS = 32;
  // The limit matches the size of `seen` below. Longer lists and bytes payloads go to the checked
  // path.
  if (args == nullptr || params.size() > MAX_PARAMS) return false;
  for (const auto& p : params) {
    // A missing state is not reported here, since an earlier parameter may be at fault too and the
    // first in declared order must be the one named.
    if (p.kind == ParamSpec::Kind::State && !p.find_state(app_, p.out)) return false;
  }
  std::array<bool, MAX_PARAMS> seen{};
  const bool read = json::read_in_place(args->text(), args->max_depth(), [&](json::FastValue& root) {
    return json::fast_members(root, [&](std::string_view key, json::FastValue& value) {
      for (std::size_t i = 0; i < params.size(); ++i) {
        const auto& p = params[i];
        if (p.kind == ParamSpec::Kind::State || p.key != key) continue;
        // A repeated key: the checked path keeps the last one.
        if (seen[i]) return false;
        seen[i] = true;
        if (p.kind == ParamSpec::Kind::Optional && json::fast_null(value)) {
          p.absent(p.out);
          return true;
        }
        if (p.fast != nullptr) return p.fast(value, p.out);
        Value parsed;
        // read returns an error message or nothing, so an empty result means the value was stored.
        return json::fast_value(value, parsed) && !p.read(parsed, p.out);
      }
      // Keys that no parameter declares are still checked, so a bad value there sends the text to
      // the checked path instead of going unnoticed.
      return json::fast_check(value);
    });
  });
  // Some destinations may already be filled at this point. That does no harm, as the values are
  // used only if take_checked succeeds, and it sets each one again.
  if (!read) return false;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (seen[i]) continue;
    if (params[i].kind == ParamSpec::Kind::Required) return false;
    if (params[i].kind == ParamSpec::Kind::Optional) params[i].absent(params[i].out);
  }
  return true;
}

bool Call::take_checked(std::span<const ParamSpec> params) {
  const bool bytes = std::holds_alternative<Bytes>(invocation_.payload);
  std::optional<Value> args;
  if (!bytes) {
    const auto& text = std::get<Arguments>(invocation_.payload);
    args = text.parse();
    if (!args) {
      refuse_arguments();
      return false;
    }
  }
  for (const auto& p : params) {
    if (p.kind == ParamSpec::Kind::State) {
      if (!p.find_state(app_, p.out)) {
        reject_state(p.key);
        return false;
      }
      continue;
    }
    // Even an optional argument is rejected with a bytes payload; a command that declares only
    // State parameters accepts one.
    if (bytes) {
      reject_args(p.key, "command " + command() + " expected a value for key " + std::string(p.key) +
                             " but the IPC call used a bytes payload");
      return false;
    }
    const Value* value = nullptr;
    // Arguments that are valid JSON but not an object, such as [1], hold no keys: optional
    // parameters become absent and a required one is reported missing.
    if (args->is_object()) {
      if (auto it = args->find(p.key); it != args->end()) value = &*it;
    }
    if (p.kind == ParamSpec::Kind::Optional && (value == nullptr || value->is_null())) {
      p.absent(p.out);
      continue;
    }
    // Only a missing key ends here. A null for a required parameter goes on to its reader, which
    // is how Any can accept null.
    if (value == nullptr) {
      reject_args(p.key, "command " + command() + " missing required key " + std::string(p.key));
      return false;
    }
    if (auto error = p.read(*value, p.out)) {
      reject_args(p.key, *error);
      return false;
    }
  }
  return true;
}

}  // namespace tamri::framework
