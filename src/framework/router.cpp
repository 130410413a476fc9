/*
 * Splits invocations by name into plugin commands and the program's own, and sees that failures
 * are answered. `route` checks a plugin command's arguments, then its permission, then calls the
 * plugin; other names go through `deliver`. Both run the handler under `guarded` and then consult
 * its return value and the responder's answered state, so a rejection made by the guard is not
 * followed by a second one. `reply_responder` covers the remaining case, a responder let go
 * without an answer.
 */
#include "framework/router.hpp"

#include <atomic>
#include <memory>
#include <utility>

#include "base/log.hpp"
#include "framework/permissions.hpp"

namespace tamri::framework {
namespace {

constexpr std::string_view LOG_TARGET = "tamri::ipc";

// The one exception guard: whatever `body` throws answers the invocation, so no exception leaves a
// handler for the channel's callback or a worker thread.
template <class Body>
void guarded(const Responder& responder, const std::string& name, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    responder.reject(e.what());
  } catch (...) {
    responder.reject("command " + name + " failed");
  }
}

// Arguments that are not JSON refuse the invocation whatever it names; true when refused.
bool refuse_unparsed_arguments(const Invocation& invocation) {
  const auto* args = std::get_if<Arguments>(&invocation.payload);
  // A payload of another kind than `Arguments` has nothing to parse and passes.
  if (args == nullptr || args->parse()) return false;
  log::warn(LOG_TARGET, "ipc: {}", args->refusal());
  invocation.responder.reject(args->refusal());
  return true;
}

void answer_not_found(const Responder& responder, const std::string& name) {
  responder.reject("Command " + name + " not found");
}

void route_plugin_command(Invocation invocation, PluginHost& host) {
  const InvokeOrigin origin{
      .local = true, .window_label = host.main_window_label(), .webview_label = host.main_window_label()};
  // Permission comes before the plugin lookup, so a forbidden command gets the permission message
  // whether or not its plugin exists.
  if (auto allowed = check_command_allowed(host.app_context().grants, invocation.command, origin); !allowed) {
    invocation.responder.reject(allowed.error().message);
    return;
  }
  // A copy, because a plugin may move the invocation away while `rest` and the command it receives
  // still view this string.
  const std::string name = invocation.command;
  const std::string_view rest = std::string_view(name).substr(PLUGIN_PREFIX.size());
  // "plugin:event|listen" leaves "event|listen" after the prefix; the bar at 5 splits it into
  // plugin "event" and command "listen".
  const auto bar = rest.find('|');
  Plugin* plugin = host.plugin(rest.substr(0, bar));
  // Copied before the call for the same reason: the guard and the check afterwards need a
  // responder even when the plugin has moved the invocation.
  const Responder responder = invocation.responder;
  bool handled = false;
  guarded(responder, name,
          [&] { handled = plugin != nullptr && plugin->invoke(rest.substr(bar + 1), invocation, host); });
  // After an exception `handled` is still false, but the guard has already rejected, so `answered`
  // keeps this from answering again.
  if (!handled && !responder.answered()) answer_not_found(responder, name);
}

// Holds the sink of a channel reply; answers UNANSWERED_REPLY when it goes with nothing sent.
class ReplyGuard {
 public:
  explicit ReplyGuard(Responder::Sink sink) : sink_(std::move(sink)) {}
  ~ReplyGuard() {
    if (!sent_.exchange(true)) sink_(Answer{.ok = false, .text = std::string(UNANSWERED_REPLY), .dropped = true});
  }
  ReplyGuard(const ReplyGuard&) = delete;
  ReplyGuard& operator=(const ReplyGuard&) = delete;

  void send(Answer answer) {
    // The exchange sets the flag and tells the old value in one step, so among threads answering
    // at once only the first reaches the sink.
    if (!sent_.exchange(true)) sink_(std::move(answer));
  }

 private:
  Responder::Sink sink_;
  std::atomic<bool> sent_{false};
};

}  // namespace

void route(Invocation invocation, PluginHost& host, const InvokeHandler& handler) {
  if (!is_plugin_command(invocation.command)) {
    deliver(host.app_handle(), std::move(invocation), handler);
    return;
  }
  // Plugins read their (small) arguments as a parsed value: checked here, before anything answers.
  if (refuse_unparsed_arguments(invocation)) return;
  route_plugin_command(std::move(invocation), host);
}

void deliver(const AppHandle& app, Invocation invocation, const InvokeHandler& handler) {
  const std::string name = invocation.command;
  const Responder responder = invocation.responder;
  bool handled = false;
  // The handler runs before any check of the arguments, unlike for plugins, so a command it knows
  // decides itself how to read them.
  guarded(responder, name, [&] { handled = handler(invocation, app); });
  if (handled || responder.answered()) return;
  if (refuse_unparsed_arguments(invocation)) return;
  answer_not_found(responder, name);
}

void run_to_answer(const Responder& responder, const std::string& name, const std::function<void()>& body) {
  guarded(responder, name, body);
  if (!responder.answered()) responder.reject("command " + name + " ended without an answer");
}

Responder reply_responder(Responder::Sink sink) {
  // The guard cannot be copied but the responder's function must be, so the copies share one
  // guard; its destructor runs when the last copy goes.
  auto guard = std::make_shared<ReplyGuard>(std::move(sink));
  return Responder([guard](Answer answer) { guard->send(std::move(answer)); });
}

}  // namespace tamri::framework
