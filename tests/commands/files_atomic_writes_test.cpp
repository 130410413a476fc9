// Multi-step changes are all or nothing: cache_file_data and save_pending_upload store a file and its
// row together, and clear_local_cache empties every table or none. The failures are injected the way
// they happen: a statement refused (a trigger), a write lock another connection holds, a full disk.
#include <gtest/gtest.h>

#include <fstream>

#include "support/data_folder.hpp"

namespace fs = std::filesystem;
using namespace tamri;

namespace {

class AtomicChanges : public test::DataFolderTest {
 protected:
  // One pooled connection: a setting made on it holds for the command that runs next.
  void SetUp() override {
    options_.pool.max_size = 1;
    DataFolderTest::SetUp();
  }

  void exec(const std::string& sql) {
    auto conn = pool_->get();
    ASSERT_TRUE(conn);
    auto r = (*conn)->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().message;
  }
  // Every row of the tables a test looks at, as text, and every entry below `files` with its bytes.
  std::string state() {
    std::string out;
    auto conn = pool_->get();
    for (const char* table : {"local_user", "workspaces", "pages", "cached_files", "sync_queue"}) {
      auto rows = (*conn)->query_list<std::string>(std::string("SELECT * FROM ") + table + " ORDER BY 1", {},
                                                   [](const db::Row& r) -> Result<std::string> {
                                                     auto id = r.opt_text(0);
                                                     if (id) return id->value_or("NULL");
                                                     return std::to_string(*r.i64(0));
                                                   });
      out += std::string(table) + ":";
      for (const auto& r : *rows) out += " " + r;
      out += "\n";
    }
    for (const auto& e : fs::recursive_directory_iterator(files())) {
      out += fs::relative(e.path(), files()).string();
      if (e.is_regular_file()) out += "=" + test::slurp(e.path());
      out += "\n";
    }
    return out;
  }

