// A real "tamri.db" in a temporary folder, built the way the program builds it, with a small pool and
// a connection of the test's own for setting up rows and looking at them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "page_cache/page_records.hpp"
#include "page_cache/active_page.hpp"
#include "db/db_test_support.hpp"
#include "db/pool.hpp"

namespace tamri::test {

class PagesDb : public ::testing::Test {
 protected:
  void SetUp() override {
    db::PoolSettings settings;
    settings.max_size = 2;
    settings.worker_threads = 1;
    settings.connection_timeout = std::chrono::milliseconds(5000);
    auto pool = db::init_database(dir_.path(), settings);
    ASSERT_TRUE(pool) << pool.error().message;
    pool_ = *pool;
    conn_ = db::testing::open_or_die(dir_.path() / "tamri.db");
    ASSERT_TRUE(conn_.execute_batch("PRAGMA foreign_keys=ON;"));
  }

  // Runs SQL on the test's own connection or fails the test.
  void sql(std::string_view text) {
    auto r = conn_.execute_batch(text);
    ASSERT_TRUE(r) << text << ": " << r.error().message;
  }
  std::int64_t count(std::string_view sql_text) { return db::testing::query_i64(conn_, sql_text); }
  std::string text(std::string_view sql_text) { return db::testing::query_text(conn_, sql_text); }
  std::vector<std::string> texts(std::string_view sql_text) { return db::testing::query_texts(conn_, sql_text); }

  // The queue as "operation|entity_type|entity_id|payload" lines, in id order.
  std::vector<std::string> queue() {
    return texts(
        "SELECT operation || '|' || entity_type || '|' || entity_id || '|' || payload FROM sync_queue ORDER BY id");
  }

  // A clean server copy with the given content bytes (content text of that many bytes).
  void insert_page(const std::string& id, const std::string& workspace, std::int64_t bytes = 0,
                   std::string last_viewed = "NULL", int dirty = 0, std::string updated_at = "u") {
    const std::string content = bytes > 0 ? "'\"" + std::string(static_cast<std::size_t>(bytes - 2), 'x') + "\"'"
                                          : "NULL";
    sql("INSERT INTO pages (id, workspace_id, title, content, content_bytes, created_by, created_at, updated_at, "
        "server_updated_at, cached_for, dirty, last_viewed_at) VALUES ('" +
        id + "', '" + workspace + "', '" + id + "', " + content + ", " + std::to_string(bytes) + ", 'u', 'c', '" +
        updated_at + "', '" + updated_at + "', " + (bytes > 0 ? "'" + updated_at + "'" : "NULL") + ", " +
        std::to_string(dirty) + ", " + last_viewed + ")");
  }

  db::testing::TempDir dir_;
  std::shared_ptr<db::DbPool> pool_;
  db::Connection conn_;
  ActivePageState active_;
};

// A page record read from JSON text, or a failed test.
inline page_cache::PageRecord page_from(const std::string& json_text) {
  auto v = json::parse(json_text);
  EXPECT_TRUE(v.has_value()) << json_text;
  auto r = page_cache::read_page_record(v.value_or(json::Value::object()));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r.value_or(page_cache::PageRecord{});
}

}  // namespace tamri::test
