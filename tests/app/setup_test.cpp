#include <gtest/gtest.h>

#include <cstdlib>

#include "app/setup.hpp"
#include "base/log.hpp"
#include "page_cache/active_page.hpp"
#include "sync_engine/server_url.hpp"
#include "support/process.hpp"
#include "updater/update_state.hpp"

namespace fs = std::filesystem;
using namespace tamri;

namespace {

class RecordingEmitter final : public framework::Emitter {
 public:
  Result<void> emit(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), std::string(payload));
    return ok();
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
};

}  // namespace

TEST(InitialServerUrl, FromTheEnvironmentUnchangedElseTheDefault) {
  ::unsetenv("VITE_API_URL");
  EXPECT_EQ(app::initial_server_url(), "http://localhost:8080");
  ::setenv("VITE_API_URL", "", 1);
  EXPECT_EQ(app::initial_server_url(), "");
  ::setenv("VITE_API_URL", "  https://example.test/  ", 1);
  EXPECT_EQ(app::initial_server_url(), "  https://example.test/  ");
  ::setenv("VITE_API_URL", "https://bad\xff.test", 1);
  EXPECT_EQ(app::initial_server_url(), "http://localhost:8080");
  ::unsetenv("VITE_API_URL");
}

TEST(SetupApp, RegistersStateInOrderAndStartsBackgroundWork) {
  const auto xdg = test::make_temp_dir("tamri-setup");
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  ::unsetenv("TAMRI_SKIP_UPDATE_CHECK");
  auto core = std::make_shared<framework::AppCore>();
  core->identifier = "app.tamri.desktop";
  auto emitter = std::make_shared<RecordingEmitter>();
  core->emitter = emitter;
  framework::AppHandle app(core);

  bool engine_saw_state = false;
  bool update_started = false;
  app::SetupOptions options;
  options.start_sync_engine = [&](const framework::AppHandle& h) -> Result<void> {
    // The engine looks both up through the handle, so they are registered before it starts.
    engine_saw_state = h.state().get<db::DbPool>() && h.state().get<ServerUrlState>() &&
                       !h.state().get<updater::UpdateState>();
    return ok();
  };
  options.start_update_check = [&](const framework::AppHandle& h) {
    update_started = h.state().get<updater::UpdateState>() != nullptr;
  };
  ASSERT_TRUE(app::setup_app(app, options));
  EXPECT_TRUE(engine_saw_state);
  EXPECT_TRUE(update_started);
  EXPECT_TRUE(app.state().get<ActivePageState>());
  EXPECT_FALSE(app.state().get<ActivePageState>()->get());
  EXPECT_EQ(app.state().get<updater::UpdateState>()->get(), updater::UpdatePhase::checking());
  EXPECT_TRUE(emitter->events.empty());

  // With the skip variable present (even empty), setup publishes upToDate and starts no check.
  auto core2 = std::make_shared<framework::AppCore>();
  core2->identifier = "app.tamri.desktop";
  core2->emitter = emitter;
  ::setenv("TAMRI_SKIP_UPDATE_CHECK", "", 1);
  update_started = false;
  log::Capture capture;
  ASSERT_TRUE(app::setup_app(framework::AppHandle(core2), options));
  EXPECT_FALSE(update_started);
  EXPECT_TRUE(capture.contains("updater: startup check skipped (dev build or TAMRI_SKIP_UPDATE_CHECK)"));
  ASSERT_EQ(emitter->events.size(), 1u);
  EXPECT_EQ(emitter->events[0], std::make_pair(std::string("update-status"), std::string(R"({"phase":"upToDate"})")));

  // A sync engine that cannot start ends setup with its text.
  auto core3 = std::make_shared<framework::AppCore>();
  core3->identifier = "app.tamri.desktop";
  options.start_sync_engine = [](const framework::AppHandle&) -> Result<void> {
    return fail("Resource temporarily unavailable");
  };
  auto r = app::setup_app(framework::AppHandle(core3), options);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "failed to spawn thread: Resource temporarily unavailable");
  ::unsetenv("TAMRI_SKIP_UPDATE_CHECK");
  ::unsetenv("XDG_DATA_HOME");
  fs::remove_all(xdg);
}

TEST(UpdatePhase, JsonForms) {
  using updater::UpdatePhase;
  const std::pair<UpdatePhase, const char*> cases[] = {
      {UpdatePhase::checking(), R"({"phase":"checking"})"},
      {UpdatePhase::up_to_date(), R"({"phase":"upToDate"})"},
      {UpdatePhase::available("0.3.0"), R"({"phase":"available","version":"0.3.0"})"},
      {UpdatePhase::downloading("0.3.0", 10, std::nullopt),
       R"({"phase":"downloading","version":"0.3.0","downloaded":10,"total":null})"},
      {UpdatePhase::downloading("0.3.0", 10, 18446744073709551615ull),
       R"({"phase":"downloading","version":"0.3.0","downloaded":10,"total":18446744073709551615})"},
      {UpdatePhase::installing("0.3.0"), R"({"phase":"installing","version":"0.3.0"})"},
      {UpdatePhase::ready("0.3.0"), R"({"phase":"ready","version":"0.3.0"})"},
      {UpdatePhase::failed(UpdatePhase::Stage::Check, "bad \"url\""),
       R"({"phase":"failed","stage":"check","message":"bad \"url\""})"},
      {UpdatePhase::failed(UpdatePhase::Stage::Download, "x"),
       R"({"phase":"failed","stage":"download","message":"x"})"},
  };
  for (const auto& [phase, text] : cases) EXPECT_EQ(phase.to_json(), text);
}
