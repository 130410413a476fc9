/*
 * Tests the connection pool and init_database on real files, with timeouts cut to seconds or less.
 * Most tests get a pool from init_or_die, which also creates and migrates the database, and then
 * take connections with get or take_all. A PooledConnection goes back to the pool when it is
 * destroyed, so scopes, pop_back and reset decide when that happens. The pool's own workers open
 * and replace connections in the background; tests of that work wait by polling or in repeated
 * rounds, not for one fixed moment.
 */
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "db/pool.hpp"
#include "db/transaction.hpp"
#include "db_test_support.hpp"

namespace tamri::db {
namespace {

using namespace std::chrono_literals;
using testing::query_i64;
using testing::query_text;
using testing::TempDir;

// The complete message when no open error is waiting to be reported. Otherwise the pool adds a
// colon and the error text after it.
constexpr std::string_view TIMED_OUT = "timed out waiting for connection";

// Short enough for the time-out tests, long enough that a loaded machine opens all five connections.
PoolSettings quick() {
  // Everything but the timeout keeps its default, including the five connections that many tests
  // count on.
  PoolSettings s;
  s.connection_timeout = 2s;
  return s;
}

// Returns null after recording the failure, so each caller checks the pointer before using it.
std::shared_ptr<DbPool> init_or_die(const std::filesystem::path& dir, PoolSettings settings = quick()) {
  auto pool = init_database(dir, settings);
  if (!pool) {
    ADD_FAILURE() << "init_database failed: " << pool.error().message;
    return nullptr;
  }
  return *pool;
}

// Holding the full number at once guarantees that every connection of the pool is looked at;
// taking them one by one could give the same one again. On a failed get the list comes back short,
// which is why callers check its size.
std::vector<PooledConnection> take_all(DbPool& pool) {
  std::vector<PooledConnection> held;
  for (std::size_t i = 0; i < pool.settings().max_size; ++i) {
    auto c = pool.get();
    if (!c) {
      ADD_FAILURE() << "get failed: " << c.error().message;
      break;
    }
    held.push_back(std::move(*c));
  }
  return held;
}

// Polls `done` until it holds or `limit` passes.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = 5s) {
  // The condition is tested before the clock, so one that already holds returns at once without
  // sleeping. The steady clock is not moved by changes to the system time.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Fails with the foreign key text when keys are enforced on this connection.
void expect_foreign_keys_enforced(Connection& conn) {
  // Reads the setting and then proves it with a row whose database_id, 'none', matches no
  // database.
  EXPECT_EQ(query_i64(conn, "PRAGMA foreign_keys"), 1);
  auto orphan = conn.execute(
      "INSERT INTO database_rows (id, database_id, created_by, created_at, updated_at) VALUES ('orphan', 'none', 'u', "
      "'t', 't')");
  ASSERT_FALSE(orphan.has_value());
  EXPECT_EQ(orphan.error().message, "FOREIGN KEY constraint failed");
}

TEST(Pool, BuildOpensEveryConnectionWithThePragmas) {
  // Pins the size of the constant, so an edit that changes it has to be matched here.
  EXPECT_EQ(CONNECTION_PRAGMAS.size(), 199u);
  TempDir dir;
  auto pool = init_or_die(dir.path());
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->open_connections(), 5u);
  EXPECT_EQ(pool->idle_connections(), 5u);

