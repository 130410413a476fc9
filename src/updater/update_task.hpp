// The start-up update task: checks for a newer release, downloads, verifies and installs it, and
// publishes every phase through `set_update_phase` (checking; then upToDate, failed at the check, or
// available, downloading…, installing, then ready or failed at the download). Nothing retries; the
// front end restarts the program once the phase is ready.
//
// TAMRI_UPDATE_ENDPOINT, when set, replaces the configured manifest endpoint (it must be an absolute
// https URL). The public key always comes from the compiled settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "framework/app.hpp"
#include "updater/update_state.hpp"
#include "updater/updater.hpp"

namespace tamri::updater {

inline constexpr std::chrono::seconds CHECK_TIMEOUT{15};
inline constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{600};
// Least time between two downloading events, except the first and the last.
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{150};

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// Download progress of one package: counts the received bytes, logs "updater: downloaded {}%" at
// Debug for each new tenth of a known size, and says when a downloading phase is due (the first
// chunk, then at least PROGRESS_INTERVAL after the last event, and always once everything arrived).
class DownloadProgress {
 public:
  DownloadProgress(std::string version, SteadyNow now) : version_(std::move(version)), now_(std::move(now)) {}
  // The downloading phase to publish for this chunk, if one is due.
  std::optional<UpdatePhase> on_chunk(std::uint64_t length, std::optional<std::uint64_t> total);

 private:
  std::string version_;
  SteadyNow now_;
  std::uint64_t downloaded_ = 0;
  std::uint64_t last_tenth_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_event_;
};

// The task with the compiled settings, as setup starts it on the shared runtime.
void run_startup_update_check(const framework::AppHandle& app, UpdaterSettings settings, UpdaterOptions options);

// The same with the given builder and clock.
void run_update_check(
    const framework::AppHandle& app, UpdaterBuilder builder,
    SteadyNow now = [] { return std::chrono::steady_clock::now(); });

}  // namespace tamri::updater
