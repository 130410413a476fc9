/*
 * Assembles the desktop application and hands the calling thread to its event loop. The builder is
 * made first, then the context is built on a helper thread that is joined before its result is
 * read, and both are combined into the application. Each step that fails prints its reason and
 * ends the process, so later steps can rely on the earlier ones having succeeded.
 */
#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "config/app_context.hpp"
#include "config/embedded_assets.hpp"
#include "protocol/local_file.hpp"

namespace tamri::app {
namespace {

// _Exit runs no exit handlers or static destructors and may leave stdio buffers unwritten, hence
// the explicit flushes.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(101);
}

// Lives on the caller's stack, which is valid because the caller joins the thread before
// returning. The result stays empty until the thread fills it.
struct ContextJob {
  framework::AssetTable assets;
  std::optional<Result<framework::AppContext>> result;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  // An exception leaving a thread's start function would terminate the program without this
  // message, so it becomes a failed result.
  try {
    job->result = config::build_app_context_entry(std::move(job->assets));
  } catch (const std::exception& e) {
    job->result = fail(e.what());
  }
  return nullptr;
}

}  // namespace

framework::gtk::Builder default_builder() {
  auto made = framework::gtk::Builder::make_default();
  if (!made) die("failed to create the message channel key: " + made.error().message);
  framework::gtk::Builder builder = std::move(*made);
  builder.plugin(framework::gtk::log_plugin())
      .plugin(framework::gtk::opener_plugin())
      .plugin(framework::updater_plugin())
      .plugin(framework::gtk::dialog_plugin())
      .plugin(framework::process_plugin())
      .register_uri_scheme("tamri-local", protocol::handle_local_file_request, /*app_pages_only=*/true)
      .setup([](const framework::AppHandle& app) { return setup_app(app, default_setup_options()); })
      .invoke_handler(commands::handle_invoke);
  return builder;
}

framework::AppContext build_context_on_context_thread() {
  ContextJob job{config::embedded_asset_table(), std::nullopt};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) die("unable to create thread with 8MiB stack");
  // The thread is created only if the stack size was accepted; either failure is reported alike.
  const bool created = pthread_attr_setstacksize(&attr, 8 * 1024 * 1024) == 0 &&
                       pthread_create(&thread, &attr, build_context, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) die("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  // Two layers are checked: whether the thread stored a result, then whether that result is a
  // success.
  if (!job.result || !*job.result) {
    die("the generated application context failed during creation: " +
        (job.result ? job.result->error().message : std::string("no result")));
  }
  return std::move(**job.result);
}

void run() {
  framework::gtk::Builder builder = default_builder();
  framework::AppContext context = build_context_on_context_thread();
  auto app = builder.build(std::move(context));
  if (!app) die("error while running Tamri desktop app: " + app.error().message);
  app->run();
}

}  // namespace tamri::app
