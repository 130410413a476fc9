// Queue compaction over 1,000, 10,000 and 50,000 entries (10% of them in mergeable update groups of
// four, 2% in create/delete pairs of one row, the rest single entries), beside the floor: one full
// scan of the same table through raw statements. At the end it prints each size's ratio to its floor
// and the growth from the smallest to the largest size (linear growth is 50x entries in about 50x time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "sync_engine/compaction.hpp"

using namespace tamri;

namespace {

struct Fixture {
  std::filesystem::path dir;
  db::Connection conn;
  std::int64_t expected_removed = 0;
};

std::map<std::int64_t, Fixture> fixtures;

// One database per size, holding the generated queue in `queue_template` to restore before each run.
Fixture& fixture(std::int64_t n) {
  auto it = fixtures.find(n);
  if (it != fixtures.end()) return it->second;
  Fixture f;
  char pattern[] = "/tmp/tamri-bench-XXXXXX";
  f.dir = ::mkdtemp(pattern);
  f.conn = std::move(*db::Connection::open(f.dir / "tamri.db"));
  (void)db::init_connection(f.conn);
  (void)db::run_migrations(f.conn);
  (void)f.conn.execute_batch(
      "CREATE TABLE queue_template AS SELECT * FROM sync_queue WHERE 0;"
      "CREATE TABLE rows_template AS SELECT * FROM database_rows WHERE 0;"
      "INSERT INTO databases (id, workspace_id, page_id, created_by, created_at, updated_at) VALUES ('d', 'w', 'dp', 'u', '', '');");

  struct Entry {
    std::string operation, type, id, payload;
  };
  std::vector<Entry> entries;
  const std::int64_t grouped = n / 10, groups = grouped / 4, pairs = n / 100;
  for (std::int64_t g = 0; g < groups; ++g) {
    for (int k = 0; k < 4; ++k) {
      entries.push_back({"updateRow", "row", "grouped-" + std::to_string(g),
                         R"({"base_updated_at":"2024-05-01T10:00:0)" + std::to_string(k) + R"(Z","cells":{"c)" +
                             std::to_string(k) + R"(":"value )" + std::to_string(g) + R"("},"database_id":"d"})"});
    }
  }
  for (std::int64_t p = 0; p < pairs; ++p) {
    const std::string id = "paired-" + std::to_string(p);
    entries.push_back({"createRow", "row", id, R"({"cells":{},"database_id":"d"})"});
    entries.push_back({"deleteRow", "row", id, R"({"database_id":"d"})"});
    (void)f.conn.execute(
        "INSERT INTO rows_template (id, database_id, cells, position, created_by, created_at, updated_at, dirty)"
        " VALUES (?1, 'd', '{}', 0, 'u', '', '', 1)",
        {id});
  }
  for (std::int64_t i = static_cast<std::int64_t>(entries.size()); i < n; ++i) {
    const std::string id = "single-" + std::to_string(i);
    if (i % 3 == 0) {
      entries.push_back(
          {"createPage", "page", id, R"({"icon":"","parent_id":null,"title":"Page","workspace_id":"w"})"});
    } else {
      entries.push_back(
          {"updatePage", "page", id, R"({"base_updated_at":"2024-05-01T10:00:00Z","title":"Title )" + id + R"("})"});
    }
  }
  std::mt19937 rng(42);
  std::shuffle(entries.begin(), entries.end(), rng);
  (void)f.conn.execute_batch("BEGIN");
  auto insert = f.conn.prepare(
      "INSERT INTO queue_template (id, operation, entity_type, entity_id, payload, created_at, retries, last_error, status)"
      " VALUES (?1, ?2, ?3, ?4, ?5, datetime('now'), 0, NULL, 'pending')");
  std::int64_t id = 0;
  for (const auto& e : entries) {
    (void)insert->bind_all({++id, e.operation, e.type, e.id, e.payload});
    (void)insert->step();
    (void)insert->reset();
  }
  (void)f.conn.execute_batch("COMMIT");
  f.expected_removed = groups * 3 + pairs * 2;
  return fixtures.emplace(n, std::move(f)).first->second;
}

void restore(Fixture& f) {
  (void)f.conn.execute_batch(
      "BEGIN; DELETE FROM sync_queue; INSERT INTO sync_queue SELECT * FROM queue_template;"
      "DELETE FROM database_rows; INSERT INTO database_rows SELECT * FROM rows_template; COMMIT;"
      // The restore's pages are written back now, so no timed commit pays for them.
      "PRAGMA wal_checkpoint(PASSIVE);");
}

// With `write_back`, the timed part also copies the run's pages from the write-ahead log into the
// database file. SQLite does that by itself at the first commit that finds the log above 1,000 pages:
// a run over 50,000 entries changes more pages than that and pays for it inside its commit, a
// smaller run leaves it to a later commit. Counting it for every size compares like with like.
void compact(benchmark::State& state, bool write_back) {
  auto& f = fixture(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    restore(f);
    state.ResumeTiming();
    auto removed = sync_engine::compact_queue(f.conn);
    if (!removed || *removed != f.expected_removed) {
      state.SkipWithError(removed ? "unexpected count of removed entries" : removed.error().message.c_str());
      break;
    }
    if (write_back) (void)f.conn.execute_batch("PRAGMA wal_checkpoint(PASSIVE)");
  }
}

void BM_CompactQueue(benchmark::State& state) { compact(state, false); }
void BM_CompactQueueWrittenBack(benchmark::State& state) { compact(state, true); }

// The floor: every row and column of the queue read once.
void BM_FullScan(benchmark::State& state) {
  auto& f = fixture(state.range(0));
  restore(f);
  for (auto _ : state) {
    auto stmt = f.conn.prepare(
        "SELECT id, operation, entity_type, entity_id, payload, created_at, retries, last_error, status FROM sync_queue");
    std::size_t bytes = 0;
    while (*stmt->step()) {
      auto row = stmt->row();
      bytes += row.text(1)->size() + row.text(3)->size() + row.text(4)->size();
    }
    benchmark::DoNotOptimize(bytes);
  }
}

// Medians of five repetitions, so a busy machine moves the figures less.
BENCHMARK(BM_CompactQueue)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CompactQueueWrittenBack)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FullScan)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Prints the usual table, then the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred) {
        times_[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* n : {"1000", "10000", "50000"}) {
      const double c = times_["BM_CompactQueue/" + std::string(n)];
      const double w = times_["BM_CompactQueueWrittenBack/" + std::string(n)];
      const double s = times_["BM_FullScan/" + std::string(n)];
      std::printf(
          "entries %6s: compaction %8.3f ms (%5.1fx the scan), written back %8.3f ms (%5.1fx), full scan %7.3f ms\n", n,
          c, c / s, w, w / s, s);
    }
    auto growth = [&](const char* name) {
      return times_[std::string(name) + "/50000"] / times_[std::string(name) + "/1000"];
    };
    std::printf(
        "growth 1,000 -> 50,000 entries (aim: at most 55x): compaction %.1fx, written back %.1fx, full scan %.1fx\n",
        growth("BM_CompactQueue"), growth("BM_CompactQueueWrittenBack"), growth("BM_FullScan"));
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (auto& [n, f] : fixtures) {
    f.conn = db::Connection();
    std::filesystem::remove_all(f.dir);
  }
  return 0;
}
