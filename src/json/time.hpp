// Timestamps written by the native side.
#pragma once

#include <chrono>
#include <string>

namespace tamri::json {

// RFC 3339 text in UTC: "2026-12-17T04:05:06+00:00", with ".123", ".123456" or ".123456789" when the
// second has a fraction (3 digits for whole milliseconds, 6 for whole microseconds, else 9).
std::string rfc3339(std::chrono::system_clock::time_point when);
std::string now_rfc3339();

}  // namespace tamri::json
