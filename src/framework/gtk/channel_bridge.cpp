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

// The engine hands each message in a JavaScript context of this process. It keeps that context for a
// few seconds after its last use and then lets go of it, and a context nobody holds takes its
// JavaScript machine down with it. That teardown now and then crashed the window process inside the
// engine (in the machine's string table, always for a machine that had served the page's messages),
// so no machine that served the page is torn down while the window lives:
// - the window keeps the context it was handed, and every few seconds runs a no-op script in a world
//   of its own (the page never sees it): its result comes back through the same context, which keeps
//   the engine handing out that one context instead of building a new one after an idle spell;
// - a context the engine replaces all the same (the page did not answer for longer than the engine
//   waits) is kept too, up to RETIRED_CONTEXTS_KEPT of them (each machine holds under a megabyte);
//   beyond that the oldest is let go of from the main loop, never inside the engine's delivery.
constexpr guint KEEP_ALIVE_SECONDS = 4;
constexpr const char* KEEP_ALIVE_WORLD = "tamri-keep-alive";
constexpr std::size_t RETIRED_CONTEXTS_KEPT = 32;

void keep_script_context(Shell& shell, JSCContext* context) {
  if (shell.script_context.get() == context) return;
  if (shell.script_context) {
    log::warn(LOG_TARGET, "ipc: the engine replaced its script context");
    shell.retired_script_contexts.push_back(std::move(shell.script_context));
    if (shell.retired_script_contexts.size() > RETIRED_CONTEXTS_KEPT) {
      g_idle_add(
          [](gpointer data) -> gboolean {
            g_object_unref(data);
            return G_SOURCE_REMOVE;
          },
          shell.retired_script_contexts.front().release());
      shell.retired_script_contexts.erase(shell.retired_script_contexts.begin());
    }
  }
  shell.script_context = GObjectPtr<JSCContext>::retain(context);
  log::debug(LOG_TARGET, "ipc: new script context");
}

gboolean keep_script_context_alive(gpointer data) {
  Shell& shell = *static_cast<Shell*>(data);
  if (shell.script_context && shell.webview != nullptr) {
    webkit_web_view_evaluate_javascript(shell.webview, "void 0", -1, KEEP_ALIVE_WORLD, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  return G_SOURCE_CONTINUE;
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
  g_timeout_add_seconds(KEEP_ALIVE_SECONDS, keep_script_context_alive, &shell);
}

}  // namespace tamri::framework::gtk
