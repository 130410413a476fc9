// A data folder set up by the program's own setup hook (in XDG_DATA_HOME of a temporary folder), with
// its pool, and commands invoked in-process as the window invokes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "db/pool.hpp"
#include "framework/router.hpp"
#include "support/process.hpp"

namespace tamri::test {

class DataFolderTest : public ::testing::Test {
 protected:
  // The setup's options; a test may change them before SetUp.
  app::SetupOptions options_;

  void SetUp() override {
    xdg_ = make_temp_dir("tamri-files");
    ::setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
    ::setenv("TAMRI_SKIP_UPDATE_CHECK", "1", 1);
    auto core = std::make_shared<framework::AppCore>();
    core->identifier = "app.tamri.desktop";
    app_ = framework::AppHandle(core);
    ASSERT_TRUE(app::setup_app(app_, options_));
    pool_ = app_.state().get<db::DbPool>();
  }
  // Ends this instance (its pool, its state and its hold on the file store) and starts the program again
  // on the same data folder, as a new process would.
  void restart() {
    pool_.reset();
    app_ = framework::AppHandle();
    auto core = std::make_shared<framework::AppCore>();
    core->identifier = "app.tamri.desktop";
    app_ = framework::AppHandle(core);
    ASSERT_TRUE(app::setup_app(app_, options_));
    pool_ = app_.state().get<db::DbPool>();
  }

  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(xdg_);
  }

  std::filesystem::path data() const { return xdg_ / "app.tamri.desktop"; }
  std::filesystem::path files() const { return data() / "files"; }

  // "ok: {json}" or "err: {message}".
  std::string invoke(const std::string& command, json::Value args) {
    std::string answer;
    framework::Invocation inv;
    inv.command = command;
    inv.payload = framework::Arguments(args);
    inv.responder = framework::Responder([&](framework::Answer a) { answer = (a.ok ? "ok: " : "err: ") + a.text; });
    framework::deliver(app_, std::move(inv), commands::handle_invoke);
    return answer;
  }

  std::filesystem::path xdg_;
  framework::AppHandle app_;
  std::shared_ptr<db::DbPool> pool_;
};

}  // namespace tamri::test
