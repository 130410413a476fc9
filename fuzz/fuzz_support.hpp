// What the fuzz targets share: one real data folder per process (the real setup, without the sync
// engine and the update check), and harness lines delivered to the dispatcher as the harness does.
// The two task commands are left out: they reach the network and the system browser.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/setup.hpp"
#include "base/log.hpp"
#include "commands/dispatch.hpp"
#include "framework/router.hpp"
#include "json/fast.hpp"
#include "tools/harness_input.hpp"

namespace tamri::fuzz {

inline framework::AppHandle& app() {
  static framework::AppHandle handle = [] {
    log::init(log::Settings{.console = log::Settings::Console::None});
    std::string dir = (std::filesystem::temp_directory_path() / "tamri-fuzz-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    ::setenv("TAMRI_SKIP_UPDATE_CHECK", "1", 1);
    auto core = std::make_shared<framework::AppCore>();
    core->identifier = "app.tamri.desktop";
    framework::AppHandle h(core);
    if (!app::setup_app(h)) std::abort();
    return h;
  }();
  return handle;
}

// One harness line, {"cmd": NAME, "args": VALUE} or {"cmd": NAME, "bytes": "text"}, read as the harness
// reads it (from a copy followed by the parser's padding); answered in place.
inline void run_line(std::string_view text) {
  auto copy = std::make_shared<std::string>();
  copy->reserve(text.size() + json::TEXT_PADDING);
  copy->assign(text);
  auto read = tools::read_invocation(copy, *copy);
  if (!read) return;
  framework::Invocation inv = std::move(*read);
  if (inv.command == "check_server_reachable" || inv.command == "oauth_loopback_authorize") return;
  bool answered = false;
  inv.responder = framework::Responder([&](framework::Answer) { answered = true; });
  framework::deliver(app(), std::move(inv), commands::handle_invoke);
  if (!answered) std::abort();  // every invocation is answered, synchronous commands before they return
}

}  // namespace tamri::fuzz
