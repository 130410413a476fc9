// The pages area's commands against the floor of the same work done with raw SQLite, measured in the
// same run and alternated iteration by iteration. Each benchmark reports ours_ms, floor_ms and ratio
// (ours / floor, medians over the iterations); cache_pages also reports its peak memory beside the
// argument text.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "commands/dispatch.hpp"
#include "commands/page_records.hpp"
#include "page_cache/active_page.hpp"
#include "db/pool.hpp"
#include "framework/app.hpp"
#include "framework/invocation.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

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

// A document of about `bytes` bytes the way an editor sends it: nested nodes with keys in the
// editor's order (not sorted), marks, headings and paragraphs of prose.
json::Value make_document(std::mt19937& rng, std::size_t bytes) {
  static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit",
                                "sed", "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore",
                                "magna", "aliqua", "café", "naïve", "Émile", "straße", "données"};
  json::Value content = json::Value::array();
  std::size_t size = 40;
  int n = 0;
  while (size < bytes) {
    std::string text;
    const std::size_t len = 200 + rng() % 400;
    while (text.size() < len) {
      if (!text.empty()) text += ' ';
      text += words[rng() % std::size(words)];
    }
    json::Value node;
    if (n % 7 == 0) {
      node = {{"type", "heading"}, {"attrs", {{"level", 1 + n % 3}, {"id", "h" + std::to_string(n)}}},
              {"content", {{{"type", "text"}, {"text", text.substr(0, text.find(' ', 40))}}}}};
    } else {
      node = {{"type", "paragraph"},
              {"content",
               {{{"type", "text"}, {"text", text}},
                {{"type", "text"}, {"marks", {{{"type", "bold"}}}}, {"text", words[n % std::size(words)]}}}}};
    }
    size += json::to_text(node).size() + 1;
    content.push_back(std::move(node));
    ++n;
  }
  return {{"type", "doc"}, {"content", std::move(content)}};
}

json::Value make_page(std::mt19937& rng, int i, std::size_t content_bytes) {
  json::Value page = {{"id", "page-" + std::to_string(i)},
                      {"workspace_id", "ws"},
                      {"parent_id", i % 10 == 0 ? json::Value(nullptr) : json::Value("page-" + std::to_string(i / 10))},
                      {"title", "Page " + std::to_string(i)},
                      {"icon", "📄"},
                      {"cover_image", ""},
                      {"position", i * 1.5},
                      {"page_type", "document"},
                      {"page_width", "lg"},
                      {"page_font", "default"},
                      {"created_by", "user-1"},
                      {"created_at", "2025-03-01T10:00:00.000Z"},
                      {"updated_at", "2025-03-02T11:22:33.456Z"},
                      {"locked_by", nullptr},
                      {"locked_at", nullptr},
                      {"locked_by_name", nullptr},
                      {"has_collab_doc", true}};
  if (content_bytes > 0) page["content"] = make_document(rng, content_bytes);
  return page;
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
    framework::Invocation inv;
    inv.command = std::string(command);
    auto args = json::parse(args_text);
    if (!args) std::abort();
    inv.payload = std::move(*args);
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

RawRow raw_row(const json::Value& page) {
  RawRow r;
  r.id = page["id"];
  r.workspace_id = page["workspace_id"];
  if (!page["parent_id"].is_null()) r.parent_id = page["parent_id"].get<std::string>();
  r.title = page["title"];
  r.icon = page["icon"];
  r.content = json::to_text(page["content"]);
  r.updated_at = page["updated_at"];
  r.position = page["position"];
  return r;
}

constexpr int PAGE_COUNT = 2000;
constexpr std::size_t PAGE_BYTES = 24'500;  // 2,000 of them stay just under the 50 MiB budget

// The cache_pages argument for 2,000 pages of about 25 KB, and the floor's rows.
struct Workspace {
  std::string args_text;
  std::vector<RawRow> rows;
  Workspace() {
    std::mt19937 rng(42);
    json::Value pages = json::Value::array();
    for (int i = 0; i < PAGE_COUNT; ++i) pages.push_back(make_page(rng, i, PAGE_BYTES));
    for (const auto& p : pages) rows.push_back(raw_row(p));
    json::Value args = json::Value::object();
    args["workspace_id"] = "ws";
    args["pages"] = std::move(pages);
    args_text = json::to_text(args);
  }
};

const Workspace& workspace() {
  static const Workspace w;
  return w;
}

void BM_CachePages(benchmark::State& state) {
  Env env;
  const auto& ws = workspace();
  std::vector<double> ours, floor, after_parse;
  double peak_x = 0, sqlite_peak_x = 0, dom_x = 0;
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

    // Argument text in, answer text out.
    const std::size_t base = heap_now.load();
    heap_peak.store(base);
    sqlite3_int64 sqlite_base = sqlite3_memory_used();
    sqlite3_memory_highwater(1);
    const auto start = Clock::now();
    const std::string answer = env.invoke("cache_pages", ws.args_text);
    const double took = ms_since(start);
    ours.push_back(took);
    state.SetIterationTime(took / 1000);
    peak_x = std::max(peak_x, static_cast<double>(heap_peak.load() - base) / ws.args_text.size());
    sqlite_peak_x = std::max(sqlite_peak_x, static_cast<double>(sqlite3_memory_highwater(0) - sqlite_base) / ws.args_text.size());
    if (answer != "[]") state.SkipWithError("cache_pages evicted pages");
    env.exec("DELETE FROM pages");

    // The same from arguments the framework has already parsed: the command's own share.
    {
      const std::size_t before = heap_now.load();
      framework::Invocation inv;
      inv.command = "cache_pages";
      inv.payload = *json::parse(ws.args_text);
      dom_x = static_cast<double>(heap_now.load() - before) / ws.args_text.size();
      inv.responder = framework::Responder([](framework::Answer) {});
      const auto s = Clock::now();
      commands::dispatch_command(inv, env.app);
      after_parse.push_back(ms_since(s));
    }
  }
  report(state, ours, floor);
  state.counters["argument_mb"] = ws.args_text.size() / 1e6;
  state.counters["heap_peak_x_arg"] = peak_x;
  state.counters["parsed_args_x_arg"] = dom_x;
  state.counters["sqlite_peak_x_arg"] = sqlite_peak_x;
  state.counters["parsed_ms"] = median(after_parse);
  state.counters["parsed_ratio"] = median(after_parse) / median(floor);
}
BENCHMARK(BM_CachePages)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// A data folder holding the 2,000 pages.
Env& filled_env() {
  static Env env;
  static const bool filled = [] {
    const std::string answer = env.invoke("cache_pages", workspace().args_text);
    return answer == "[]";
  }();
  if (!filled) std::abort();
  return env;
}

