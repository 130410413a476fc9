/*
 * Drives one update run from the check to the installed package and publishes its steps through
 * set_update_phase. A run starts at checking and ends at up to date, ready or failed; callers
 * learn the outcome from the phase, as nothing is returned. DownloadProgress sits between the
 * download callback and the events and thins out the reports.
 */
#include "updater/update_task.hpp"

#include <cstdlib>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace tamri::updater {
namespace {

using Stage = UpdatePhase::Stage;

// The builder with the endpoint override applied, or the check failure's text.
Result<Updater> prepare(UpdaterBuilder& builder) {
  builder.timeout(CHECK_TIMEOUT);
  // A variable that is set but empty is not ignored: it goes to Url::parse like any other value.
  if (const char* raw = std::getenv("TAMRI_UPDATE_ENDPOINT"); raw != nullptr) {
    auto url = Url::parse(utf8_lossy(raw));
    if (!url) return fail("invalid TAMRI_UPDATE_ENDPOINT: " + url.error().message);
    log::info(log::target::UPDATER, "updater: endpoint overridden to {}", url->redacted());
    if (auto replaced = builder.endpoints({*url}); !replaced) return std::unexpected(replaced.error());
  }
  return builder.build();
}

}  // namespace

std::optional<UpdatePhase> DownloadProgress::on_chunk(std::uint64_t length, std::optional<std::uint64_t> total) {
  downloaded_ += length;
  if (total && *total != 0) {
    // The product is formed in 128 bits so that it cannot overflow. 3700 of 10000 bytes give 37000
    // / 10000 = 3, logged as 30%; a chunk that passes several tenths logs only the last.
    const auto tenth = static_cast<std::uint64_t>(static_cast<unsigned __int128>(downloaded_) * 10 / *total);
    if (tenth > last_tenth_) {
      last_tenth_ = tenth;
      log::debug(log::target::UPDATER, "updater: downloaded {}%", tenth * 10);
    }
  }
  const auto now = now_();
  // The first chunk and the one that reaches the announced size are reported regardless of the
  // interval. Bytes of a skipped chunk are already in downloaded_, so the next event includes
  // them.
  const bool due = !last_event_ || now - *last_event_ >= PROGRESS_INTERVAL || (total && downloaded_ == *total);
  if (!due) return std::nullopt;
  last_event_ = now;
  return UpdatePhase::downloading(version_, downloaded_, total);
}

void run_update_check(const framework::AppHandle& app, UpdaterBuilder builder, SteadyNow now) {
  set_update_phase(app, UpdatePhase::checking());

  auto checked = [&]() -> Result<std::optional<Update>> {
    auto updater = prepare(builder);
    if (!updater) return std::unexpected(updater.error());
    return updater->check();
  }();
  if (!checked) {
    log::warn(log::target::UPDATER, "updater: check failed: {}", checked.error().message);
    set_update_phase(app, UpdatePhase::failed(Stage::Check, checked.error().message));
    return;
  }
  // The Result carries a failed check; the optional inside it is empty when there is no update to
  // install.
  if (!*checked) {
    log::info(log::target::UPDATER, "updater: already up to date");
    set_update_phase(app, UpdatePhase::up_to_date());
    return;
  }

  // Refers into checked, which must outlive the installation, as must progress: the callbacks
  // below capture by reference.
  Update& update = **checked;
  log::info(log::target::UPDATER, "updater: {} -> {} available, downloading", update.current_version, update.version);
  set_update_phase(app, UpdatePhase::available(update.version));
  update.set_timeout(DOWNLOAD_TIMEOUT);

  DownloadProgress progress(update.version, std::move(now));
  const auto installed = update.download_and_install(
      [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        if (auto phase = progress.on_chunk(length, total)) set_update_phase(app, *phase);
      },
      [&] { set_update_phase(app, UpdatePhase::installing(update.version)); });
  if (!installed) {
    log::warn(log::target::UPDATER, "updater: download or install failed: {}", installed.error().message);
    // Stage::Download also covers a failed installation, since Stage has no value of its own for
    // that.
    set_update_phase(app, UpdatePhase::failed(Stage::Download, installed.error().message));
    return;
  }
  log::info(log::target::UPDATER, "updater: {} installed, waiting for the frontend to relaunch", update.version);
  set_update_phase(app, UpdatePhase::ready(update.version));
}

void run_startup_update_check(const framework::AppHandle& app, UpdaterSettings settings, UpdaterOptions options) {
  run_update_check(app, UpdaterBuilder(std::move(settings), std::move(options)));
}

}  // namespace tamri::updater
