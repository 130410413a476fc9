// Database commands through the dispatcher against the raw SQLite statements they come down to, on the
// same migrated file in the same run:
//   cache_database_rows of 5,000 rows with 20 cells each, from the argument text the message carried to the
//   answer, against one transaction of raw prepared inserts of the same stored cells, alternated
//   iteration by iteration (medians of 5): once with the cells keyed in property order as users produce
//   them (every kind of cell, non-ASCII text), once with their keys already sorted; as a breakdown, the
//   taking of the arguments alone and the operation alone;
//   update_row_locally (read, merge, write, queue row, read back) vs the same statements run raw,
//   prepared once (the strict floor) and prepared for each use (as the command does).
#include <benchmark/benchmark.h>

#include "support/ratio_main.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database_cache/store.hpp"
#include "commands/dispatch.hpp"
#include "db/pool.hpp"
#include "framework/app.hpp"
#include "framework/call.hpp"
#include "json/fast.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "support/real_input.hpp"

namespace {

using tamri::json::Value;

constexpr int ROWS = 5000;
constexpr int CELLS = 20;

// Cells keyed in property (insertion) order, as users produce them, or, as a second line, with their keys
// already sorted (the stored form).
enum class Order { Property = 0, Sorted = 1 };

struct RowsInput {
  std::string args_text;                // the cache_database_rows arguments as the message carries them
  std::vector<std::string> cell_texts;  // the rows' cells as the command stores them
};

RowsInput make_rows(Order order) {
  std::mt19937 rng(7);
  const auto properties = tamri::bench::property_ids(rng, CELLS);
  RowsInput input;
  input.args_text = R"({"database_id":"d1","rows":[)";
  for (int i = 0; i < ROWS; ++i) {
    std::string cells = tamri::bench::row_cells(rng, properties, i);
    std::string stored = tamri::bench::sorted_form(cells);
    if (i > 0) input.args_text.push_back(',');
    input.args_text += R"({"id":"row-)" + std::to_string(i) + R"(","database_id":"d1","cells":)";
    input.args_text += order == Order::Sorted ? stored : cells;
    input.args_text += R"(,"position":)";
    tamri::bench::write_js_number(input.args_text, i + 1);
    input.args_text +=
        R"(,"created_by":"user-1","created_at":"2026-01-01T00:00:00.000Z","updated_at":"2026-01-02T00:00:00.000Z"})";
    input.cell_texts.push_back(std::move(stored));
  }
  input.args_text += "]}";
  return input;
}

struct Setup {
  std::filesystem::path dir;
  std::shared_ptr<tamri::db::DbPool> pool;
  tamri::framework::AppHandle app;
  RowsInput property_order = make_rows(Order::Property);
  RowsInput sorted = make_rows(Order::Sorted);
  std::vector<std::string>& cell_texts = property_order.cell_texts;

  const RowsInput& rows(Order order) const { return order == Order::Sorted ? sorted : property_order; }

