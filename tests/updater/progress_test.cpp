// The download progress throttle: which chunks publish a downloading phase and which percentages are
// logged, driven by a clock the test sets.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "updater/update_task.hpp"

using namespace tamri;
using namespace std::chrono_literals;

namespace {

// One call to on_chunk. The length is that of this chunk alone, the total is empty when the size
// is unknown, and at_ms counts from the start of the case, not from the previous chunk.
struct Chunk {
  std::uint64_t length;
  std::optional<std::uint64_t> total;
  int at_ms;
};

struct Case {
  const char* name;
  std::vector<Chunk> chunks;
  std::vector<std::uint64_t> published;  // downloaded of each published phase, in order
  std::vector<std::string> logged;       // the percentage records, in order
};

}  // namespace

TEST(DownloadProgress, ThrottlesEventsAndLogsEachTenthOnce) {
  const auto n = std::nullopt;
  // With an unknown size, events come at 0, 150 and 300 ms, carrying 7, 4 * 7 = 28 and 6 * 7 = 42
  // bytes. The chunk at 299 ms is 149 ms after the last event and stays silent. A step from 5% to
  // 45% logs 40% alone, and 10 of 30 bytes, 33%, logs 30%.
  const Case cases[] = {
      {"known size, fast chunks: the first and the last",
       {{10, 100, 0},
        {10, 100, 10},
        {10, 100, 20},
        {10, 100, 30},
        {10, 100, 40},
        {10, 100, 50},
        {10, 100, 60},
        {10, 100, 70},
        {10, 100, 80},
        {10, 100, 90}},
       {10, 100},
       {"10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%"}},
      {"unknown size: the first, then one per 150 ms, no percentages",
       {{7, n, 0}, {7, n, 100}, {7, n, 149}, {7, n, 150}, {7, n, 299}, {7, n, 300}, {7, n, 310}},
       {7, 28, 42},
       {}},
      {"last chunk within 150 ms of the previous event is still published",
       {{10, 30, 0}, {10, 30, 100}, {10, 30, 120}},
       {10, 30},
       {"30%", "60%", "100%"}},
      {"several tenths in one chunk log the newest once",
       {{5, 100, 0}, {40, 100, 200}, {3, 100, 210}, {52, 100, 400}},
       {5, 45, 100},
       {"40%", "100%"}},
      {"a known size of 0 logs nothing", {{5, 0, 0}, {5, 0, 10}, {5, 0, 200}}, {5, 15}, {}},
      {"a large size is counted without overflow",
       {{1ull << 62, 1ull << 63, 0}, {1ull << 62, 1ull << 63, 1}},
       {1ull << 62, 1ull << 63},
       {"50%", "100%"}},
  };
  for (const auto& c : cases) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    const auto start = now;
    // The clock reads now by reference, so assigning now in the loop below moves the throttle's
    // time.
    updater::DownloadProgress progress("0.3.0", [&] { return now; });
    log::Capture capture;
    std::vector<std::uint64_t> published;
    for (const auto& chunk : c.chunks) {
      now = start + std::chrono::milliseconds(chunk.at_ms);
      if (auto phase = progress.on_chunk(chunk.length, chunk.total)) {
        // The expected phase borrows the downloaded count from the actual one, so this checks the
        // version and total. The counts themselves are compared after the loop.
        EXPECT_EQ(*phase, updater::UpdatePhase::downloading("0.3.0", phase->downloaded, chunk.total)) << c.name;
        published.push_back(phase->downloaded);
      }
    }
    std::vector<std::string> logged;
    for (const auto& r : capture.records()) {
      // Other records may be captured as well. The matching ones are cut down to the percentage,
      // such as "10%".
      if (r.message.starts_with("updater: downloaded ")) {
        EXPECT_EQ(r.level, log::Level::Debug);
        EXPECT_EQ(r.target, "tamri_desktop_lib::updater");
        logged.push_back(r.message.substr(std::string("updater: downloaded ").size()));
      }
    }
    EXPECT_EQ(published, c.published) << c.name;
    EXPECT_EQ(logged, c.logged) << c.name;
  }
}
