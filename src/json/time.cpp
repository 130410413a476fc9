/*
 * Turns a system_clock time into UTC text: the count since the epoch is split into whole seconds,
 * which gmtime_r breaks into date and time, and a nanosecond remainder, which becomes the
 * fraction.
 */
#include "json/time.hpp"

#include <cstdio>
#include <ctime>

namespace tamri::json {

std::string rfc3339(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(when.time_since_epoch()).count();
  auto secs = ns_total / 1'000'000'000;
  auto nanos = ns_total % 1'000'000'000;
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder: -1 ns
  // becomes second -1 with 999999999 ns, written as 1969-12-31T23:59:59.999999999.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                        tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (nanos != 0) {
    // Zeros are kept within the chosen width: 120 ms gives ".120".
    if (nanos % 1'000'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    } else if (nanos % 1'000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
    } else {
      n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() { return rfc3339(std::chrono::system_clock::now()); }

}  // namespace tamri::json
