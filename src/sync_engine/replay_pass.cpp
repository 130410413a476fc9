/*
 * Tracks whether a replay pass is running, with one mutex guarding the flag, the time of last
 * activity and the compaction call itself. No timer watches for a lapse: active_locked notices it
 * when touch, in_progress or compact_unless_replaying next asks.
 */
#include "sync_engine/replay_pass.hpp"

#include "base/log.hpp"

namespace tamri::sync_engine {

bool ReplayPassState::active_locked(std::chrono::steady_clock::time_point now) {
  // Callers hold mutex_. Clearing the flag here also means the warning is logged once per lapsed
  // pass.
  if (active_ && now - last_activity_ >= timeout_) {
    active_ = false;
    log::warn(log::target::SYNC_ENGINE, "sync: replay pass not reported within {} ms; compaction resumes",
              timeout_.count());
  }
  return active_;
}

void ReplayPassState::begin() {
  std::lock_guard lock(mutex_);
  active_ = true;
  last_activity_ = std::chrono::steady_clock::now();
}

void ReplayPassState::touch() {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // A late touch does not revive a lapsed pass; only begin does.
  if (active_locked(now)) last_activity_ = now;
}

void ReplayPassState::end() {
  std::lock_guard lock(mutex_);
  active_ = false;
}

bool ReplayPassState::in_progress() {
  std::lock_guard lock(mutex_);
  return active_locked(std::chrono::steady_clock::now());
}

bool ReplayPassState::compact_unless_replaying(const std::function<void()>& compact) {
  std::lock_guard lock(mutex_);
  if (active_locked(std::chrono::steady_clock::now())) return false;
  // Runs with mutex_ held, so compact must not call back into this object: std::mutex is not
  // recursive.
  compact();
  return true;
}

ReplayPassState& replay_pass_state(const framework::AppHandle& app) {
  if (auto state = app.state().get<ReplayPassState>()) return *state;
  app.state().manage(std::make_shared<ReplayPassState>());  // a concurrent first use may win; both see one
  return *app.state().get<ReplayPassState>();
}

}  // namespace tamri::sync_engine
