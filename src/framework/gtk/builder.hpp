// The application builder of the platform layer. The default builder creates the launch's channel key;
// the program then registers plugins, URI schemes, the setup hook and the invoke handler, and builds
// the application from its context: GTK is initialised, the plugins are set up in registration order,
// and the configured window with its web view is created and shown. `App::run` runs the setup hook once
// when the event loop is ready, loads the app's page, runs the loop on the calling (main) thread and
// ends the process when the loop ends (status 0 when the window closes, or the code given to exit).
#pragma once

#include <memory>
#include <string>

#include "base/result.hpp"
#include "framework/context.hpp"
#include "framework/gtk/plugin.hpp"
#include "framework/router.hpp"
#include "framework/scheme.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace tamri::framework::gtk {

class Shell;
class App;

class Builder {
 public:
  // Fails when the operating system gives no random bytes for the key.
  static Result<Builder> make_default();

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  // Routes every request of the scheme to the handler, on the main thread. With `app_pages_only`, only
  // requests made while the view shows the app's own pages reach it; others are answered 404.
  Builder& register_uri_scheme(std::string scheme, SchemeHandler handler, bool app_pages_only = false);
  // Runs once on the main thread when the event loop is ready, before the page loads; an error ends
  // the process with "Failed to setup app: {error}" and status 101.
  Builder& setup(std::function<Result<void>(const AppHandle&)> hook);
  // Receives every invocation of a command that is not a plugin command.
  Builder& invoke_handler(InvokeHandler handler);

  // Creates the window and web view; fails when GTK cannot start (no display) or a plugin fails.
  Result<App> build(AppContext context);

 private:
  Builder();
  std::shared_ptr<Shell> shell_;
};

class App {
 public:
  explicit App(std::shared_ptr<Shell> shell) : shell_(std::move(shell)) {}
  [[noreturn]] void run();

  const AppHandle& handle() const;
  GtkWindow* window() const;
  WebKitWebView* webview() const;
  const std::string& ipc_key() const;
  const AppContext& context() const;

 private:
  std::shared_ptr<Shell> shell_;
};

}  // namespace tamri::framework::gtk
