// The event module: the page subscribes to events by name (listen answers the listener's id), ends a
// subscription (unlisten) and emits events of its own to every listener (emit; emit_to a window).
#include "framework/call.hpp"
#include "framework/plugin.hpp"
#include "framework/plugin_args.hpp"

namespace tamri::framework {
namespace {

class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }

  bool invoke(std::string_view command, Invocation& invocation, PluginHost& host) override {
    if (command == "listen") {
      Call call(std::move(invocation), host.app_handle());
      auto args = call.take<Str<"event">, I64<"handler">>();
      if (!args) return true;
      auto& [event, handler] = *args;
      call.resolve(std::to_string(host.event_listeners().listen(std::move(event), handler)));
      return true;
    }
    if (command == "unlisten") {
      Call call(std::move(invocation), host.app_handle());
      auto args = call.take<Str<"event">, I64<"eventId">>();
      if (!args) return true;
      auto& [event, id] = *args;
      if (id > 0) host.event_listeners().unlisten(event, static_cast<std::uint64_t>(id));
      call.resolve_null();
      return true;
    }
    if (command == "emit" || command == "emit_to") {
      const Value payload = peek_arg(invocation, "payload").value_or(Value());
      const std::optional<Value> target = command == "emit_to" ? peek_arg(invocation, "target") : std::nullopt;
      Call call(std::move(invocation), host.app_handle());
      auto args = call.take<Str<"event">>();
      if (!args) return true;
      const auto& event = std::get<0>(*args);
      if (!target || targets_main_window(*target, host)) host.deliver_event(event, json::to_text(payload));
      call.resolve_null();
      return true;
    }
    return false;
  }

 private:
  // {"kind": "Any"}, or a window or web-view target with the main window's label (or the bare label).
  static bool targets_main_window(const Value& target, const PluginHost& host) {
    const std::string& label = host.main_window_label();
    if (target.is_string()) return target.get<std::string>() == label;
    if (!target.is_object()) return false;
    auto kind = target.find("kind");
    if (kind != target.end() && *kind == "Any") return true;
    auto l = target.find("label");
    return l != target.end() && l->is_string() && l->get<std::string>() == label;
  }
};

}  // namespace

std::unique_ptr<Plugin> event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace tamri::framework
