// Start-up: from process start to the front end's first command reaching the native side, for the
// program (`tamri`, its debug log line "ipc: first command NAME", shown with TAMRI_LOG=debug) and for its floor, a bare
// WebKitGTK window that loads the same built front end from the same asset table through the same scheme and prints
// "first command NAME" (bench/floor/bare_window.cpp). Floor and program alternate launch by launch,
// in both orders; each benchmark reports ours_ms, floor_ms and ratio (medians over the iterations).
//   warm:  each side keeps its folders (website data, the program's database) from an earlier launch;
//   first: each launch starts from empty folders, as the first run after an install or an update.
// The main script chunk (the one the entry page loads) is reported raw and brotli-compressed.
// Needs a display: `scripts/isolated.sh xvfb-run -a dbus-run-session -- build/bench/bench_startup`.
#include <benchmark/benchmark.h>
#include <brotli/encode.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/embedded_assets.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int LAUNCHES = 7;
constexpr auto LAUNCH_LIMIT = std::chrono::seconds(90);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

fs::path fresh_dir(const char* what) {
  std::string pattern = (fs::temp_directory_path() / (std::string("tamri-startup-") + what + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Waits until every process of the group has ended (the page's and the network's processes included),
// so that one launch's teardown does not run beside the next launch.
void await_group_end(pid_t group) {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (::kill(-group, 0) == 0 && Clock::now() < end) {
    while (::waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Starts `argv` in its own process group with `env` added, reads its standard output until a line holds
// `marker`, then ends the group. The milliseconds from just before the start to that line, or none.
std::optional<double> time_to_line(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                   const std::string& marker) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::setpgid(0, 0);
    ::dup2(out[1], STDOUT_FILENO);
    if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(fileno(null), STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::_Exit(127);
  }
  ::setpgid(pid, pid);
  ::close(out[1]);
  std::string seen;
  std::optional<double> took;
  const auto deadline = start + LAUNCH_LIMIT;
  while (!took && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;  // ended without the line
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(marker) != std::string::npos) {
      took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
  }
  ::close(out[0]);
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  await_group_end(pid);
  return took;
}

struct BareWindow {
  fs::path dir;
  std::optional<double> launch() const { return time_to_line({FLOOR_BIN, dir.string()}, {}, "first command "); }
};

struct Program {
  fs::path dir;
  std::optional<double> launch() const {
    return time_to_line(
        {TAMRI_BIN},
        {"XDG_DATA_HOME=" + (dir / "data").string(), "XDG_CACHE_HOME=" + (dir / "cache").string(),
         "XDG_CONFIG_HOME=" + (dir / "config").string(), "TAMRI_SKIP_UPDATE_CHECK=1", "TAMRI_LOG=debug"},
        "ipc: first command ");
  }
};

void run_startup(benchmark::State& state, bool warm) {
  std::vector<fs::path> made;
  BareWindow floor{fresh_dir("floor")};
  Program ours{fresh_dir("ours")};
  made.push_back(floor.dir);
  made.push_back(ours.dir);
  if (warm && (!floor.launch() || !ours.launch())) {
    state.SkipWithError("the warm-up launch did not reach its first command");
    return;
  }
  std::vector<double> ours_ms, floor_ms;
  int n = 0;
  for (auto _ : state) {
    if (!warm) {
      floor.dir = fresh_dir("floor");
      ours.dir = fresh_dir("ours");
      made.push_back(floor.dir);
      made.push_back(ours.dir);
    }
    std::optional<double> f, o;
    if (n++ % 2 == 0) {
      f = floor.launch();
      o = ours.launch();
    } else {
      o = ours.launch();
      f = floor.launch();
    }
    if (!f || !o) {
      state.SkipWithError(!f ? "the floor did not reach its first command"
                             : "the program did not log its first command");
      break;
    }
    floor_ms.push_back(*f);
    ours_ms.push_back(*o);
    state.SetIterationTime(*o / 1000);
  }
  for (const auto& dir : made) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  const double o = median(ours_ms), f = median(floor_ms);
  state.counters["ours_ms"] = o;
  state.counters["floor_ms"] = f;
  state.counters["ratio"] = f > 0 ? o / f : 0;
}

void BM_StartupWarm(benchmark::State& state) { run_startup(state, true); }
BENCHMARK(BM_StartupWarm)->UseManualTime()->Iterations(LAUNCHES)->Unit(benchmark::kMillisecond);

void BM_StartupFirstLaunch(benchmark::State& state) { run_startup(state, false); }
BENCHMARK(BM_StartupFirstLaunch)->UseManualTime()->Iterations(LAUNCHES)->Unit(benchmark::kMillisecond);

// The script the entry page loads, as the program serves it: its size and its size brotli-compressed
// at the highest quality.
void BM_MainScriptChunk(benchmark::State& state) {
  const auto table = tamri::config::embedded_asset_table();
  const auto page = table.get("/index.html");
  std::smatch found;
  static const std::regex entry(R"(<script type="module"[^>]*src="([^"]+\.js)\")");
  if (!page || !std::regex_search(*page, found, entry)) {
    state.SkipWithError("the entry page loads no module script");
    return;
  }
  const auto script = table.get(found[1].str());
  if (!script) {
    state.SkipWithError("the entry page's script is not in the asset table");
    return;
  }
  std::size_t compressed = 0;
  for (auto _ : state) {
    std::string out(BrotliEncoderMaxCompressedSize(script->size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, script->size(),
                               reinterpret_cast<const std::uint8_t*>(script->data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
      state.SkipWithError("brotli failed");
      return;
    }
    compressed = size;
  }
  state.SetLabel(found[1].str());
  state.counters["raw_KB"] = static_cast<double>(script->size()) / 1000;
  state.counters["brotli_KB"] = static_cast<double>(compressed) / 1000;
}
BENCHMARK(BM_MainScriptChunk)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
