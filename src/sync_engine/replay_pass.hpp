// Keeps queue compaction away from a replay pass of the front end. A pass lists the pending entries,
// sends them one by one and deletes each sent entry; a compaction in between could fold a later
// update into an entry already sent, and the pass would then delete the change with it. So a pass
// counts as in progress from the moment the pending entries are listed until its outcome is reported,
// and no compaction starts meanwhile. A pass that is never reported lapses once it has shown no
// activity (listing, deleting or marking entries) for the time-out, so compaction resumes.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

#include "framework/app.hpp"

namespace tamri::sync_engine {

inline constexpr std::chrono::milliseconds REPLAY_PASS_TIMEOUT{120'000};

class ReplayPassState {
 public:
  explicit ReplayPassState(std::chrono::milliseconds timeout = REPLAY_PASS_TIMEOUT) : timeout_(timeout) {}

  // A pass starts: waits for a compaction under way to finish, then holds off the next ones.
  void begin();
  // The pass in progress (if any) is still alive.
  void touch();
  // The pass reported its outcome (or ended without one).
  void end();
  bool in_progress();

  // Runs `compact` unless a pass is in progress; false when it was held off. No pass can start
  // while it runs.
  bool compact_unless_replaying(const std::function<void()>& compact);

 private:
  bool active_locked(std::chrono::steady_clock::time_point now);

  std::mutex mutex_;
  std::chrono::milliseconds timeout_;
  bool active_ = false;
  std::chrono::steady_clock::time_point last_activity_{};
};

// The application's replay-pass state, registered on first use.
ReplayPassState& replay_pass_state(const framework::AppHandle& app);

}  // namespace tamri::sync_engine
