// The message channel on the platform: each message the page's bridge posts is checked (app origin,
// launch key) before anything is dispatched, then a plugin command passes the permission list and goes
// to its plugin, and any other command goes to the program's invoke handler. Every invocation is
// answered exactly once through the message's reply, on the main thread, whichever thread answers.
#include "base/log.hpp"
#include "framework/channel.hpp"
#include "framework/gtk/main_thread.hpp"
#include "framework/gtk/plugin.hpp"
#include "framework/gtk/shell.hpp"
#include "framework/permissions.hpp"

namespace tamri::framework::gtk {
namespace {

constexpr std::string_view LOG_TARGET = "tamri::ipc";

// The reply of one message; answered with an error if its responder is dropped without an answer.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(GObjectPtr<JSCContext>::retain(c)) {}
  ~PendingReply() {
    if (!answered) webkit_script_message_reply_return_error_message(reply, "the command ended without an answer");
    webkit_script_message_reply_unref(reply);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const std::string& text) {
    answered = true;
    JSCValue* value = jsc_value_new_string(context.get(), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
  bool answered = false;
};

void route_plugin_command(Shell& shell, Invocation invocation) {
  const InvokeOrigin origin{.local = true,
                            .window_label = shell.window_settings().label,
                            .webview_label = shell.window_settings().label};
  if (auto allowed = check_command_allowed(shell.context.grants, invocation.command, origin); !allowed) {
    invocation.responder.reject(allowed.error().message);
    return;
  }
  const std::string name = invocation.command;
  const std::string_view rest = std::string_view(name).substr(PLUGIN_PREFIX.size());
  const auto bar = rest.find('|');
  Plugin* plugin = shell.plugin(rest.substr(0, bar));
  Responder responder = invocation.responder;
  bool handled = false;
  try {
    handled = plugin != nullptr && plugin->invoke(rest.substr(bar + 1), invocation, shell);
  } catch (const std::exception& e) {
    responder.reject(e.what());
    return;
  }
  if (!handled) responder.reject("Command " + name + " not found");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  auto pending = make_main_thread_shared<PendingReply>(reply, jsc_value_get_context(value));
  Responder responder([pending](Answer answer) {
    run_on_main([pending, text = channel_reply_text(answer)] { pending->send(text); });
  });

  std::string text;
  if (jsc_value_is_string(value)) {
    GCharPtr chars(jsc_value_to_string(value));
    if (chars) text = chars.get();
  }
  const char* uri = shell.webview != nullptr ? webkit_web_view_get_uri(shell.webview) : nullptr;
  auto request = accept_channel_message(std::move(text), shell.ipc_key, uri != nullptr ? uri : "", APP_ORIGIN);
  if (!request) {
    log::warn(LOG_TARGET, "ipc: {}", request.error().message);
    responder.reject(request.error().message);
    return TRUE;
  }
  if (!shell.first_command_seen) {
    // When the page first reached the native side: what start-up is measured to.
    shell.first_command_seen = true;
    log::debug(LOG_TARGET, "ipc: first command {}", request->command);
  }
  Invocation invocation{std::move(request->command), std::move(request->payload), std::move(responder)};
  if (is_plugin_command(invocation.command)) {
    // Plugins read their (small) arguments as a parsed value: checked here, before anything answers.
    if (const auto* args = std::get_if<Arguments>(&invocation.payload); args != nullptr && !args->parse()) {
      log::warn(LOG_TARGET, "ipc: {}", args->refusal());
      invocation.responder.reject(args->refusal());
      return TRUE;
    }
    route_plugin_command(shell, std::move(invocation));
  } else {
    deliver(shell.app, std::move(invocation), shell.invoke_handler);
  }
  return TRUE;
}

}  // namespace

void install_channel(Shell& shell) {
  const std::string signal = "script-message-with-reply-received::" + std::string(CHANNEL_HANDLER);
  g_signal_connect(shell.content_manager.get(), signal.c_str(), G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      shell.content_manager.get(), std::string(CHANNEL_HANDLER).c_str(), nullptr);
}

}  // namespace tamri::framework::gtk
