// The page cache's running total: kept by triggers beside the pages, added to files of version 3
// (new ones and ones migrated from versions 1 and 2) without changing their version, always equal to
// the sum over the pages whatever writes them, and mended at start-up after writes made without it.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "db/migrations.hpp"
#include "page_cache/eviction.hpp"
#include "support/pages_db.hpp"

using namespace tamri;
using db::testing::open_or_die;
using db::testing::query_i64;

namespace {

constexpr std::string_view SUM = "SELECT COALESCE(SUM(content_bytes + yjs_state_bytes + db_bytes), 0) FROM pages";
constexpr std::string_view KEPT = "SELECT bytes FROM page_cache_total WHERE id = 1";

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TAMRI_FIXTURES_DIR) + "/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(PageCacheTotal, AddedToVersion3FilesWithoutChangingThem) {
  for (const std::string start : {"new", "schema_v1.sql", "schema_v2.sql"}) {
    SCOPED_TRACE(start);
    db::testing::TempDir dir;
    auto conn = open_or_die(dir.path() / "tamri.db");
    if (start != "new") ASSERT_TRUE(conn.execute_batch(fixture(start)));
    ASSERT_TRUE(db::run_migrations(conn));
    ASSERT_TRUE(conn.execute_batch(
        "INSERT INTO pages (id, workspace_id, created_by, created_at, updated_at, content, content_bytes, "
        "yjs_state_bytes, db_bytes) VALUES ('x1', 'w', 'u', '', '', '[1]', 3, 40, 500)"));
    db::apply_page_cache_total(conn);
    EXPECT_EQ(query_i64(conn, "PRAGMA user_version"), 3);
    EXPECT_EQ(query_i64(conn, KEPT), query_i64(conn, SUM));
    EXPECT_GE(query_i64(conn, KEPT), 543);
    // Applying it again (the next start) changes nothing.
    db::apply_page_cache_total(conn);
    EXPECT_EQ(query_i64(conn, KEPT), query_i64(conn, SUM));
  }
  // A file of another version is left alone.
  db::testing::TempDir dir;
  auto conn = open_or_die(dir.path() / "tamri.db");
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE pages(x); PRAGMA user_version=7;"));
  db::apply_page_cache_total(conn);
  EXPECT_EQ(query_i64(conn, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'page_cache_total%'"), 0);
}

class RunningTotal : public test::PagesDb {};

// Every kind of write to `pages`, in random order: the kept total is always the sum.
TEST_F(RunningTotal, EqualsTheSumAfterEveryWrite) {
  std::mt19937 rng(7);
  const std::string writes[] = {
      "INSERT OR IGNORE INTO pages (id, workspace_id, created_by, created_at, updated_at, content_bytes, yjs_state_bytes) "
      "VALUES ('p{n}', 'w', 'u', '', '', {n}, {m})",
      "INSERT INTO pages (id, workspace_id, created_by, created_at, updated_at, content_bytes) VALUES ('p{n}', 'w', "
      "'u', '', '', {m}) ON CONFLICT(id) DO UPDATE SET content_bytes = excluded.content_bytes WHERE pages.dirty = 0",
      "UPDATE pages SET db_bytes = {m} WHERE id = 'p{n}'",
      "UPDATE pages SET dirty = 1 - dirty WHERE id = 'p{n}'",
      "UPDATE pages SET content = NULL, content_bytes = 0, yjs_state_bytes = 0, db_bytes = 0 WHERE id = 'p{n}'",
      "DELETE FROM pages WHERE id = 'p{n}'",
      "DELETE FROM pages WHERE workspace_id = 'w' AND dirty = 0 AND content_bytes > {m}",
  };
  for (int i = 0; i < 400; ++i) {
    std::string statement = writes[rng() % std::size(writes)];
    for (auto [key, value] : {std::pair{"{n}", rng() % 30}, std::pair{"{m}", rng() % 100000}}) {
      for (auto pos = statement.find(key); pos != std::string::npos; pos = statement.find(key)) {
        statement.replace(pos, 3, std::to_string(value));
      }
    }
    sql(statement);
    ASSERT_EQ(count(KEPT), count(SUM)) << statement;
  }
  auto conn = pool_->get();
  EXPECT_EQ(*page_cache::total_cached_page_bytes(**conn), count(SUM));
}

TEST_F(RunningTotal, MendedAtStartAndSummedWhenItCannotBeKept) {
  insert_page("a", "w", 60);
  // A program without the triggers wrote meanwhile.
  sql("UPDATE page_cache_total SET bytes = 5");
  db::apply_page_cache_total(conn_);
  EXPECT_EQ(count(KEPT), 60);

  // A sum beyond 64 bits cannot be kept: readers get the sum's own answer, as without the total.
  sql("UPDATE pages SET yjs_state_bytes = 9223372036854775000 WHERE id = 'a'");
  insert_page("b", "w", 1000);
  db::apply_page_cache_total(conn_);
  EXPECT_EQ(count("SELECT count(*) FROM page_cache_total"), 0);
  auto conn = pool_->get();
  auto total = page_cache::total_cached_page_bytes(**conn);
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().message, "integer overflow");
}
