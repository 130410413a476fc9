// The pages area's commands against the floor of the same work done with raw SQLite, measured in the
// same run and alternated iteration by iteration. Each benchmark reports ours_ms, floor_ms and ratio
// (ours / floor, medians over the iterations). cache_pages runs on 2,000 pages of ~25 KB whose bodies
// come as the editor writes them (keys in the editor's order, marks, attributes, headings, lists, task
// lists, code blocks, images, non-ASCII text) and, as a second line, with their keys already sorted; it
// also reports its peak memory beside the argument text: the growth of the process's peak resident
// memory (VmHWM) over the call, and the peak of the bytes allocated through operator new. The harness
// benchmark reports the harness's own peak resident memory per byte of the argument.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "commands/dispatch.hpp"
#include "page_cache/page_records.hpp"
#include "page_cache/active_page.hpp"
#include "db/pool.hpp"
#include "framework/app.hpp"
#include "framework/invocation.hpp"
#include "json/fast.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "support/real_input.hpp"

// ---- heap accounting: every operator new in the process, current and peak bytes ----

namespace {
std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};

void counted(void* p) {
  const std::size_t now = heap_now.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
}
void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  counted(p);
  return p;
}
void* counted_aligned(std::size_t n, std::align_val_t a) {
  const auto align = static_cast<std::size_t>(a);
  void* p = std::aligned_alloc(align, (n + align - 1) / align * align);
  if (p == nullptr) throw std::bad_alloc();
  counted(p);
  return p;
}
void uncounted_free(void* p) {
  if (p == nullptr) return;
  heap_now.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_aligned(n, a); }
