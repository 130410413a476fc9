// Shared pieces of the sync tests: an in-process application over a real database in a temporary
// folder (with a recording emitter), invocations through the real dispatcher, and the harness.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.hpp"
#include "sync_engine/server_url.hpp"
#include "db/pool.hpp"
#include "framework/app.hpp"
#include "framework/router.hpp"
#include "json/reader.hpp"
#include "support/process.hpp"

namespace tamri::test {

// Runs commands against the application in two ways: inside the test process, and through the
// harness program as a child that gets its lines on standard input. InProcessApp ties a database
// pool, a server URL and a recording emitter to one application core, sends invocations through
// the dispatcher and waits for the responder. The emitter holds events until a test takes them and
// can refuse one event by name. HarnessTest keeps a data folder for the length of a test.
class RecordingEmitter final : public framework::Emitter {
 public:
  Result<void> emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    // A refused event is not recorded, so take() shows just the events that were accepted.
    if (failing_event_ == event) return fail("event channel closed");
    events_.emplace_back(std::string(event), std::string(payload));
    return ok();
  }
  std::vector<std::pair<std::string, std::string>> take() {
    std::lock_guard lock(mutex_);
    // Leaves an empty list behind, so the next call returns just what was emitted since this one.
    return std::exchange(events_, {});
  }
  // One name is held at a time; a second call replaces the first.
  void fail_on(std::string event) {
    std::lock_guard lock(mutex_);
    failing_event_ = std::move(event);
  }

 private:
  std::mutex mutex_;
  std::string failing_event_;
  std::vector<std::pair<std::string, std::string>> events_;
};

using Event = std::pair<std::string, std::string>;
using Events = std::vector<Event>;

// An application with DbPool and ServerUrlState registered over "tamri.db" in a temporary folder.
class InProcessApp {
 public:
  explicit InProcessApp(std::string server_url = "") : dir_(make_temp_dir("tamri-sync")) {
    core_ = std::make_shared<framework::AppCore>();
    core_->identifier = "app.tamri.desktop";
    core_->emitter = emitter_;
    db::PoolSettings settings;
    // With three connections, a test that holds one from conn() still leaves two for the commands
    // it invokes.
    settings.max_size = 3;
    settings.worker_threads = 1;
    auto pool = db::init_database(dir_, settings);
    if (!pool) {
      // A constructor cannot use the ASSERT macros, so the failure is recorded and the pool and
      // server URL stay null; conn() and server_url() must not be used after that.
      ADD_FAILURE() << pool.error().message;
      return;
    }
    pool_ = *pool;
    core_->state.manage(pool_);
    server_url_ = std::make_shared<ServerUrlState>(std::move(server_url));
    core_->state.manage(server_url_);
  }
  ~InProcessApp() {
    // Joined before the folder is removed, so work still on the runtime does not lose its database
    // midway.
    core_->runtime.join();
    std::filesystem::remove_all(dir_);
  }

  framework::AppHandle app() const { return framework::AppHandle(core_); }
  db::PooledConnection conn() { return std::move(*pool_->get()); }
  RecordingEmitter& emitter() { return *emitter_; }
  ServerUrlState& server_url() { return *server_url_; }
  const std::filesystem::path& dir() const { return dir_; }

  // Invokes a command through the real dispatcher and waits for its answer (task commands included).
  framework::Answer invoke(const std::string& command, const std::string& args_json = "{}") {
    // Shared with the responder, because this call may return while set_value is still finishing
    // on another thread.
    auto promise = std::make_shared<std::promise<framework::Answer>>();
    auto future = promise->get_future();
    framework::Invocation inv;
    inv.command = command;
    inv.payload = framework::Arguments(args_json);
    inv.responder = framework::Responder([promise](framework::Answer a) { promise->set_value(std::move(a)); });
    framework::deliver(app(), std::move(inv), commands::handle_invoke);
    // Blocks until the responder is called, so a command that never answers hangs the test here.
    return future.get();
  }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<RecordingEmitter> emitter_ = std::make_shared<RecordingEmitter>();
  std::shared_ptr<framework::AppCore> core_;
  std::shared_ptr<db::DbPool> pool_;
  std::shared_ptr<ServerUrlState> server_url_;
};

inline std::string ok_line(const framework::Answer& a) { return a.ok ? "ok " + a.text : "err " + a.text; }

// The development harness over a data folder of its own.
class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override { xdg_ = make_temp_dir("tamri-xdg"); }
  void TearDown() override { std::filesystem::remove_all(xdg_); }

  ProcessResult invoke(const std::string& lines, const std::string& server_url = "http://127.0.0.1:9") {
    // Each call starts a new process; what one call leaves for the next within a test is in the
    // data folder.
    return run_process(
        TAMRI_INVOKE_BIN, lines,
        {{"XDG_DATA_HOME", xdg_.string()}, {"TAMRI_SKIP_UPDATE_CHECK", "1"}, {"VITE_API_URL", server_url}});
  }
  std::filesystem::path data_dir() const { return xdg_ / "app.tamri.desktop"; }

  std::filesystem::path xdg_;
};

}  // namespace tamri::test