void BM_GetCachedPage(benchmark::State& state) {
  Env& env = filled_env();
  const std::string sql = "SELECT " + std::string(commands::PAGE_COLUMNS) + " FROM pages WHERE id = ?1";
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
    static const char* words[] = {"Project", "notes", "Meeting", "plan", "Roadmap", "Émile", "café", "Q3", "review",
                                  "Design", "draft", "ideas", "Straße", "budget", "Lorem", "ipsum", "retro", "ÉTÉ"};
    auto conn = env.pool->get();
    (*conn)->execute_batch("BEGIN");
    auto stmt = (*conn)->prepare(
        "INSERT INTO pages (id, workspace_id, title, created_by, created_at, updated_at) VALUES (?1, 'ws', ?2, 'u', '', '')");
    for (int i = 0; i < 50'000; ++i) {
      std::string title;
      for (int w = 0; w < 3 + static_cast<int>(rng() % 3); ++w) title += std::string(w ? " " : "") + words[rng() % std::size(words)];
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
  json::Value page = make_page(rng, 7, PAGE_BYTES);
  json::Value args_value = json::Value::object();
  args_value["page"] = page;
  const std::string args = json::to_text(args_value);
  const RawRow row = raw_row(page);
  auto conn_holder = std::make_unique<db::PooledConnection>(*env.pool->get());
  sqlite3* db = (**conn_holder).handle();
  std::vector<double> ours, floor, parse;
  for (auto _ : state) {
    {
      const auto p = Clock::now();
      benchmark::DoNotOptimize(json::parse(args));
      parse.push_back(ms_since(p));
    }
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
  state.counters["of_which_parse_ms"] = median(parse);
}
BENCHMARK(BM_CachePageAtFullBudget)->Arg(PAGE_COUNT)->Arg(20'000)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// One 50 MB cache_pages line through the harness (tamri-invoke: its own start-up, reading the line,
// parsing, the call, the answer) against the same call through the dispatcher in-process (argument text
// to answer). The harness's start-up alone (an empty input) is measured too and reported beside it.
double run_harness(const std::filesystem::path& input, const std::filesystem::path& data_home) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ::setenv("TAMRI_SKIP_UPDATE_CHECK", "1", 1);
    ::execl(TAMRI_INVOKE_BIN, TAMRI_INVOKE_BIN, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return ms_since(start);
}

void BM_HarnessLine(benchmark::State& state) {
  const auto& ws = workspace();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tamri-bench-harness-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto line_file = dir / "line.jsonl";
  const auto empty_file = dir / "empty.jsonl";
  {
    std::ofstream(line_file, std::ios::binary) << R"({"cmd":"cache_pages","args":)" << ws.args_text << "}\n";
    std::ofstream(empty_file, std::ios::binary) << "";
  }
  Env env;
  std::vector<double> ours, floor, startup;
  for (auto _ : state) {
    env.exec("DELETE FROM pages");
    {
      const auto start = Clock::now();
      const std::string answer = env.invoke("cache_pages", ws.args_text);
      floor.push_back(ms_since(start));
      if (answer != "[]") state.SkipWithError("cache_pages evicted pages");
    }
    std::filesystem::remove_all(dir / "data");
    startup.push_back(run_harness(empty_file, dir / "data"));
    std::filesystem::remove_all(dir / "data");
    const double took = run_harness(line_file, dir / "data");
    ours.push_back(took);
    state.SetIterationTime(took / 1000);
  }
  report(state, ours, floor);
  state.counters["startup_ms"] = median(startup);
  state.counters["ratio_without_startup"] = (median(ours) - median(startup)) / median(floor);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HarnessLine)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
