// File cache: serving a large file through the "tamri-local" handler against reading it straight from
// disk, and cache_file_data with 10,000 cached files present (pictures of 20 KB to 5 MB, eviction check
// included) against its floor measured in the same run: the decoded bytes written to a file plus the
// row inserted, each picture written by both in turn. Each figure is the median of 15 rounds, with the
// ratio to the floor (on a shared machine the medians of 7 rounds moved by up to a fifth between runs).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <filesystem>
#include <fstream>

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "db/pool.hpp"
#include "file_cache/base64.hpp"
#include "framework/router.hpp"
#include "json/fast.hpp"
#include "json/writer.hpp"
#include "protocol/local_file.hpp"
#include "support/ratio_main.hpp"

namespace fs = std::filesystem;
using namespace tamri;

namespace {

struct Env {
  fs::path xdg;
  framework::AppHandle app;
  std::shared_ptr<db::DbPool> pool;
  fs::path files;

  Env() {
    char tmpl[] = "/tmp/tamri-bench-XXXXXX";
    xdg = ::mkdtemp(tmpl);
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ::setenv("TAMRI_SKIP_UPDATE_CHECK", "1", 1);
    auto core = std::make_shared<framework::AppCore>();
    core->identifier = "app.tamri.desktop";
    app = framework::AppHandle(core);
    if (!app::setup_app(app)) std::abort();
    pool = app.state().get<db::DbPool>();
    files = xdg / "app.tamri.desktop" / "files";
  }
  ~Env() { fs::remove_all(xdg); }
};

Env& env() {
  static Env e;
  return e;
}

// Reads a file the way the window streams a response body: in 64 KiB chunks.
std::size_t stream_file(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY);
  static char buf[1 << 16];
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

constexpr std::size_t BIG = 50 * 1024 * 1024;

void prepare_big_file() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& e = env();
  std::ofstream(e.files / "big.bin", std::ios::binary) << std::string(BIG, 'x');
  auto conn = e.pool->get();
  (void)(*conn)->execute(
      "INSERT OR REPLACE INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url) "
      "VALUES ('big.bin', 'big.bin', 'big.bin', 'application/octet-stream', ?1, 'https://s/big')",
      {static_cast<std::int64_t>(BIG)});
}

void BM_ServeLargeFile_Floor_ReadFromDisk(benchmark::State& state) {
  prepare_big_file();
  for (auto _ : state) benchmark::DoNotOptimize(stream_file(env().files / "big.bin"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BIG));
}

void BM_ServeLargeFile_Handler(benchmark::State& state) {
  prepare_big_file();
  for (auto _ : state) {
    auto r = protocol::local_file_response(env().app, "tamri-local://localhost/big.bin");
    benchmark::DoNotOptimize(stream_file(*r.file));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BIG));
}

// 10,000 cached files present (rows and files of 1,000 bytes), as a cache that has been in use.
void prepare_rows() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& e = env();
  auto conn = e.pool->get();
  (void)(*conn)->execute_batch("BEGIN");
  const std::string bytes(1000, 'r');
  for (int i = 0; i < 10'000; ++i) {
    const auto id = "row" + std::to_string(i) + ".jpg";
    std::ofstream(e.files / id, std::ios::binary) << bytes;
    (void)(*conn)->execute(
        "INSERT INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url) "
        "VALUES (?1, ?1, ?1, 'image/jpeg', 1000, 'https://s/x')",
        {id});
  }
  (void)(*conn)->execute_batch("COMMIT");
}

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Pictures as users cache them: compressed bytes (random, as a JPEG's are) of `sizes`, the ids and
// file names the front end gives them, and their base64 text as it crosses the channel.
struct Picture {
  std::string id;
  std::string bytes;
  std::string args_text;  // the arguments' JSON text, as the message channel carries it
};

std::vector<Picture> pictures(const std::vector<std::size_t>& sizes, const std::string& prefix) {
  std::mt19937_64 rng(42);
  std::vector<Picture> out;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    Picture p;
    p.id = prefix + std::to_string(i);
    p.bytes.resize(sizes[i]);
    for (auto& c : p.bytes) c = static_cast<char>(rng());
    p.args_text = json::to_text(
        json::Value{{"file_id", p.id},
                    {"data_base64", file_cache::base64_encode(p.bytes)},
                    {"filename", "IMG_" + std::to_string(1000 + i) + ".JPG"},
                    {"content_type", "image/jpeg"},
                    {"server_url", "https://files.example.com/api/v1/files/" + p.id + "/content"},
                    {"page_id", "page-" + std::to_string(i % 7)}});
    out.push_back(std::move(p));
  }
  return out;
}