  auto held = take_all(*pool);
  ASSERT_EQ(held.size(), 5u);
  // All five are held at the same time, so five different handles mean five separate SQLite
  // connections.
  std::set<sqlite3*> handles;
  for (auto& c : held) {
    handles.insert(c->handle());
    EXPECT_EQ(query_text(*c, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_i64(*c, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(query_i64(*c, "PRAGMA synchronous"), 1);
    // A negative cache size is in KiB, not in pages: -8000 is about 8 MB for each connection.
    EXPECT_EQ(query_i64(*c, "PRAGMA cache_size"), -8000);
    EXPECT_EQ(query_i64(*c, "PRAGMA temp_store"), 2);
    EXPECT_EQ(query_i64(*c, "PRAGMA busy_timeout"), 5000);
  }
  EXPECT_EQ(handles.size(), 5u);
  // Taking connections changes the idle count alone; held ones still count as open.
  EXPECT_EQ(pool->idle_connections(), 0u);
  EXPECT_EQ(pool->open_connections(), 5u);
}

TEST(Pool, DeletingADatabaseCascadesOnEveryConnection) {
  TempDir dir;
  auto pool = init_or_die(dir.path());
  ASSERT_TRUE(pool);
  auto held = take_all(*pool);
  ASSERT_EQ(held.size(), 5u);
  int n = 0;
  for (auto& c : held) {
    // The connections share one file, so each round needs its own keys: d0 with children d0p, d0r
    // and d0v, then d1 and so on.
    const std::string id = "d" + std::to_string(n++);
    ASSERT_TRUE(
        c->execute("INSERT INTO databases (id, workspace_id, page_id, created_by, created_at, updated_at)"
                   " VALUES (?1, 'w', 'p', 'u', 't', 't')",
                   {id}));
    ASSERT_TRUE(
        c->execute("INSERT INTO database_properties (id, database_id, name, type, created_at)"
                   " VALUES (?1 || 'p', ?1, 'Name', 'text', 't')",
                   {id}));
    ASSERT_TRUE(
        c->execute("INSERT INTO database_rows (id, database_id, created_by, created_at, updated_at)"
                   " VALUES (?1 || 'r', ?1, 'u', 't', 't')",
                   {id}));
    ASSERT_TRUE(
        c->execute("INSERT INTO database_views (id, database_id, name, type, created_by, created_at,"
                   " updated_at) VALUES (?1 || 'v', ?1, 'All', 'table', 'u', 't', 't')",
                   {id}));
    auto deleted = c->execute("DELETE FROM databases WHERE id = ?1", {id});
    ASSERT_TRUE(deleted.has_value()) << deleted.error().message;
    // SQLite leaves rows deleted by a cascade out of this count, so it is 1 although three child
    // rows went too.
    EXPECT_EQ(*deleted, 1);
    // Counts the whole child tables, which works because every round leaves them empty. The orphan
    // insert below fails and adds nothing.
    EXPECT_EQ(query_i64(*c,
                        "SELECT (SELECT count(*) FROM database_properties) + (SELECT count(*) FROM database_rows)"
                        " + (SELECT count(*) FROM database_views)"),
              0);
    expect_foreign_keys_enforced(*c);
  }
}

TEST(Pool, GetTimesOutWhileEveryConnectionIsHeld) {
  TempDir dir;
  auto pool = init_or_die(dir.path());
  ASSERT_TRUE(pool);
  auto held = take_all(*pool);
  ASSERT_EQ(held.size(), 5u);

  // Blocks for the full two seconds of quick(). No connection failed to open, so the message
  // carries no extra text.
  auto none = pool->get();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, TIMED_OUT);
  EXPECT_EQ(pool->open_connections(), 5u);  // waiting never opens a sixth

  held.pop_back();  // one goes back
  auto again = pool->get();
  ASSERT_TRUE(again.has_value()) << again.error().message;
}

TEST(Pool, ConnectionReturnedInsideATransactionIsRolledBack) {
  TempDir dir;
  auto settings = quick();
  settings.max_size = 1;  // the next taker gets the very same connection
  auto pool = init_or_die(dir.path(), settings);
  ASSERT_TRUE(pool);
  sqlite3* handle = nullptr;
  {
    auto c = pool->get();
    ASSERT_TRUE(c.has_value()) << c.error().message;
    handle = (*c)->handle();
    // Begun with plain SQL, so there is no Transaction object to end it. Only the return to the
    // pool can do that.
    ASSERT_TRUE((*c)->execute_batch("BEGIN"));
    ASSERT_TRUE((*c)->execute("INSERT INTO local_user (id, email, name) VALUES ('u1', 'e', 'n')"));
    ASSERT_FALSE((*c)->is_autocommit());
  }  // handed back mid-transaction
  auto c = pool->get();
  ASSERT_TRUE(c.has_value()) << c.error().message;
  // Without this check a new connection in place of the old one would pass the next two as well.
  EXPECT_EQ((*c)->handle(), handle);
  EXPECT_TRUE((*c)->is_autocommit());
  EXPECT_EQ(query_i64(**c, "SELECT count(*) FROM local_user"), 0);
  // It can begin a transaction of its own.
  auto tx = Transaction::begin(**c);
  ASSERT_TRUE(tx.has_value()) << tx.error().message;
  EXPECT_TRUE(tx->commit());
  EXPECT_EQ(pool->open_connections(), 1u);
}

TEST(Pool, BuildOnAPathThatCannotBeOpenedTimesOutWithTheOpenError) {
  TempDir dir;
  // A folder at the database path makes SQLite's open fail each time. build is called directly, so
  // that no other step meets the path first.
  std::filesystem::create_directory(dir / "tamri.db");
  log::Capture capture;
  auto pool = DbPool::build(dir / "tamri.db", quick());
  ASSERT_FALSE(pool.has_value());
  EXPECT_EQ(pool.error().message, std::string(TIMED_OUT) + ": unable to open database file");
  EXPECT_TRUE(capture.contains("db: failed to open pooled connection: unable to open database file"));
}

TEST(Pool, OpenFailureIsReportedByOneTimeOutOnly) {
  TempDir dir;
  auto settings = quick();
  settings.max_size = 1;
  // The lifetime makes the connection expire soon, and the short reaper interval gets that noticed
  // quickly. The ten second retry is longer than the two gets below, which wait two seconds each.
  settings.max_lifetime = 250ms;
  settings.reaper_interval = 20ms;
  settings.retry_initial = 10s;  // no second failure while the test runs
  auto pool = init_or_die(dir.path(), settings);
  ASSERT_TRUE(pool);

  // The open connection keeps working on the moved file; once lifetime expiry closes it, its
  // replacement cannot open the path any more.
  log::Capture capture;
  // The rename has to come first, since it frees the name for the folder.
  std::filesystem::rename(dir / "tamri.db", dir / "moved.db");
  std::filesystem::create_directory(dir / "tamri.db");
  // Waits for the log record because the expiry happens on the pool's side at a time the test does
  // not control.
  ASSERT_TRUE(eventually(
      [&] { return capture.contains("db: failed to open pooled connection: unable to open database file"); }));
  EXPECT_EQ(pool->open_connections(), 0u);

  // The first timeout reports the stored open error and uses it up. The second has none left and
  // gives the plain text.
  auto first = pool->get();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message, std::string(TIMED_OUT) + ": unable to open database file");
  auto second = pool->get();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message, TIMED_OUT);
}

// Each case makes one of the two limits short and leaves the other far out of reach, so a
// replacement can be put down to the short one.
struct ExpiryCase {
  std::string name;
  std::chrono::milliseconds idle_timeout;
  std::chrono::milliseconds max_lifetime;
};

void PrintTo(const ExpiryCase& c, std::ostream* os) { *os << c.name; }

class PoolExpiry : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(PoolExpiry, ReplacesExpiredConnections) {
  TempDir dir;
  auto settings = quick();
  settings.connection_timeout = 2s;
  settings.idle_timeout = GetParam().idle_timeout;
  settings.max_lifetime = GetParam().max_lifetime;
  settings.reaper_interval = 20ms;
  auto pool = init_or_die(dir.path(), settings);
  ASSERT_TRUE(pool);

