// File cache: serving a large file through the "tamri-local" handler against reading it straight from
// disk, and cache_file_data (with 10,000 cached rows, eviction check included) against write().
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "db/pool.hpp"
#include "file_cache/base64.hpp"
#include "framework/invoke.hpp"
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

constexpr std::size_t SMALL = 100 * 1024;

void prepare_rows() {
  static bool done = false;
  if (done) return;
  done = true;
  auto conn = env().pool->get();
  (void)(*conn)->execute_batch("BEGIN");
  for (int i = 0; i < 10'000; ++i) {
    const auto id = "row" + std::to_string(i) + ".bin";
    (void)(*conn)->execute(
        "INSERT INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url) "
        "VALUES (?1, ?1, ?1, 'application/octet-stream', 1000, 'https://s/x')",
        {id});
  }
  (void)(*conn)->execute_batch("COMMIT");
}

void BM_CacheFile_Floor_Write(benchmark::State& state) {
  prepare_rows();
  const std::string bytes(SMALL, 'y');
  for (auto _ : state) {
    const auto tmp = env().files / "floor.bin";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::close(fd);
  }
}

void BM_CacheFile_Command(benchmark::State& state) {
  prepare_rows();
  const auto data = file_cache::base64_encode(std::string(SMALL, 'y'));
  json::Value args = {{"file_id", "bench"},   {"data_base64", data},        {"filename", "b.bin"},
                      {"content_type", "x"}, {"server_url", "https://s/b"}};
  for (auto _ : state) {
    framework::Invocation inv;
    inv.command = "cache_file_data";
    inv.payload = framework::Arguments(args);
    bool ok = false;
    inv.responder = framework::Responder([&](framework::Answer a) { ok = a.ok; });
    framework::deliver(env().app, std::move(inv), commands::dispatch_command);
    if (!ok) state.SkipWithError("cache_file_data failed");
  }
}

}  // namespace

BENCHMARK(BM_ServeLargeFile_Floor_ReadFromDisk)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ServeLargeFile_Handler)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CacheFile_Floor_Write)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_CacheFile_Command)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
TAMRI_BENCHMARK_MAIN()
