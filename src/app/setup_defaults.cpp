#include "app/setup.hpp"
#include "updater/update_task.hpp"

namespace tamri::app {

SetupOptions default_setup_options() {
  SetupOptions options;
  // The update task runs on the shared runtime; nobody waits for it.
  options.start_update_check = [](const framework::AppHandle& app) {
    app.runtime().spawn([app] { updater::run_startup_update_check(app); });
  };
  return options;
}

}  // namespace tamri::app