// The floor: the decoded bytes written to their file and the row inserted, nothing else (one
// prepared statement, committing by itself).
class Floor {
 public:
  Floor() : conn_(std::move(*env().pool->get())) {
    sqlite3_prepare_v2(conn_->handle(),
                       "INSERT OR REPLACE INTO cached_files (id, local_path, filename, content_type, size_bytes, "
                       "server_url, cached_at, last_accessed_at, page_id) VALUES (?1, ?1, ?2, 'image/jpeg', ?3, ?4, "
                       "datetime('now'), datetime('now'), ?5)",
                       -1, &stmt_, nullptr);
  }
  ~Floor() { sqlite3_finalize(stmt_); }

  double ms(const Picture& p) {
    const std::string name = "floor-" + p.id + ".jpg";
    const auto start = Clock::now();
    // The old copy removed and the bytes written under the free name: the quickest plain way on ext4,
    // where a file truncated to nothing and written again has its blocks allocated at close, and a file
    // renamed over another at the rename.
    const auto path = env().files / name;
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::write(fd, p.bytes.data(), p.bytes.size()));
    ::close(fd);
    sqlite3_bind_text(stmt_, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt_, 2, "IMG.JPG", -1, SQLITE_STATIC);
    sqlite3_bind_int64(stmt_, 3, static_cast<sqlite3_int64>(p.bytes.size()));
    sqlite3_bind_text(stmt_, 4, "https://files.example.com/x", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt_, 5, "page", -1, SQLITE_STATIC);
    sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

 private:
  db::PooledConnection conn_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The command as the front end calls it: the arguments' text as the channel hands it over (owned, with
// the parser's padding after it), decoding, the write aside, the row and its record in one
// transaction, the rename, and the eviction's look at the total.
double command_ms(benchmark::State& state, const Picture& p) {
  std::string text;
  text.reserve(p.args_text.size() + json::TEXT_PADDING);
  text.assign(p.args_text);
  framework::Invocation inv;
  inv.command = "cache_file_data";
  bool ok = false;
  inv.responder = framework::Responder([&](framework::Answer a) { ok = a.ok; });
  const auto start = Clock::now();
  inv.payload = framework::Arguments(std::move(text));
  framework::deliver(env().app, std::move(inv), commands::dispatch_command);
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!ok) state.SkipWithError("cache_file_data failed");
  return took;
}

// cache_file_data against its floor. Each round writes every picture twice, once through the floor and
// once through the command, one right after the other (which goes first alternates), so both meet the
// same state of the disk and the machine; the figures are the medians of the rounds' totals and of
// their ratios.
void run_rounds(benchmark::State& state, const std::vector<Picture>& set) {
  prepare_rows();
  Floor floor_writer;
  for (const auto& p : set) {  // warm: files and rows exist, as every later round replaces them
    (void)floor_writer.ms(p);
    (void)command_ms(state, p);
  }
  std::vector<double> ours, floor, ratios;
  bool floor_first = true;
  for (auto _ : state) {
    double o = 0, f = 0;
    for (const auto& p : set) {
      if (floor_first) {
        f += floor_writer.ms(p);
        o += command_ms(state, p);
      } else {
        o += command_ms(state, p);
        f += floor_writer.ms(p);
      }
      floor_first = !floor_first;
    }
    ours.push_back(o);
    floor.push_back(f);
    ratios.push_back(f > 0 ? o / f : 0);
    state.SetIterationTime(o / 1000);
  }
  const double o = median(ours), f = median(floor);
  state.counters["ours_ms"] = o;
  state.counters["floor_ms"] = f;
  state.counters["ratio"] = f > 0 ? o / f : 0;
  state.counters["ratio_median"] = median(ratios);
  std::size_t bytes = 0;
  for (const auto& p : set) bytes += p.bytes.size();
  state.counters["mb_per_round"] = static_cast<double>(bytes) / 1e6;
}

// One size at a time: 20 KB, 200 KB, 1 MB, 5 MB.
void BM_CacheFileData(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::size_t count = std::max<std::size_t>(4, 8'000'000 / size);
  run_rounds(state, pictures(std::vector<std::size_t>(count, size), "s" + std::to_string(size) + "-"));
}

// A page's worth of pictures of mixed sizes between 20 KB and 5 MB (spread evenly on a log scale).
void BM_CacheFileDataMixed(benchmark::State& state) {
  std::vector<std::size_t> sizes;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> exponent(std::log(20'000.0), std::log(5'000'000.0));
  for (int i = 0; i < 24; ++i) sizes.push_back(static_cast<std::size_t>(std::exp(exponent(rng))));
  run_rounds(state, pictures(sizes, "mix-"));
}

}  // namespace

BENCHMARK(BM_ServeLargeFile_Floor_ReadFromDisk)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ServeLargeFile_Handler)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CacheFileData)
    ->Arg(20'000)
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->Arg(5'000'000)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheFileDataMixed)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
TAMRI_BENCHMARK_MAIN()
