// The setup hook: runs once on the main thread before any command. In order: resolve the application
// data folder, create the file-cache folders, open and migrate "tamri.db" and build the pool, register
// DbPool, ServerUrlState and ActivePageState, start the sync engine, register UpdateState, then start
// or skip the start-up update check.
#pragma once

#include <functional>
#include <string>

#include "base/result.hpp"
#include "db/pool.hpp"
#include "framework/app.hpp"

namespace tamri::app {

struct SetupOptions {
  db::PoolSettings pool;
  // Starts the sync-engine thread with the handle (none: no engine in this build or test).
  std::function<Result<void>(const framework::AppHandle&)> start_sync_engine;
  // Starts the update task with the handle (none: no update task in this build or test).
  std::function<void(const framework::AppHandle&)> start_update_check;
};

// The options the program runs with: the real sync engine and update task, the pool's settings.
SetupOptions default_setup_options();

// A failure carries the fixed text and the error: "failed to initialize local SQLite database: ...".
Result<void> setup_app(const framework::AppHandle& app, const SetupOptions& options = {});

// The initial server URL: VITE_API_URL when set and valid UTF-8 (unchanged, even empty), else the default.
std::string initial_server_url();

// Publishes upToDate when TAMRI_SKIP_UPDATE_CHECK is present (any value), else starts the check.
void spawn_startup_update_check(const framework::AppHandle& app, const SetupOptions& options);

}  // namespace tamri::app
