#include <system_error>
#include <thread>

#include "app/setup.hpp"
#include "config/updater_config.hpp"
#include "sync_engine/engine.hpp"
#include "updater/update_task.hpp"

namespace tamri::app {

SetupOptions default_setup_options() {
  SetupOptions options;
  // The sync engine runs on a thread of its own, detached at once: it ends with the process.
  options.start_sync_engine = [](const framework::AppHandle& app) -> Result<void> {
    sync_engine::init_http_library();
    try {
      std::thread(sync_engine::run_sync_engine, app, sync_engine::EngineSettings{.fallback_url = initial_server_url()})
          .detach();
    } catch (const std::system_error& e) {
      return fail(e.what());
    }
    return ok();
  };
  // The update task runs on the shared runtime; nobody waits for it.
  options.start_update_check = [](const framework::AppHandle& app) {
    app.runtime().spawn(
        [app] { updater::run_startup_update_check(app, config::updater_settings(), config::updater_options()); });
  };
  return options;
}

}  // namespace tamri::app
