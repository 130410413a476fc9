/*
 * Resolves folders and emits events through the core that AppHandle copies share. The folder
 * lookups build on each other: app_log_dir asks app_data_dir, which asks xdg_data_home, and a
 * failure at the bottom is passed up unchanged. Nothing here creates a folder.
 */
#include "framework/app.hpp"

#include <cstdlib>

namespace tamri::framework {

Result<void> AppHandle::emit(std::string_view event, std::string_view payload_json) const {
  if (!core_->emitter) return fail("no event listener attached");
  return core_->emitter->emit(event, payload_json);
}

Result<std::filesystem::path> xdg_data_home() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr) {
    std::filesystem::path p(xdg);
    // An empty or relative value falls through to HOME: "data" is ignored, "/data" is taken.
    if (p.is_absolute()) return p;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return fail("unknown path");
}

Result<std::filesystem::path> AppHandle::app_data_dir() const {
  auto base = xdg_data_home();
  if (!base) return base;
  return *base / core_->identifier;
}

Result<std::filesystem::path> AppHandle::app_log_dir() const {
  auto dir = app_data_dir();
  if (!dir) return dir;
  return *dir / "logs";
}

}  // namespace tamri::framework