  // A temporary table lives and dies with its connection: it marks the originals.
  {
    // The inner scope hands the marked connections back before the waiting starts.
    auto held = take_all(*pool);
    ASSERT_EQ(held.size(), 5u);
    for (auto& c : held) ASSERT_TRUE(c->execute_batch("CREATE TEMP TABLE original(x)"));
  }
  // Leave the pool untouched for a whole expiry period at a time, then look at every connection.
  const auto period = std::min(settings.idle_timeout, settings.max_lifetime) + 5 * settings.reaper_interval;
  bool replaced = false;
  // With a limit of 100 ms and five reaper intervals of 20 ms the period is 200 ms, so twenty
  // rounds sleep for about four seconds at most. Looking at the connections uses them and restarts
  // their idle time, hence the full pause in each round.
  for (int attempt = 0; attempt < 20 && !replaced; ++attempt) {
    std::this_thread::sleep_for(period);
    auto held = take_all(*pool);
    ASSERT_EQ(held.size(), 5u);
    std::int64_t originals = 0;
    // Each connection sees its own temporary tables only, so the sum is the number of original
    // connections still in the pool.
    for (auto& c : held) originals += query_i64(*c, "SELECT count(*) FROM temp.sqlite_master WHERE name = 'original'");
    if (originals != 0) continue;
    replaced = true;
    for (auto& c : held) expect_foreign_keys_enforced(*c);
    EXPECT_EQ(pool->open_connections(), 5u);
  }
  EXPECT_TRUE(replaced);
}

// The long limits are 30 minutes of lifetime and 10 minutes of idling.
INSTANTIATE_TEST_SUITE_P(Cases, PoolExpiry,
                         ::testing::Values(ExpiryCase{"Idle", 100ms, 1'800'000ms},
                                           ExpiryCase{"Lifetime", 600'000ms, 100ms}),
                         [](const auto& info) { return info.param.name; });

TEST(Pool, SharedAcrossThreads) {
  TempDir dir;
  auto settings = quick();
  // Eight threads share five connections, so some have to wait for their turn. The longer limit
  // keeps a slow machine from turning that into failures.
  settings.connection_timeout = 10s;
  auto pool = init_or_die(dir.path(), settings);
  ASSERT_TRUE(pool);
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while threads run. The rest is captured by
    // reference, which holds since the threads are joined before those variables go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto c = pool->get();
        if (!c) {
          ++failures;
          continue;
        }
        // The handle lives for one pass of the loop, so each thread gives its connection back
        // between inserts.
        auto r = in_transaction(**c, [&](Connection& conn) -> Result<std::int64_t> {
          return conn.execute(
              "INSERT INTO sync_queue (operation, entity_type, entity_id, payload)"
              " VALUES ('createPage', 'page', ?1, '{}')",
              {std::to_string(t) + "-" + std::to_string(i)});
        });
        if (!r) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto c = pool->get();
  ASSERT_TRUE(c.has_value());
  // 8 threads with 25 inserts each must leave 200 rows: none lost and none written twice.
  EXPECT_EQ(query_i64(**c, "SELECT count(*) FROM sync_queue"), kThreads * kEach);
  EXPECT_EQ(pool->open_connections(), 5u);
}

TEST(Pool, HandleOutlivingThePoolClosesItsConnectionWhenDropped) {
  TempDir dir;
  auto pool = init_or_die(dir.path());
  ASSERT_TRUE(pool);
  auto c = pool->get();
  ASSERT_TRUE(c.has_value());
  // The optional lets the test drop the handle at a chosen line instead of at the end of the
  // scope.
  std::optional<PooledConnection> handle(std::move(*c));
  pool.reset();  // stops the workers and closes the idle connections

  ASSERT_TRUE((*handle)->execute("INSERT INTO local_user (id, email, name) VALUES ('u1', 'e', 'n')"));
  // The write-ahead log goes away when the last connection to the file closes.
  EXPECT_TRUE(std::filesystem::exists(dir / "tamri.db-wal"));
  handle.reset();
  EXPECT_FALSE(std::filesystem::exists(dir / "tamri.db-wal"));

  // Reopening shows that the row written after the pool was gone reached the main file before the
  // log was removed.
  auto check = Connection::open(dir / "tamri.db");
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(query_i64(*check, "SELECT count(*) FROM local_user"), 1);
}

TEST(InitDatabase, CreatesTheFolderAndMigratesOnce) {
  TempDir dir;
  // None of the three nested folders exists yet.
  const auto data_dir = dir / "a" / "b" / "c";
  {
    // The scope ends the first pool before the second start, which must find version 3 and apply
    // nothing.
    log::Capture capture;
    auto pool = init_or_die(data_dir);
    ASSERT_TRUE(pool);
    EXPECT_TRUE(std::filesystem::exists(data_dir / "tamri.db"));
    EXPECT_TRUE(capture.contains("db: applied schema migration v3"));
    auto c = pool->get();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(query_i64(**c, "PRAGMA user_version"), 3);
  }
  log::Capture capture;
  auto pool = init_or_die(data_dir);
  ASSERT_TRUE(pool);
  for (const auto& r : capture.records()) {
    EXPECT_THAT(r.message, ::testing::Not(::testing::StartsWith("db: applied schema migration"))) << r.message;
  }
  EXPECT_EQ(pool->open_connections(), 5u);
}

TEST(InitDatabase, TheRecordOfWritesMadeWithRowIdsIsKeyedByItsPathWithItsRowsKept) {
  TempDir dir;
  // The pool is dropped at once; the call is there to create the file and its tables. The DROP
  // TABLE below relies on file_cache_writes being among them.
  ASSERT_TRUE(init_or_die(dir.path()));
  {
    // The record table as earlier versions made it, holding a write in flight.
    auto conn = testing::open_or_die(dir / "tamri.db");
    ASSERT_TRUE(conn.execute_batch("DROP TABLE file_cache_writes;"
                                   "CREATE TABLE file_cache_writes (local_path TEXT PRIMARY KEY, aside TEXT NOT NULL);"
                                   "INSERT INTO file_cache_writes VALUES ('f1.jpg', '.tamri-partial-1-0-1');")
                    .has_value());
  }
  // The first start converts the old table, and the second must leave the converted one and its
  // row alone.
  for (int start = 0; start < 2; ++start) {
    auto pool = init_or_die(dir.path());
    ASSERT_TRUE(pool);
    auto c = pool->get();
    ASSERT_TRUE(c.has_value());
    EXPECT_THAT(query_text(**c, "SELECT sql FROM sqlite_master WHERE name = 'file_cache_writes'"),
                ::testing::EndsWith("WITHOUT ROWID"));
    // An ordinary table with a text key also has an automatic index listed under its name, which
    // would make this 2. A table WITHOUT ROWID has no such entry.
    EXPECT_EQ(query_i64(**c, "SELECT count(*) FROM sqlite_master WHERE tbl_name = 'file_cache_writes'"), 1);
    EXPECT_EQ(query_text(**c, "SELECT local_path || ' ' || aside FROM file_cache_writes"),
              "f1.jpg .tamri-partial-1-0-1");
  }
}

TEST(InitDatabase, ReportsTheFailingStep) {
  TempDir dir;
  {
    // The inner scope closes the stream, so the bytes are in the file before it is opened as a
    // database.
    std::ofstream junk(dir / "tamri.db", std::ios::binary);
    junk << std::string(4096, 'x');
  }
  auto not_db = init_database(dir.path(), quick());
  ASSERT_FALSE(not_db.has_value());
  EXPECT_EQ(not_db.error().message, "file is not a database");

  // A data folder that is a plain file cannot be created.
  auto blocked = init_database(dir / "tamri.db" / "sub", quick());
  ASSERT_FALSE(blocked.has_value());
  // The number of the system error differs between platforms, so only its form is checked.
  EXPECT_THAT(blocked.error().message, ::testing::MatchesRegex(".+ \\(os error [0-9]+\\)"));
  // Neither failed attempt may replace or shorten a file that was already there.
  EXPECT_EQ(std::filesystem::file_size(dir / "tamri.db"), 4096u);
}

}  // namespace
}  // namespace tamri::db
