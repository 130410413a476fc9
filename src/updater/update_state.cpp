/*
 * Keeps the current update phase behind a mutex and announces each change as a JSON event.
 * set_update_phase stores the phase before it emits, so a listener that reads the registered state
 * on receiving the event does not find an older phase.
 */
#include "updater/update_state.hpp"

#include "base/log.hpp"
#include "json/writer.hpp"

namespace tamri::updater {

std::string UpdatePhase::to_json() const {
  std::string out;
  json::ObjectWriter w(out);
  switch (kind) {
    case Kind::Checking: w.str("phase", "checking"); break;
    case Kind::UpToDate: w.str("phase", "upToDate"); break;
    case Kind::Available: w.str("phase", "available").str("version", version); break;
    case Kind::Downloading:
      w.str("phase", "downloading").str("version", version).u64("downloaded", downloaded);
      if (total) {
        w.u64("total", *total);
      } else {
        // An unknown size is written as null, so a downloading object has the same keys either
        // way.
        w.null("total");
      }
      break;
    case Kind::Installing: w.str("phase", "installing").str("version", version); break;
    case Kind::Ready: w.str("phase", "ready").str("version", version); break;
    case Kind::Failed:
      w.str("phase", "failed").str("stage", stage == Stage::Check ? "check" : "download").str("message", message);
      break;
  }
  w.close();
  return out;
}

// Returns a copy made under the lock, which stays valid while another thread sets the next phase.
UpdatePhase UpdateState::get() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

void UpdateState::set(UpdatePhase phase) {
  std::lock_guard lock(mutex_);
  phase_ = std::move(phase);
}

void set_update_phase(const framework::AppHandle& app, const UpdatePhase& phase) {
  // Without a registered UpdateState only the storing is skipped; the event still goes out.
  if (auto state = app.state().get<UpdateState>()) state->set(phase);
  // The lock is released before the event goes out.
  if (auto sent = app.emit("update-status", phase.to_json()); !sent) {
    log::warn(log::target::UPDATER, "updater: failed to emit {}: {}", "update-status", sent.error().message);
  }
}

}  // namespace tamri::updater
