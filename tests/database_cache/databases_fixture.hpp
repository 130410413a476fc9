// A migrated "tamri.db" in a temporary folder, opened through the real pool, with small query helpers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "support/process.hpp"

namespace tamri::test {

// gtest builds a new fixture object for each test, so no test sees another's folder or file. The
// pool holds one connection and conn_ keeps it from SetUp to TearDown, so tests hand conn() to the
// code they exercise instead of asking the pool for another.
class DatabaseFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("tamri-databases");
    db::PoolSettings settings;
    settings.max_size = 1;
    settings.worker_threads = 1;
    auto pool = db::init_database(dir_, settings);
    ASSERT_TRUE(pool) << pool.error().message;
    pool_ = *pool;
    auto conn = pool_->get();
    ASSERT_TRUE(conn) << conn.error().message;
    conn_.emplace(std::move(*conn));
  }
  // The order matters: the connection goes back while the pool still exists, and both are let go
  // before the folder that holds their file is deleted. It also runs after a failed SetUp, when
  // resetting an empty member does nothing.
  void TearDown() override {
    conn_.reset();
    pool_.reset();
    std::filesystem::remove_all(dir_);
  }

  db::Connection& conn() { return **conn_; }

  // ASSERT_TRUE returns from this helper only. A failed batch marks the test as failed, but the
  // calling test carries on with its next line.
  void sql(const std::string& batch) {
    auto r = conn().execute_batch(batch);
    ASSERT_TRUE(r) << batch << ": " << r.error().message;
  }

  // The argument is pasted after FROM, so it may carry a WHERE clause. A failed query yields -1,
  // which no real count can equal.
  std::int64_t count(const std::string& from_where) {
    auto n = conn().query_row("SELECT COUNT(*) FROM " + from_where, {}, [](const db::Row& r) { return r.i64(0); });
    EXPECT_TRUE(n) << from_where;
    return n.value_or(-1);
  }

  // NULL becomes "NULL" and text is returned as it is. Numbers go through std::to_string, so 1.5
  // reads as "1.500000"; a query that needs SQLite's own number format must concatenate the value
  // into text.
  std::string text(const std::string& query) {
    auto v = conn().query_row(query, {}, [](const db::Row& r) -> Result<std::string> {
      if (r.is_null(0)) return std::string("NULL");
      if (auto t = r.text(0)) return *t;
      auto d = r.f64(0);
      if (!d) return std::unexpected(d.error());
      return std::to_string(*d);
    });
    EXPECT_TRUE(v) << query << ": " << (v ? "" : v.error().message);
    return v.value_or("<error>");
  }

  // Every queue entry as "operation|entity_type|entity_id|payload", in id order.
  std::vector<std::string> queue() {
    auto v = conn().query_list<std::string>(
        "SELECT operation || '|' || entity_type || '|' || entity_id || '|' || payload FROM sync_queue ORDER BY id", {},
        [](const db::Row& r) { return r.text(0); });
    EXPECT_TRUE(v);
    return v.value_or(std::vector<std::string>{});
  }

  // A cached database "d1" in workspace "w1" on page "pg1", with no properties, views or rows.
  void seed_database(const std::string& id = "d1") {
    sql("INSERT INTO databases (id, workspace_id, page_id, title, created_by, created_at, updated_at) VALUES ('" + id +
        "', 'w1', 'pg-" + id + "', 'T', 'u', 'c', 'm')");
  }

  std::filesystem::path dir_;
  std::shared_ptr<db::DbPool> pool_;
  std::optional<db::PooledConnection> conn_;
};

}  // namespace tamri::test