  Setup() {
    char tmpl[] = "/tmp/tamri-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    tamri::db::PoolSettings settings;
    settings.max_size = 2;
    settings.worker_threads = 1;
    pool = *tamri::db::init_database(dir, settings);
    auto core = std::make_shared<tamri::framework::AppCore>();
    core->identifier = "bench";
    core->state.manage(pool);
    app = tamri::framework::AppHandle(core);
    auto conn = pool->get();
    (void)(*conn)->execute_batch(
        "INSERT INTO databases (id, workspace_id, page_id, title, created_by, created_at, updated_at) "
        "VALUES ('d1', 'w1', 'p1', 'Bench', 'u', 'c', 'm'), ('d2', 'w1', 'p2', 'Edits', 'u', 'c', 'm')");
  }
  ~Setup() { std::filesystem::remove_all(dir); }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Dispatches one invocation and fails the benchmark when it is rejected.
void dispatch(benchmark::State& state, const char* command, tamri::framework::Arguments args) {
  tamri::framework::Invocation inv;
  inv.command = command;
  inv.payload = std::move(args);
  bool ok = false;
  std::string text;
  inv.responder = tamri::framework::Responder([&](tamri::framework::Answer a) {
    ok = a.ok;
    text = std::move(a.text);
  });
  tamri::commands::dispatch_command(inv, setup().app);
  if (!ok) state.SkipWithError(text.c_str());
}

void check(benchmark::State& state, sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) state.SkipWithError(sqlite3_errmsg(db));
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The floor: the same rows' stored cells written by raw prepared inserts in one transaction that first
// deletes the database's clean rows, as the command does.
void raw_rows(benchmark::State& state, sqlite3* db, const std::vector<std::string>& cell_texts);

// cache_database_rows of 5,000 rows with 20 cells each, from the argument text the message carried to
// the answer, against the floor measured in the same run, iteration by iteration: ours_ms, floor_ms and
// ratio are medians.
void BM_CacheDatabaseRows_Dispatcher(benchmark::State& state) {
  auto& s = setup();
  const auto order = static_cast<Order>(state.range(0));
  const RowsInput& input = s.rows(order);
  auto floor_conn = s.pool->get();
  sqlite3* db = (*floor_conn)->handle();
  auto padded = [&] {
    std::string text;  // the message's text, as the channel or the harness hands it over
    text.reserve(input.args_text.size() + tamri::json::TEXT_PADDING);
    text.assign(input.args_text);
    return text;
  };
  dispatch(state, "cache_database_rows", tamri::framework::Arguments(padded()));  // warm: the rows exist
  std::vector<double> ours, floor;
  for (auto _ : state) {
    auto start = Clock::now();
    raw_rows(state, db, input.cell_texts);
    floor.push_back(ms_since(start));
    tamri::framework::Arguments args(padded());
    start = Clock::now();
    dispatch(state, "cache_database_rows", std::move(args));
    const double took = ms_since(start);
    ours.push_back(took);
    state.SetIterationTime(took / 1000);
  }
  state.SetLabel(order == Order::Sorted ? "sorted keys" : "property order");
  state.counters["ours_ms"] = median(ours);
  state.counters["floor_ms"] = median(floor);
  state.counters["ratio"] = median(ours) / median(floor);
  state.counters["argument_mb"] = static_cast<double>(input.args_text.size()) / 1e6;
}

// Taking the command's arguments alone (from the message's text to the rows in memory): the other part
// of the dispatcher's figure.
void BM_CacheDatabaseRows_TakeArguments(benchmark::State& state) {
  auto& s = setup();
  using Rows = tamri::framework::Arg<"rows", std::vector<tamri::database_cache::RowRecord>,
                                     tamri::database_cache::read_row_records, tamri::database_cache::fast_row_records>;
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = s.property_order.args_text;
    text.reserve(text.size() + tamri::json::TEXT_PADDING);
    tamri::framework::Invocation inv;
    inv.command = "cache_database_rows";
    inv.payload = tamri::framework::Arguments(std::move(text));
    tamri::framework::Call call(std::move(inv), s.app);
    state.ResumeTiming();
    auto taken = call.take<tamri::framework::Str<"database_id">, Rows>();
    if (!taken || std::get<1>(*taken).size() != ROWS) state.SkipWithError("arguments not taken");
    state.PauseTiming();
    taken.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

// The same rows stored by the operation itself, read beforehand: what the command does without taking
// its arguments.
void BM_CacheDatabaseRows_Operation(benchmark::State& state) {
  auto& s = setup();
  auto rows = tamri::database_cache::read_row_records(tamri::json::parse(s.property_order.args_text).value()["rows"]);
  auto conn = s.pool->get();
  for (auto _ : state) {
    auto r = tamri::database_cache::cache_database_rows(**conn, "d1", *rows);
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

void raw_rows(benchmark::State& state, sqlite3* db, const std::vector<std::string>& cell_texts) {
  check(state, db, sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr));
  check(
      state, db,
      sqlite3_exec(db, "DELETE FROM database_rows WHERE database_id = 'd1' AND dirty = 0", nullptr, nullptr, nullptr));
  sqlite3_stmt* stmt = nullptr;
  check(state, db,
        sqlite3_prepare_v2(db,
                           "INSERT INTO database_rows (id, database_id, cells, position, created_by, created_at, "
                           "updated_at, dirty, server_updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?7)",
                           -1, &stmt, nullptr));
  for (int i = 0; i < ROWS; ++i) {
    const std::string id = "row-" + std::to_string(i);
    sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, "d1", 2, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, cell_texts[i].data(), static_cast<int>(cell_texts[i].size()), SQLITE_STATIC);
    sqlite3_bind_double(stmt, 4, static_cast<double>(i + 1));
    sqlite3_bind_text(stmt, 5, "user-1", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 6, "2026-01-01T00:00:00.000Z", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, 7, "2026-01-02T00:00:00.000Z", -1, SQLITE_STATIC);
    check(state, db, sqlite3_step(stmt));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  check(state, db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
}

void BM_CacheDatabaseRows_RawFloor(benchmark::State& state) {
  auto& s = setup();
  auto conn = s.pool->get();
  sqlite3* db = (*conn)->handle();
  for (auto _ : state) raw_rows(state, db, s.cell_texts);
  state.SetItemsProcessed(state.iterations() * ROWS);
}

// The row that the update benchmarks edit: 20 cells, a server time, in a database of its own.
void seed_update_row(const Setup& s) {
  auto conn = s.pool->get();
  (void)(*conn)->execute(
      "INSERT OR REPLACE INTO database_rows (id, database_id, cells, position, created_by, created_at, updated_at, "
      "dirty, server_updated_at) VALUES ('edit-me', 'd2', ?1, 1, 'u', 'c', 'm', 0, 'm')",
      {s.cell_texts[0]});
}

void BM_UpdateRowLocally_Dispatcher(benchmark::State& state) {
  auto& s = setup();
  seed_update_row(s);
  const Value args = {{"database_id", "d2"},
                      {"row_id", "edit-me"},
                      {"cells", {{"prop00", "changed"}, {"prop07", 42}, {"extra", nullptr}}},
                      {"position", 3}};
  for (auto _ : state) dispatch(state, "update_row_locally", tamri::framework::Arguments(args));
}

void BM_UpdateRowLocally_RawFloor(benchmark::State& state) {
  auto& s = setup();
  seed_update_row(s);
  auto conn = s.pool->get();
  sqlite3* db = (*conn)->handle();
  // The texts the command computes, computed once: the merged cells and the payload.
  Value merged = Value::parse(s.cell_texts[0]);
  merged["prop00"] = "changed";
  merged["prop07"] = 42;
  merged["extra"] = nullptr;
  const std::string merged_text = tamri::json::to_text(merged);
  const std::string payload =
      R"({"base_updated_at":"m","cells":{"extra":null,"prop00":"changed","prop07":42},"database_id":"d2","position":3.0})";
  const char* sql[] = {
      "SELECT cells FROM database_rows WHERE id = ?1",
      "UPDATE database_rows SET cells = ?1, position = ?2, updated_at = ?3, dirty = 1 WHERE id = ?4",
      "SELECT server_updated_at FROM database_rows WHERE id = ?1",
      "INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES ('updateRow', 'row', ?1, ?2)",
      "SELECT id, database_id, cells, position, created_by, created_at, updated_at FROM database_rows WHERE id = ?1",
  };
  // Arg 0: each statement prepared once and reused (the strict floor); arg 1: prepared for each use,
  // as the command does.
  const bool prepare_each_use = state.range(0) == 1;
  sqlite3_stmt* stmts[5] = {};
  auto prepare_all = [&] {
    for (int i = 0; i < 5; ++i) check(state, db, sqlite3_prepare_v2(db, sql[i], -1, &stmts[i], nullptr));
  };
  auto finalize_all = [&] {
    for (auto*& st : stmts) {
      sqlite3_finalize(st);
      st = nullptr;
    }
  };
  auto step_all = [&](sqlite3_stmt* st) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    check(state, db, rc);
    sqlite3_reset(st);
  };
  if (!prepare_each_use) prepare_all();
  for (auto _ : state) {
    if (prepare_each_use) prepare_all();
    check(state, db, sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr));
    sqlite3_bind_text(stmts[0], 1, "edit-me", -1, SQLITE_STATIC);
    step_all(stmts[0]);
    sqlite3_bind_text(stmts[1], 1, merged_text.data(), static_cast<int>(merged_text.size()), SQLITE_STATIC);
    sqlite3_bind_double(stmts[1], 2, 3.0);
    sqlite3_bind_text(stmts[1], 3, "2026-12-17T04:05:06.123456789+00:00", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmts[1], 4, "edit-me", -1, SQLITE_STATIC);
    step_all(stmts[1]);
    sqlite3_bind_text(stmts[2], 1, "edit-me", -1, SQLITE_STATIC);
    step_all(stmts[2]);
    sqlite3_bind_text(stmts[3], 1, "edit-me", -1, SQLITE_STATIC);
    sqlite3_bind_text(stmts[3], 2, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
    step_all(stmts[3]);
    sqlite3_bind_text(stmts[4], 1, "edit-me", -1, SQLITE_STATIC);
    step_all(stmts[4]);
    check(state, db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    if (prepare_each_use) finalize_all();
  }
  finalize_all();
}

}  // namespace

BENCHMARK(BM_CacheDatabaseRows_Dispatcher)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheDatabaseRows_TakeArguments)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CacheDatabaseRows_Operation)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_CacheDatabaseRows_RawFloor)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_UpdateRowLocally_Dispatcher)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_UpdateRowLocally_RawFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

TAMRI_BENCHMARK_MAIN()