  // The failures, each set up before the call and taken away after it.
  struct Failure {
    const char* name;
    std::function<void(AtomicChanges&)> inject;
    std::function<void(AtomicChanges&)> remove;
    std::string message;
  };
  static std::vector<Failure> failures(const std::string& table, const std::string& statement) {
    return {
        {"a refusing trigger",
         [=](AtomicChanges& t) {
           t.exec("CREATE TRIGGER refuse BEFORE " + statement + " ON " + table +
                  " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
         },
         [](AtomicChanges& t) { t.exec("DROP TRIGGER refuse;"); }, "refused by the test"},
        {"a write lock held by another connection",
         [](AtomicChanges& t) {
           t.holder_ = std::make_unique<db::Connection>(*db::Connection::open(t.data() / "tamri.db"));
           ASSERT_TRUE(t.holder_->execute_batch("BEGIN IMMEDIATE"));
         },
         [](AtomicChanges& t) {
           ASSERT_TRUE(t.holder_->execute_batch("ROLLBACK"));
           t.holder_.reset();
         },
         "database is locked"},
        {"a full disk",
         [](AtomicChanges& t) {
           auto conn = t.pool_->get();
           auto pages = (*conn)->query_row("PRAGMA page_count", {}, [](const db::Row& r) { return r.i64(0); });
           ASSERT_TRUE((*conn)->execute_batch("PRAGMA max_page_count=" + std::to_string(*pages)));
         },
         [](AtomicChanges& t) { t.exec("PRAGMA max_page_count=4294967294;"); }, "database or disk is full"},
    };
  }

  std::unique_ptr<db::Connection> holder_;
};

json::Value file_args(const std::string& id, const std::string& base64, const std::string& content_type) {
  return {{"file_id", id},
          {"data_base64", base64},
          {"filename", "a.txt"},
          {"content_type", content_type},
          {"server_url", "https://s/" + id}};
}

}  // namespace

TEST_F(AtomicChanges, AFailedFileRowLeavesNoFileAndKeepsTheOldOne) {
  ASSERT_EQ(invoke("cache_file_data", file_args("f1", "b2xk", "text/plain")), "ok: null");
  ASSERT_EQ(invoke("save_pending_upload",
                   {{"temp_id", "t1"}, {"data_base64", "b2xk"}, {"filename", "a.txt"}, {"content_type", "text/plain"}}),
            "ok: null");
  const std::string before = state();
  // A content type long enough to need pages of its own, so that a full disk refuses the row.
  const std::string long_type = "text/plain; x=" + std::string(20'000, 'x');
  for (const auto& failure : failures("cached_files", "INSERT")) {
    SCOPED_TRACE(failure.name);
    failure.inject(*this);
    // A new file, a replacement of a stored file, and a pending upload.
    EXPECT_EQ(invoke("cache_file_data", file_args("f2", "bmV3", long_type)), "err: " + failure.message);
    EXPECT_EQ(invoke("cache_file_data", file_args("f1", "bmV3", long_type)), "err: " + failure.message);
    EXPECT_EQ(invoke("save_pending_upload",
                     {{"temp_id", "t1"}, {"data_base64", "bmV3"}, {"filename", "a.txt"}, {"content_type", long_type}}),
              "err: " + failure.message);
    failure.remove(*this);
    EXPECT_EQ(state(), before);
  }
  // Without a failure the same calls go through.
  EXPECT_EQ(invoke("cache_file_data", file_args("f1", "bmV3", long_type)), "ok: null");
  EXPECT_EQ(test::slurp(files() / "f1.txt"), "new");
}

TEST_F(AtomicChanges, AFailedClearLocalCacheEmptiesNothing) {
  exec(
      "INSERT INTO local_user (id, email, name) VALUES ('u', 'e', 'n');"
      "INSERT INTO workspaces (id, name, slug, owner_id, role) VALUES ('w', 'W', 'w', 'u', 'owner');"
      "INSERT INTO pages (id, workspace_id, created_by, created_at, updated_at, content, content_bytes) "
      "VALUES ('p', 'w', 'u', '', '', '" +
      std::string(40'000, 'c') +
      "', 40000);"
      "INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES ('deletePage', 'page', 'p', '{}');");
  ASSERT_EQ(invoke("cache_file_data", file_args("f1", "b2xk", "text/plain")), "ok: null");
  const std::string before = state();
  // The queue is emptied last: a failure there comes after every other table was emptied.
  const auto all = failures("sync_queue", "DELETE");
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    const auto& failure = all[i];
    SCOPED_TRACE(failure.name);
    failure.inject(*this);
    EXPECT_EQ(invoke("clear_local_cache", json::Value::object()), "err: " + failure.message);
    failure.remove(*this);
    EXPECT_EQ(state(), before);
  }
  // Emptying tables takes no new pages: at its page limit the database still clears, wholly.
  ASSERT_EQ(std::string(all.back().name), "a full disk");
  all.back().inject(*this);
  EXPECT_EQ(invoke("clear_local_cache", json::Value::object()), "ok: null");
  all.back().remove(*this);
  EXPECT_EQ(state(), "local_user:\nworkspaces:\npages:\ncached_files:\nsync_queue:\npending\n");
}

// delete_pending_upload deletes the row before it removes the file: a delete that fails (refused, or
// another connection holding the write lock) is answered and leaves the upload whole, file and row.
TEST_F(AtomicChanges, AFailedPendingDeleteKeepsFileAndRow) {
  ASSERT_EQ(invoke("cache_file_data", file_args("f1", "b2xk", "text/plain")), "ok: null");
  ASSERT_EQ(invoke("save_pending_upload",
                   {{"temp_id", "t1"}, {"data_base64", "b2xk"}, {"filename", "a.txt"}, {"content_type", "text/plain"}}),
            "ok: null");
  const std::string before = state();
  const auto all = failures("cached_files", "DELETE");
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {  // a full disk does not stop a delete
    const auto& failure = all[i];
    SCOPED_TRACE(failure.name);
    failure.inject(*this);
    EXPECT_EQ(invoke("delete_pending_upload", {{"temp_id", "t1"}}), "err: " + failure.message);
    failure.remove(*this);
    EXPECT_EQ(state(), before);
  }
  EXPECT_EQ(invoke("delete_pending_upload", {{"temp_id", "t1"}}), "ok: null");
  EXPECT_NE(state().find("cached_files: f1.txt\n"), std::string::npos) << state();
  EXPECT_FALSE(fs::exists(files() / "pending" / "t1.txt"));
  EXPECT_TRUE(fs::exists(files() / "f1.txt"));
}
