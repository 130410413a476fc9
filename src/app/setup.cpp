/*
 * Prepares the data folder and database, then publishes shared objects through the application's
 * state for the rest of the program to look up. The order matters: background work starts only
 * after the state registered before it, and the first error in a required step stops the set-up
 * and is returned. A failed file-store sweep is the exception, being logged and passed over.
 */
#include "app/setup.hpp"

#include <cstdlib>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "page_cache/active_page.hpp"
#include "sync_engine/server_url.hpp"
#include "config/app_config.hpp"
#include "file_cache/dirs.hpp"
#include "file_cache/recovery.hpp"
#include "updater/update_state.hpp"

namespace tamri::app {
std::string initial_server_url() {
  if (const char* v = std::getenv("VITE_API_URL"); v != nullptr && valid_utf8(v)) return v;
  return std::string(config::DEFAULT_SERVER_URL);
}

void spawn_startup_update_check(const framework::AppHandle& app, const SetupOptions& options) {
  // Presence alone decides, so even an empty value or "0" skips the check.
  if (std::getenv("TAMRI_SKIP_UPDATE_CHECK") != nullptr) {
    log::info(log::target::UPDATER, "updater: startup check skipped (dev build or TAMRI_SKIP_UPDATE_CHECK)");
    updater::set_update_phase(app, updater::UpdatePhase::up_to_date());
    return;
  }
  if (options.start_update_check) options.start_update_check(app);
}

Result<void> setup_app(const framework::AppHandle& app, const SetupOptions& options) {
  auto data_dir = app.app_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());

  if (auto dirs = file_cache::ensure_file_cache_dirs(*data_dir); !dirs) {
    return fail("failed to create file cache directories: " + dirs.error().message);
  }

  auto pool = db::init_database(*data_dir, options.pool);
  if (!pool) return fail("failed to initialize local SQLite database: " + pool.error().message);

  // The file store is brought in line with its rows before any command can use it.
  if (auto recovered = file_cache::recover_file_store(**pool, *data_dir)) {
    // On failure this object isn't registered at all, while set-up carries on.
    app.state().manage(std::move(recovered->first));
  } else {
    log::error("tamri_desktop_lib::file_cache", "file_cache: start-up sweep failed: {}", recovered.error().message);
  }

  app.state().manage<db::DbPool>(*pool);
  app.state().manage(std::make_shared<ServerUrlState>(initial_server_url()));
  app.state().manage(std::make_shared<ActivePageState>());

  // The engine gets the handle on its start, so the pool, server URL and active page are
  // registered before this point.
  if (options.start_sync_engine) {
    if (auto started = options.start_sync_engine(app); !started) {
      return fail("failed to spawn thread: " + started.error().message);
    }
  }

  // Registered before the check below, which publishes a phase at once when skipped.
  app.state().manage(std::make_shared<updater::UpdateState>());
  spawn_startup_update_check(app, options);
  return ok();
}

}  // namespace tamri::app
