// The sync engine: a detached background thread with a single-threaded runtime of its own. Every
// interval (the first one included) it borrows a connection, probes the server's health endpoint,
// reads the queue counts and emits "sync-status": "offline" with the counts when the probe failed;
// otherwise it compacts the queue (unless a replay pass is in progress), reads the counts again, emits
// the status rule's text and, with entries pending, "sync-replay-request" with the bare pending count.
// A cycle whose count query fails emits nothing. No failure of a cycle stops the engine; it ends only
// when its runtime or HTTP client cannot be built.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "sync_engine/health_probe.hpp"
#include "sync_engine/queue.hpp"

namespace tamri::sync_engine {

inline constexpr std::chrono::seconds SYNC_INTERVAL{15};
inline constexpr std::chrono::seconds SYNC_HTTP_TIMEOUT{10};

struct EngineSettings {
  // Slept before every cycle, from the end of one cycle to the start of the next.
  std::chrono::milliseconds interval = SYNC_INTERVAL;
  // Whole-request time-out of the engine's HTTP client.
  std::chrono::milliseconds http_timeout = SYNC_HTTP_TIMEOUT;
  // The base URL used when ServerUrlState is missing or empty (the program passes its initial server
  // URL: VITE_API_URL when set and valid UTF-8, even empty, else the default server).
  std::string fallback_url;
  // Ends the loop at its next wake-up; the program never asks (its engine ends with the process).
  std::stop_token stop;
};

// The body of the engine thread: builds the runtime and the client, then cycles.
void run_sync_engine(framework::AppHandle app, EngineSettings settings = {});

// One cycle, without the sleep.
void run_sync_cycle(const framework::AppHandle& app, HealthProbe& client, const std::string& fallback_url);

// Emits "sync-status" with {"status":..,"pending":..,"failed":..,"conflicts":..}; a failed emit is
// logged at Warn and otherwise ignored.
void emit_sync_status(const framework::AppHandle& app, std::string_view status, const QueueCounts& counts);

std::string sync_status_payload(std::string_view status, const QueueCounts& counts);

}  // namespace tamri::sync_engine
