// The file cache's running total: kept by triggers beside `cached_files` in the same transaction as
// each change, always equal to the sum of `size_bytes` whatever writes the rows, mended at start-up, and
// read in place of the sum by the stats and the eviction.
#include <gtest/gtest.h>

#include <random>

#include "file_cache/eviction.hpp"
#include "support/data_folder.hpp"

using namespace tamri;

namespace {

constexpr std::string_view SUM = "SELECT COALESCE(SUM(size_bytes), 0) FROM cached_files";
constexpr std::string_view KEPT = "SELECT bytes FROM file_cache_total WHERE id = 1";

class FileCacheTotal : public test::DataFolderTest {
 protected:
  std::int64_t count(std::string_view sql) {
    auto conn = pool_->get();
    auto v = (*conn)->query_row(sql, {}, [](const db::Row& r) { return r.i64(0); });
    EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error().message);
    return v ? *v : -1;
  }
  // Runs the statement; a failing one (a plain INSERT of a taken id) must leave the total as it was.
  void run(const std::string& statement) {
    auto conn = pool_->get();
    (void)(*conn)->execute_batch(statement);
  }
};

}  // namespace

// Every kind of write the program and its commands make to `cached_files`, in random order.
TEST_F(FileCacheTotal, EqualsTheSumAfterEveryWrite) {
  std::mt19937 rng(11);
  const std::string writes[] = {
      "INSERT OR REPLACE INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url) "
      "VALUES ('f{n}', 'f{n}', 'n', 't', {m}, 'https://s')",
      "INSERT OR REPLACE INTO cached_files (id, local_path, filename, content_type, size_bytes, server_url, cached_at) "
      "VALUES ('t{n}', 'pending/t{n}', 'n', 't', {m}, '', datetime('now'))",
      "INSERT INTO cached_files (id, local_path, filename, content_type, size_bytes) VALUES ('f{n}', 'f', 'n', 't', {m})",
      "UPDATE cached_files SET size_bytes = {m} WHERE id = 'f{n}'",
      "UPDATE cached_files SET last_accessed_at = datetime('now') WHERE id = 't{n}'",
      "DELETE FROM cached_files WHERE id = 'f{n}'",
      "DELETE FROM cached_files WHERE id = 't{n}' RETURNING local_path",
      "BEGIN; DELETE FROM cached_files WHERE size_bytes > {m}; INSERT OR REPLACE INTO cached_files (id, local_path, "
      "filename, content_type, size_bytes) VALUES ('f{n}', 'f', 'n', 't', 7); COMMIT",
  };
  for (int i = 0; i < 400; ++i) {
    std::string statement = writes[rng() % std::size(writes)];
    for (auto [key, value] : {std::pair{"{n}", rng() % 20}, std::pair{"{m}", rng() % 5'000'000}}) {
      for (auto pos = statement.find(key); pos != std::string::npos; pos = statement.find(key)) {
        statement.replace(pos, 3, std::to_string(value));
      }
    }
    run(statement);
    ASSERT_EQ(count(KEPT), count(SUM)) << statement;
  }
  EXPECT_GT(count(SUM), 0);
  run("DELETE FROM cached_files");
  EXPECT_EQ(count(KEPT), 0);
}

TEST_F(FileCacheTotal, MendedAtStartAndReadByTheStatsAndTheEviction) {
  ASSERT_EQ(invoke("cache_file_data", {{"file_id", "f1"},
                                       {"data_base64", "b2xk"},
                                       {"filename", "a.txt"},
                                       {"content_type", "text/plain"},
                                       {"server_url", "https://s/f1"}}),
            "ok: null");
  ASSERT_EQ(
      invoke("save_pending_upload",
             {{"temp_id", "t1"}, {"data_base64", "YWJjZA=="}, {"filename", "a.txt"}, {"content_type", "text/plain"}}),
      "ok: null");
  EXPECT_EQ(count(KEPT), 7);
  // What the stats answer is the kept total: a total that drifted (a program without the triggers wrote
  // meanwhile) shows there, and the next start mends it.
  run("UPDATE file_cache_total SET bytes = 600000000");
  EXPECT_EQ(invoke("get_file_cache_stats", json::Value::object()),
            R"(ok: {"total_bytes":600000000,"file_count":2,"max_bytes":524288000})");
  restart();
  EXPECT_EQ(invoke("get_file_cache_stats", json::Value::object()),
            R"(ok: {"total_bytes":7,"file_count":2,"max_bytes":524288000})");

  // The eviction decides on the kept total: above the budget it frees what the total says is too much.
  run("UPDATE file_cache_total SET bytes = 524288001");
  file_cache::evict_cached_files(*pool_, data());
  EXPECT_EQ(count("SELECT count(*) FROM cached_files WHERE id = 'f1.txt'"), 0);
  EXPECT_FALSE(std::filesystem::exists(files() / "f1.txt"));
  EXPECT_TRUE(std::filesystem::exists(files() / "pending" / "t1.txt"));

  // Without a kept total (it could not be recomputed) readers sum the rows.
  run("DELETE FROM file_cache_total");
  EXPECT_EQ(invoke("get_file_cache_stats", json::Value::object()),
            R"(ok: {"total_bytes":4,"file_count":1,"max_bytes":524288000})");
}
