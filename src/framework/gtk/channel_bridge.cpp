// The message channel on the platform: each message the page's bridge posts is checked (app origin,
// launch key) before anything is dispatched, then goes to the framework's router (framework/router.hpp).
// Every invocation is answered exactly once through the message's reply, on the main thread, whichever
// thread answers.
#include "base/log.hpp"
#include "framework/channel.hpp"
#include "framework/gtk/main_thread.hpp"
#include "framework/gtk/shell.hpp"
#include "framework/router.hpp"

namespace tamri::framework::gtk {
namespace {

constexpr std::string_view LOG_TARGET = "tamri::ipc";

// The engine's reply of one message, destroyed on the main thread.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(GObjectPtr<JSCContext>::retain(c)) {}
  ~PendingReply() { webkit_script_message_reply_unref(reply); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // An answer goes back as the reply's value (the bridge's {"ok"}/{"err"} text); an invocation no
  // handler answered goes back as the reply's error.
  void send(const Answer& answer) {
    if (answer.dropped) {
      webkit_script_message_reply_return_error_message(reply, answer.text.c_str());
      return;
    }
    const std::string text = channel_reply_text(answer);
    JSCValue* value = jsc_value_new_string(context.get(), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply;
  GObjectPtr<JSCContext> context;
};

// The engine hands each message in a JavaScript context of this process and, as soon as nobody holds
// that context, tears its machine down and builds a new one for the next message: dozens of times a
// minute while the app talks to the window, and that teardown now and then crashed the window process
// inside the engine. The window keeps the context it was last handed, so the engine goes on using it
// and one machine lives as long as messages keep coming. After ten seconds without a message the
// engine lets go of it and hands the next message in a new one; the old one is then let go of from
// the main loop, after this message is delivered, not inside the engine's delivery.
void keep_script_context(Shell& shell, JSCContext* context) {
  if (shell.script_context.get() == context) return;
  if (JSCContext* old = shell.script_context.release()) {
    g_idle_add(
        [](gpointer data) -> gboolean {
          g_object_unref(data);
          return G_SOURCE_REMOVE;
        },
        old);
  }
  shell.script_context = GObjectPtr<JSCContext>::retain(context);
  log::debug(LOG_TARGET, "ipc: new script context");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  keep_script_context(shell, jsc_value_get_context(value));
  auto pending = make_main_thread_shared<PendingReply>(reply, jsc_value_get_context(value));
  Responder responder = reply_responder(
      [pending](Answer answer) { run_on_main([pending, answer = std::move(answer)] { pending->send(answer); }); });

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
  route(std::move(invocation), shell, shell.invoke_handler);
  return TRUE;
}

}  // namespace

void install_channel(Shell& shell) {
  const std::string signal = "script-message-with-reply-received::" + std::string(CHANNEL_HANDLER);
  g_signal_connect(shell.content_manager.get(), signal.c_str(), G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(shell.content_manager.get(),
                                                                         std::string(CHANNEL_HANDLER).c_str(), nullptr);
}

}  // namespace tamri::framework::gtk
