/*
 * Collects the program's parts in one shared Shell, then builds the application on it and runs it.
 * Builder and App hold the same Shell, so what the builder's methods store is what the plugins,
 * channel and window later see. Building creates the window but loads no page; that waits for a
 * callback that run queues on the main loop, which calls the setup hook first. Both a failed setup
 * and a finished loop end the process directly, without destructors.
 */
#include "framework/gtk/builder.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/log.hpp"
#include "framework/gtk/shell.hpp"
#include "framework/ipc_key.hpp"

namespace tamri::framework::gtk {
namespace {

// The user sees why the program cannot start, and where its data is, before it ends: a window program
// has no terminal to read. Waits until the dialog is closed.
void show_start_up_failure(Shell& shell, const std::string& message) {
  std::string details = message;
  if (auto dir = shell.app.app_data_dir()) details += "\n\nData folder: " + dir->string();
  GtkWidget* dialog = gtk_message_dialog_new(shell.window, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE,
                                             "%s could not start", shell.context.config.product_name.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", details.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), shell.context.config.product_name.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

gboolean on_ready(gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->setup) {
    // A placeholder that is overwritten by the hook's own result or by the caught exception.
    // Catching here turns an exception into the same failure path as a returned error, instead of
    // letting it unwind through GLib's C frames.
    Result<void> result = fail("setup failed");
    try {
      result = shell->setup(shell->app);
    } catch (const std::exception& e) {
      result = fail(e.what());
    }
    if (!result) {
      std::fprintf(stderr, "Failed to setup app: %s\n", result.error().message.c_str());
      // _Exit does not flush the C streams, so this is done by hand, and before the dialog, which
      // blocks until the user closes it.
      std::fflush(stdout);
      std::fflush(stderr);
      show_start_up_failure(*shell, result.error().message);
      std::_Exit(101);
    }
  }
  webkit_web_view_load_uri(shell->webview, shell->app_url().c_str());
  // Removes the idle source, so setup and the first page load happen once.
  return G_SOURCE_REMOVE;
}

}  // namespace

// These three come first in the list, so they are initialised before the plugins the program adds.
Builder::Builder() : shell_(std::make_shared<Shell>()) {
  shell_->plugins.push_back(event_plugin());
  shell_->plugins.push_back(window_plugin());
  shell_->plugins.push_back(app_plugin());
}

Result<Builder> Builder::make_default() {
  auto key = generate_ipc_key();
  if (!key) return std::unexpected(key.error());
  Builder builder;
  builder.shell_->ipc_key = std::move(*key);
  return builder;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  shell_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::register_uri_scheme(std::string scheme, SchemeHandler handler, bool app_pages_only) {
  shell_->schemes.push_back({std::move(scheme), std::move(handler), app_pages_only});
  return *this;
}

Builder& Builder::setup(std::function<Result<void>(const AppHandle&)> hook) {
  shell_->setup = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  shell_->invoke_handler = std::move(handler);
  return *this;
}

Result<App> Builder::build(AppContext context) {
  if (context.config.windows.empty()) return fail("the configuration has no window");
  // Unlike gtk_init, this returns false when no display can be opened, which lets the caller get
  // an error instead of the process ending.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(display != nullptr && *display != '\0'
                    ? "failed to initialize GTK: cannot open display " + std::string(display)
                    : std::string("failed to initialize GTK: no display"));
  }
  Shell& shell = *shell_;
  // The context is moved in first because the steps below read it from the shell, starting with
  // the identifier. The handle is made from the core once its identifier and emitter are set, and
  // before the plugins are initialised with this shell.
  shell.context = std::move(context);
  shell.core = std::make_shared<AppCore>();
  shell.core->identifier = shell.context.config.identifier;
  shell.core->emitter = make_emitter(shell_);
  shell.app = AppHandle(shell.core);

  // The first failure stops the build, and the plugins after it are not initialised.
  for (auto& plugin : shell.plugins) {
    if (auto init = plugin->initialize(shell); !init) {
      return fail("failed to initialize plugin " + std::string(plugin->name()) + ": " + init.error().message);
    }
  }
  if (auto web = create_web_context(shell); !web) return std::unexpected(web.error());
  // The channel is connected before the window exists, and so before a page can post to it.
  install_channel(shell);
  if (auto window = create_main_window(shell); !window) return std::unexpected(window.error());
  return App(shell_);
}

void App::run() {
  // The callback gets a plain pointer, which stays valid because this App holds the shell and run
  // does not return. The source is only queued here; it fires once gtk_main is running.
  g_idle_add_full(G_PRIORITY_HIGH, on_ready, shell_.get(), nullptr);
  gtk_main();
  std::fflush(stdout);
  std::fflush(stderr);
  // No teardown: background threads (sync engine, pool workers, runtime) end with the process.
  std::_Exit(shell_->exit_code);
}

const AppHandle& App::handle() const { return shell_->app; }
GtkWindow* App::window() const { return shell_->window; }
WebKitWebView* App::webview() const { return shell_->webview; }
const std::string& App::ipc_key() const { return shell_->ipc_key; }
const AppContext& App::context() const { return shell_->context; }

}  // namespace tamri::framework::gtk