void operator delete(void* p) noexcept { uncounted_free(p); }
void operator delete[](void* p) noexcept { uncounted_free(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted_free(p); }

namespace {

using namespace tamri;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& floor) {
  const double o = median(ours), f = median(floor);
  state.counters["ours_ms"] = o;
  state.counters["floor_ms"] = f;
  state.counters["ratio"] = f > 0 ? o / f : 0;
}

// Page bodies come in the editor's key order (bench/support/real_input.hpp), or, as a second line, with
// their keys already sorted (the stored form), which the reader keeps as it came.
enum class Order { Editor = 0, Sorted = 1 };

const char* order_name(Order order) { return order == Order::Editor ? "editor key order" : "sorted keys"; }

// One page record as the front end sends it: fields in declared order, the body in `order`.
std::string page_text(std::mt19937& rng, int i, std::size_t content_bytes, Order order, std::string* stored_content) {
  std::string content = bench::editor_document(rng, content_bytes);
  if (order == Order::Sorted || stored_content != nullptr) {
    std::string sorted = bench::sorted_form(content);
    if (stored_content != nullptr) *stored_content = sorted;
    if (order == Order::Sorted) content = std::move(sorted);
  }
  std::string out = R"({"id":"page-)" + std::to_string(i) + R"(","workspace_id":"ws","parent_id":)";
  out += i % 10 == 0 ? std::string("null") : "\"page-" + std::to_string(i / 10) + '"';
  out += R"(,"title":)";
  json::write_string(out, "Page " + std::to_string(i) + " — notes de réunion");
  out += R"(,"icon":"📄","cover_image":"","content":)";
  out += content;
  out += R"(,"position":)";
  bench::write_js_number(out, i * 1.5);
  out += R"(,"page_type":"document","page_width":"lg","page_font":"default","created_by":"user-1",)"
         R"("created_at":"2025-03-01T10:00:00.000Z","updated_at":"2025-03-02T11:22:33.456Z","locked_by":null,)"
         R"("locked_at":null,"locked_by_name":null,"has_collab_doc":true})";
  return out;
}

// A data folder with the real schema and pool, registered as the command surface expects it.
struct Env {
  std::filesystem::path dir;
  std::shared_ptr<db::DbPool> pool;
  framework::AppHandle app;

  Env() {
    log::init(log::Settings{.console = log::Settings::Console::None});
    std::string tmpl = (std::filesystem::temp_directory_path() / "tamri-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    auto built = db::init_database(dir);
    if (!built) std::abort();
    pool = *built;
    auto core = std::make_shared<framework::AppCore>();
    core->identifier = "app.tamri.desktop.bench";
    app = framework::AppHandle(core);
    app.state().manage<db::DbPool>(pool);
    app.state().manage(std::make_shared<ActivePageState>());
  }
  ~Env() { std::filesystem::remove_all(dir); }

  // Argument text in, answer text out, through the dispatcher.
  std::string invoke(std::string_view command, std::string_view args_text) {
    return invoke_text(command, padded(args_text));
  }

  // The text as the channel or the harness hands it over: owned, with the parser's padding after it.
  static std::string padded(std::string_view text) {
    std::string out;
    out.reserve(text.size() + json::TEXT_PADDING);
    out.assign(text);
    return out;
  }

  std::string invoke_text(std::string_view command, std::string args_text) {
    framework::Invocation inv;
    inv.command = std::string(command);
    inv.payload = framework::Arguments(std::move(args_text));
    std::string answer;
    inv.responder = framework::Responder([&](framework::Answer a) {
      if (!a.ok) std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(command.size()), command.data(), a.text.c_str());
      answer = std::move(a.text);
    });
    commands::dispatch_command(inv, app);
    return answer;
  }

  void exec(const char* sql) {
    auto conn = pool->get();
    if (!conn || !(*conn)->execute_batch(sql)) std::abort();
  }
};

// One row as the floor inserts it: every column value the command would bind.
struct RawRow {
  std::string id, workspace_id, title, icon, content, updated_at;
  std::optional<std::string> parent_id;
  double position;
};

constexpr const char* RAW_INSERT =
    "INSERT INTO pages (id, workspace_id, parent_id, title, icon, cover_image, content, position, page_type, "
    "page_width, page_font, created_by, created_at, updated_at, locked_by, locked_at, locked_by_name, dirty, "
    "server_updated_at, content_bytes, cached_for, has_collab_doc) VALUES (?1, ?2, ?3, ?4, ?5, '', ?6, ?7, "
    "'document', 'lg', 'default', 'user-1', '2025-03-01T10:00:00.000Z', ?8, NULL, NULL, NULL, 0, ?8, ?9, ?8, 1) "
    "ON CONFLICT(id) DO UPDATE SET content = excluded.content, content_bytes = excluded.content_bytes WHERE "
    "pages.dirty = 0";

void raw_insert(sqlite3* db, sqlite3_stmt* stmt, const RawRow& r) {
  sqlite3_reset(stmt);
  sqlite3_bind_text(stmt, 1, r.id.data(), static_cast<int>(r.id.size()), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 2, r.workspace_id.data(), static_cast<int>(r.workspace_id.size()), SQLITE_STATIC);
  if (r.parent_id) {
    sqlite3_bind_text(stmt, 3, r.parent_id->data(), static_cast<int>(r.parent_id->size()), SQLITE_STATIC);
  } else {
    sqlite3_bind_null(stmt, 3);
  }
  sqlite3_bind_text(stmt, 4, r.title.data(), static_cast<int>(r.title.size()), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 5, r.icon.data(), static_cast<int>(r.icon.size()), SQLITE_STATIC);
  sqlite3_bind_text(stmt, 6, r.content.data(), static_cast<int>(r.content.size()), SQLITE_STATIC);
  sqlite3_bind_double(stmt, 7, r.position);
  sqlite3_bind_text(stmt, 8, r.updated_at.data(), static_cast<int>(r.updated_at.size()), SQLITE_STATIC);
  sqlite3_bind_int64(stmt, 9, static_cast<sqlite3_int64>(r.content.size()));
  if (sqlite3_step(stmt) != SQLITE_DONE) {
    std::fprintf(stderr, "raw insert: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// The floor's row for page i: what the command binds, its content in stored form.
RawRow raw_row(int i, std::string stored_content) {
  RawRow r;
  r.id = "page-" + std::to_string(i);
  r.workspace_id = "ws";
  if (i % 10 != 0) r.parent_id = "page-" + std::to_string(i / 10);
  r.title = "Page " + std::to_string(i) + " — notes de réunion";
  r.icon = "📄";
  r.content = std::move(stored_content);
  r.updated_at = "2025-03-02T11:22:33.456Z";
  r.position = i * 1.5;
  return r;
}

constexpr int PAGE_COUNT = 2000;
constexpr std::size_t PAGE_BYTES = 24'500;  // 2,000 of them stay just under the 50 MiB budget

// The cache_pages argument for 2,000 pages of about 25 KB, and the floor's rows.
struct Workspace {
  std::string args_text;
  std::vector<RawRow> rows;
  explicit Workspace(Order order) {
    std::mt19937 rng(42);
    args_text = R"({"workspace_id":"ws","pages":[)";
    for (int i = 0; i < PAGE_COUNT; ++i) {
      if (i > 0) args_text.push_back(',');
      std::string stored;
      args_text += page_text(rng, i, PAGE_BYTES, order, &stored);
      rows.push_back(raw_row(i, std::move(stored)));
    }
    args_text += "]}";
  }
};

const Workspace& workspace(Order order) {
  static const Workspace editor(Order::Editor);
  if (order == Order::Editor) return editor;
  static const Workspace sorted(Order::Sorted);
  return sorted;
}

// The process's resident memory (VmRSS) and its peak (VmHWM) in bytes; writing 5 to clear_refs sets the
// peak back to the present resident size, so the peak of one call can be read.
std::size_t status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return std::stoull(line.substr(n)) * 1024;
  }
  return 0;
}
bool reset_peak_resident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

void BM_CachePages(benchmark::State& state) {
  Env env;
  const auto order = static_cast<Order>(state.range(0));
  const auto& ws = workspace(order);
  std::vector<double> ours, floor, rss_x, heap_x;
  // Warm: the first call sizes the parser's buffers, which later calls reuse.
  env.invoke("cache_pages", ws.args_text);
  for (auto _ : state) {
    env.exec("DELETE FROM pages");
    {
      auto conn = env.pool->get();
      sqlite3* db = (*conn)->handle();
      const auto start = Clock::now();
      sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, RAW_INSERT, -1, &stmt, nullptr);
      for (const auto& r : ws.rows) raw_insert(db, stmt, r);
      sqlite3_finalize(stmt);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      floor.push_back(ms_since(start));
    }
    env.exec("DELETE FROM pages");

    // Argument text in (owned, as the channel or the harness hands it over), answer text out.
    std::string text = Env::padded(ws.args_text);
    malloc_trim(0);
    const bool peak_known = reset_peak_resident();
    const std::size_t rss_before = status_bytes("VmRSS:");
    const std::size_t heap_base = heap_now.load();
    heap_peak.store(heap_base);
    const auto start = Clock::now();
    const std::string answer = env.invoke_text("cache_pages", std::move(text));
    const double took = ms_since(start);
    ours.push_back(took);
    state.SetIterationTime(took / 1000);
    if (peak_known) rss_x.push_back(static_cast<double>(status_bytes("VmHWM:") - rss_before) / ws.args_text.size());
    heap_x.push_back(static_cast<double>(heap_peak.load() - heap_base) / ws.args_text.size());
    if (answer != "[]") state.SkipWithError("cache_pages evicted pages");
  }
  report(state, ours, floor);
  state.SetLabel(order_name(order));
  state.counters["argument_mb"] = ws.args_text.size() / 1e6;
  // Peak resident memory over the call (VmHWM growth), as a multiple of the argument text.
  state.counters["peak_rss_x_arg"] = median(rss_x);
  // Peak of the bytes allocated through operator new over the call, likewise.
  state.counters["heap_peak_x_arg"] = median(heap_x);
}
BENCHMARK(BM_CachePages)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// A data folder holding the 2,000 pages.
Env& filled_env() {
  static Env env;
  static const bool filled = [] {
    const std::string answer = env.invoke("cache_pages", workspace(Order::Editor).args_text);
    return answer == "[]";
  }();
  if (!filled) std::abort();
  return env;
}

void BM_GetCachedPage(benchmark::State& state) {
  Env& env = filled_env();
  const std::string sql = "SELECT " + std::string(page_cache::PAGE_COLUMNS) + " FROM pages WHERE id = ?1";
  std::vector<double> ours, floor;
  std::mt19937 rng(1);
  auto conn_holder = std::make_unique<db::PooledConnection>(*env.pool->get());
  sqlite3* db = (**conn_holder).handle();
  for (auto _ : state) {
    const std::string id = "page-" + std::to_string(rng() % PAGE_COUNT);
    const std::string args = R"({"page_id":")" + id + "\"}";
    {
      // Floor: the SELECT of that row, prepared, stepped and every column copied out.
      const auto start = Clock::now();
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
      sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      if (sqlite3_step(stmt) != SQLITE_ROW) std::abort();
      std::vector<std::string> columns;
      for (int i = 0; i < 18; ++i) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        columns.emplace_back(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
      }
      sqlite3_finalize(stmt);
      benchmark::DoNotOptimize(columns);
      floor.push_back(ms_since(start));
    }
    const auto start = Clock::now();
    const std::string answer = env.invoke("get_cached_page", args);
    const double took = ms_since(start);
    benchmark::DoNotOptimize(answer);
    ours.push_back(took);
    state.SetIterationTime(took / 1000);
  }
  report(state, ours, floor);
}
BENCHMARK(BM_GetCachedPage)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_SearchCachedPages(benchmark::State& state) {
  Env env;
  {
    std::mt19937 rng(3);
    static const char* words[] = {"Project", "notes",  "Meeting", "plan",   "Roadmap", "Émile",
                                  "café",    "Q3",     "review",  "Design", "draft",   "ideas",
                                  "Straße",  "budget", "Lorem",   "ipsum",  "retro",   "ÉTÉ"};
    auto conn = env.pool->get();
    (*conn)->execute_batch("BEGIN");
    auto stmt = (*conn)->prepare(
        "INSERT INTO pages (id, workspace_id, title, created_by, created_at, updated_at) VALUES (?1, 'ws', ?2, 'u', '', '')");
    for (int i = 0; i < 50'000; ++i) {
      std::string title;
      for (int w = 0; w < 3 + static_cast<int>(rng() % 3); ++w)
        title += std::string(w ? " " : "") + words[rng() % std::size(words)];
      const std::string id = "p" + std::to_string(i);
      stmt->bind_all({id, title});
      (void)stmt->step();
    }
    (*conn)->execute_batch("COMMIT");
  }
  const std::string floor_sql =
      "SELECT id, workspace_id, title, icon FROM pages WHERE workspace_id = ?1 AND LOWER(title) LIKE ?2 ESCAPE '\\' "
      "ORDER BY title ASC LIMIT 50";
  auto conn_holder = std::make_unique<db::PooledConnection>(*env.pool->get());
  sqlite3* db = (**conn_holder).handle();
  const std::vector<std::string> queries = {"roadmap", "notes", "q3 review", "zzz"};
  std::vector<double> ours, floor;
  std::size_t q = 0;
  for (auto _ : state) {
    const std::string& query = queries[q++ % queries.size()];
    const std::string pattern = "%" + query + "%";
    {
      const auto start = Clock::now();
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, floor_sql.c_str(), static_cast<int>(floor_sql.size()), &stmt, nullptr);
      sqlite3_bind_text(stmt, 1, "ws", 2, SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, pattern.data(), static_cast<int>(pattern.size()), SQLITE_STATIC);
      std::vector<std::string> hits;
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < 4; ++i) {
          const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
          hits.emplace_back(t ? t : "");
        }
      }
      sqlite3_finalize(stmt);
      benchmark::DoNotOptimize(hits);
      floor.push_back(ms_since(start));
    }
    const std::string args = R"({"workspace_id":"ws","query":")" + query + "\"}";
    const auto start = Clock::now();
    const std::string answer = env.invoke("search_cached_pages", args);
    const double took = ms_since(start);
    benchmark::DoNotOptimize(answer);
    ours.push_back(took);
    state.SetIterationTime(took / 1000);
  }
  report(state, ours, floor);
}
BENCHMARK(BM_SearchCachedPages)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// A data folder holding 20,000 pages of ~2.6 KB each, just under the budget, written straight to the table.
Env& filled_env_20k() {
  static Env env;
  static const bool filled = [] {
    const std::string content = "\"" + std::string(2598, 'x') + "\"";
    auto conn = env.pool->get();
    if (!(*conn)->execute_batch("BEGIN")) return false;
    auto stmt = (*conn)->prepare(
        "INSERT INTO pages (id, workspace_id, title, content, content_bytes, created_by, created_at, updated_at, "
        "server_updated_at, cached_for) VALUES (?1, 'ws', ?1, ?2, ?3, 'u', '', 'x', 'x', 'x')");
    for (int i = 0; i < 20'000; ++i) {
      const std::string id = "page-" + std::to_string(i);
      if (!stmt->bind_all({id, content, static_cast<std::int64_t>(content.size())}) || !stmt->step()) return false;
    }
    return static_cast<bool>((*conn)->execute_batch("COMMIT"));
  }();
  if (!filled) std::abort();
  return env;
}

