// The application handle that commands, tasks and background threads hold: managed state, event
// emission, the shared runtime and the application's folders. Copies are cheap and share one core.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "framework/emitter.hpp"
#include "framework/opener.hpp"
#include "framework/runtime.hpp"
#include "framework/state.hpp"

namespace tamri::framework {

struct AppCore {
  std::string identifier;  // reverse-domain application identifier, names the data folder
  StateRegistry state;
  std::shared_ptr<Emitter> emitter;
  std::shared_ptr<Opener> opener = std::make_shared<LauncherOpener>();
  Runtime runtime;
};

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  StateRegistry& state() const { return core_->state; }
  Runtime& runtime() const { return core_->runtime; }
  const std::string& identifier() const { return core_->identifier; }
  Opener& opener() const { return *core_->opener; }
  // Emits an event to the front end; fails when no emitter is attached.
  Result<void> emit(std::string_view event, std::string_view payload_json) const;
  // The application data folder, resolved on every use; "unknown path" when no folder can be found.
  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> app_log_dir() const;

 private:
  std::shared_ptr<AppCore> core_;
};

// The XDG data directory: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
Result<std::filesystem::path> xdg_data_home();

}  // namespace tamri::framework
