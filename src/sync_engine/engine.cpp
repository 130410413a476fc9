/*
 * Drives a timer loop that probes the server and turns the outcome and the queue counts into
 * front-end events. run_sync_engine keeps the io_context and the EngineLoop as its own locals and
 * blocks in run(); each wake-up calls run_sync_cycle and then arms the next wait. A cycle holds
 * one pooled connection from before the probe until its last count. Its early returns end that
 * cycle only, so the next one starts afresh.
 */
#include "sync_engine/engine.hpp"

#include <exception>
#include <memory>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "base/log.hpp"
#include "base/url_text.hpp"
#include "sync_engine/server_url.hpp"
#include "db/pool.hpp"
#include "json/writer.hpp"
#include "sync_engine/compaction.hpp"
#include "sync_engine/replay_pass.hpp"

namespace tamri::sync_engine {

namespace target = log::target;

std::string sync_status_payload(std::string_view status, const QueueCounts& counts) {
  std::string out;
  json::ObjectWriter w(out);
  w.str("status", status)
      .i64("pending", counts.pending)
      .i64("failed", counts.failed)
      .i64("conflicts", counts.conflicts);
  w.close();
  return out;
}

void emit_sync_status(const framework::AppHandle& app, std::string_view status, const QueueCounts& counts) {
  if (auto r = app.emit("sync-status", sync_status_payload(status, counts)); !r) {
    log::warn(target::SYNC_ENGINE, "sync: failed to emit sync-status: {}", r.error().message);
  }
}

void run_sync_cycle(const framework::AppHandle& app, HealthProbe& client, const std::string& fallback_url) {
  auto pool = app.state().get<db::DbPool>();
  if (!pool) return;
  auto conn = pool->get();
  if (!conn) {
    log::error(target::SYNC_ENGINE, "sync: db pool unavailable: {}", conn.error().message);
    return;
  }

  // Looked up anew in each cycle, so a changed server URL takes effect at the next probe without
  // restarting the engine.
  std::string base = fallback_url;
  if (auto server = app.state().get<ServerUrlState>()) {
    if (auto value = server->get(); !value.empty()) base = std::move(value);
  }
  const std::string url = health_url(base);
  const ProbeOutcome probe = client.get(url);
  // The switch only logs. A failed probe does not return here, because the offline event still
  // needs the counts read below.
  switch (probe.kind) {
    case ProbeOutcome::Kind::Failed:
      log::warn(target::SYNC_ENGINE, "sync: health check {} failed: {}", redact_url(url), probe.error);
      break;
    case ProbeOutcome::Kind::Status:
      log::warn(target::SYNC_ENGINE, "sync: health check {} -> HTTP {}", redact_url(url), status_text(probe.status));
      break;
    case ProbeOutcome::Kind::Reachable: break;
  }

  auto counts = read_queue_counts(**conn);
  if (!counts) {
    log::error(target::SYNC_ENGINE, "sync: failed to read queue counts: {}", counts.error().message);
    return;
  }
  if (!probe.reachable()) {
    emit_sync_status(app, "offline", *counts);
    return;
  }

  // The result tells whether the callback ran, not whether compaction succeeded: a failed
  // compact_queue is logged inside and compacted is still true.
  const bool compacted = replay_pass_state(app).compact_unless_replaying([&] {
    if (auto removed = compact_queue(**conn); !removed) {
      log::error(target::SYNC_ENGINE, "sync: queue compaction failed: {}", removed.error().message);
    }
  });
  if (!compacted) log::debug(target::SYNC_ENGINE, "sync: queue compaction held off while a replay pass runs");

  // Compaction may have removed entries, so the counts taken before it can no longer be reported.
  counts = read_queue_counts(**conn);
  if (!counts) {
    log::error(target::SYNC_ENGINE, "sync: failed to read queue counts: {}", counts.error().message);
    return;
  }
  emit_sync_status(app, sync_status_for_counts(*counts), *counts);
  // This looks at pending alone, not at the status text: with 3 pending and 1 failed the status is
  // "error", yet the request still goes out with "3".
  if (counts->pending > 0) {
    if (auto r = app.emit("sync-replay-request", std::to_string(counts->pending)); !r) {
      log::warn(target::SYNC_ENGINE, "sync: failed to emit sync-replay-request: {}", r.error().message);
    }
  }
}

namespace {

// The engine's loop on its runtime: sleep, cycle, sleep again.
struct EngineLoop {
  framework::AppHandle app;
  EngineSettings settings;
  HealthProbe client;
  std::string fallback_url;
  asio::steady_timer timer;

  void schedule() {
    timer.expires_after(settings.interval);
    // The next wait is armed only after the cycle returns, so two cycles cannot overlap. The
    // handler captures this, so the loop must stay in place until run() has returned.
    timer.async_wait([this](const std::error_code& ec) {
      // Returning without schedule() leaves the io_context with no work, which lets run() return.
      if (ec || settings.stop.stop_requested()) return;
      // Caught inside the handler because an exception that left it would come out of run() and
      // end the engine.
      try {
        run_sync_cycle(app, client, fallback_url);
      } catch (const std::exception& e) {
        log::error(target::SYNC_ENGINE, "sync: cycle failed: {}", e.what());
      } catch (...) {
        log::error(target::SYNC_ENGINE, "sync: cycle failed");
      }
      schedule();
    });
  }
};

}  // namespace

void run_sync_engine(framework::AppHandle app, EngineSettings settings) {
  std::unique_ptr<asio::io_context> runtime;
  try {
    runtime = std::make_unique<asio::io_context>(1);
  } catch (const std::exception& e) {
    log::error(target::SYNC_ENGINE, "sync: failed to build async runtime: {}", e.what());
    return;
  }
  auto client = HealthProbe::build(settings.http_timeout);
  if (!client) {
    log::error(target::SYNC_ENGINE, "sync: failed to build HTTP client: {}", client.error().message);
    return;
  }
  try {
    // settings is copied, not moved, since its fallback_url and stop token are still read
    // afterwards. The loop's timer must be destroyed before the runtime it refers to, hence the
    // order of declaration.
    EngineLoop loop{std::move(app), settings, std::move(*client), settings.fallback_url, asio::steady_timer(*runtime)};
    // Runs on the thread that requests the stop and makes run() return without waiting out the
    // interval; a cycle already under way finishes first. If the stop was requested earlier, the
    // callback runs in this constructor and run() returns at once.
    std::stop_callback on_stop(settings.stop, [&runtime] { runtime->stop(); });
    loop.schedule();
    runtime->run();
  } catch (const std::exception& e) {
    log::error(target::SYNC_ENGINE, "sync: engine stopped: {}", e.what());
  } catch (...) {
    log::error(target::SYNC_ENGINE, "sync: engine stopped");
  }
}

}  // namespace tamri::sync_engine