// cache_page of one ~25 KB page into a cache just under its 50 MiB budget, held by `pages_in_cache`
// pages (2,000 of ~25 KB, or 20,000 of ~2.6 KB): the cost must not grow with the number of pages.
void BM_CachePageAtFullBudget(benchmark::State& state) {
  Env& env = state.range(0) == PAGE_COUNT ? filled_env() : filled_env_20k();
  std::mt19937 rng(9);
  std::string stored;
  const std::string args = R"({"page":)" + page_text(rng, 7, PAGE_BYTES, Order::Editor, &stored) + "}";
  const RawRow row = raw_row(7, std::move(stored));
  auto conn_holder = std::make_unique<db::PooledConnection>(*env.pool->get());
  sqlite3* db = (**conn_holder).handle();
  std::vector<double> ours, floor;
  for (auto _ : state) {
    {
      const auto start = Clock::now();
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, RAW_INSERT, -1, &stmt, nullptr);
      raw_insert(db, stmt, row);
      sqlite3_finalize(stmt);
      floor.push_back(ms_since(start));
    }
    const auto start = Clock::now();
    const std::string answer = env.invoke("cache_page", args);
    const double took = ms_since(start);
    if (answer != "[]") state.SkipWithError("cache_page evicted pages");
    ours.push_back(took);
    state.SetIterationTime(took / 1000);
  }
  report(state, ours, floor);
  state.counters["pages_in_cache"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CachePageAtFullBudget)
    ->Arg(PAGE_COUNT)
    ->Arg(20'000)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// One 50 MB cache_pages line through the harness (tamri-invoke: its own start-up, reading the line,
// parsing, the call, the answer) against the same call through the dispatcher in-process (argument text
// to answer). The harness's start-up alone (an empty input) is measured too and reported beside it. The
// harness maps a regular file given on its standard input, so its peak resident memory holds the
// argument once: the peak is reported per byte of the argument, the argument itself counted.
struct HarnessRun {
  double ms = 0;
  double peak_bytes = 0;  // the child's peak resident memory
  std::string output;
};

// Through tamri-run-measured (bench/support/run_measured.cpp), so the harness's peak is its own.
HarnessRun run_harness(const std::filesystem::path& input, const std::filesystem::path& data_home) {
  const auto output_file = data_home.parent_path() / "output.jsonl";
  const auto report_file = data_home.parent_path() / "measured.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(report_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ::setenv("TAMRI_SKIP_UPDATE_CHECK", "1", 1);
    ::execl(TAMRI_RUN_MEASURED_BIN, TAMRI_RUN_MEASURED_BIN, TAMRI_INVOKE_BIN, input.c_str(), output_file.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  HarnessRun run;
  std::ifstream(report_file) >> run.ms >> run.peak_bytes;
  std::ifstream in(output_file, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

void BM_HarnessLine(benchmark::State& state) {
  const auto order = static_cast<Order>(state.range(0));
  const auto& ws = workspace(order);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("tamri-bench-harness-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto line_file = dir / "line.jsonl";
  const auto empty_file = dir / "empty.jsonl";
  const std::string line = R"({"cmd":"cache_pages","args":)" + ws.args_text + "}\n";
  {
    std::ofstream(line_file, std::ios::binary) << line;
    std::ofstream(empty_file, std::ios::binary) << "";
  }
  Env env;
  std::vector<double> ours, floor, startup, peak_per_byte, startup_peak;
  for (auto _ : state) {
    env.exec("DELETE FROM pages");
    {
      const auto start = Clock::now();
      const std::string answer = env.invoke("cache_pages", ws.args_text);
      floor.push_back(ms_since(start));
      if (answer != "[]") state.SkipWithError("cache_pages evicted pages");
    }
    std::filesystem::remove_all(dir / "data");
    const HarnessRun bare = run_harness(empty_file, dir / "data");
    startup.push_back(bare.ms);
    startup_peak.push_back(bare.peak_bytes);
    std::filesystem::remove_all(dir / "data");
    const HarnessRun run = run_harness(line_file, dir / "data");
    if (run.output != "{\"ok\":[]}\n") {
      state.SkipWithError(("cache_pages through the harness: " + run.output.substr(0, 200)).c_str());
    }
    ours.push_back(run.ms);
    peak_per_byte.push_back(run.peak_bytes / static_cast<double>(ws.args_text.size()));
    state.SetIterationTime(run.ms / 1000);
  }
  report(state, ours, floor);
  state.SetLabel(order_name(order));
  state.counters["startup_ms"] = median(startup);
  state.counters["ratio_without_startup"] = (median(ours) - median(startup)) / median(floor);
  // The harness's peak resident memory per byte of the argument (the argument itself counted), and its
  // peak with an empty input.
  state.counters["peak_bytes_per_arg_byte"] = median(peak_per_byte);
  state.counters["startup_peak_mb"] = median(startup_peak) / 1e6;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HarnessLine)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
