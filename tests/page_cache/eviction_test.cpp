// The page cache's budget: totals, headroom, statistics and eviction, with small budgets.
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "page_cache/eviction.hpp"
#include "support/pages_db.hpp"

using namespace tamri;
using page_cache::PageCacheBudget;

namespace {

class Eviction : public tamri::test::PagesDb {
 protected:
  std::vector<std::string> evict(PageCacheBudget budget, std::optional<std::string> active = std::nullopt) {
    return page_cache::evict_cached_pages(*pool_, active, budget);
  }
  std::vector<std::string> cleared() { return texts("SELECT id FROM pages WHERE content IS NULL ORDER BY id"); }

  // Keeps one target's records only, so lines logged by other parts during the capture cannot
  // upset the exact comparisons.
  static std::vector<std::string> messages(const log::Capture& capture, std::string_view target) {
    std::vector<std::string> out;
    for (const auto& r : capture.records()) {
      if (r.target == target) out.push_back(r.message);
    }
    return out;
  }
};

// Must equal the logger's target exactly: with a wrong one, the checks that expect no messages
// would pass without testing anything.
constexpr std::string_view TARGET = "tamri_desktop_lib::page_cache";

}  // namespace

// The total is 60 + 30 + 6 + 4 = 100, exactly the budget's first number, and eviction starts only
// above it. The second number, 50, is where an eviction would stop, so being over that alone
// clears nothing.
TEST_F(Eviction, NothingHappensUpToTheBudget) {
  insert_page("a", "w", 60);
  insert_page("b", "w", 30);
  sql("UPDATE pages SET yjs_state_bytes = 6, db_bytes = 4 WHERE id = 'b'");
  log::Capture capture;
  EXPECT_TRUE(evict({100, 50}).empty());
  EXPECT_TRUE(messages(capture, TARGET).empty());
  EXPECT_TRUE(cleared().empty());

  auto conn = pool_->get();
  ASSERT_TRUE(conn);
  EXPECT_EQ(*page_cache::total_cached_page_bytes(**conn), 100);
  EXPECT_EQ(*page_cache::page_cache_headroom(**conn, {100, 50}), 0);
  EXPECT_EQ(*page_cache::page_cache_headroom(**conn, {150, 50}), 50);
  // The total is one byte over this budget; headroom stops at 0 instead of going negative.
  EXPECT_EQ(*page_cache::page_cache_headroom(**conn, {99, 50}), 0);
  auto stats = page_cache::page_cache_stats(**conn);
  ASSERT_TRUE(stats);
  EXPECT_EQ(page_cache::write_page_cache_stats(*stats),
            R"({"total_bytes":100,"max_bytes":52428800,"page_count":2,"cached_count":2})");
}

// Checks the order of clearing and the stopping point together. Dirty pages and the open page are
// passed over although each holds 500 bytes, far more than is needed.
TEST_F(Eviction, LeastRecentlyViewedCleanPagesGoFirstUntilTheTarget) {
  // Never viewed first, then by the raw text of last_viewed_at, then of updated_at.
  insert_page("viewed-late", "w", 30, "'2025-01-02 10:00:00'");
  insert_page("viewed-early", "w", 30, "'2025-01-01 10:00:00'");
  insert_page("never-b", "w", 20, "NULL", 0, "2");
  insert_page("never-a", "w", 20, "NULL", 0, "1");
  insert_page("local-stamp", "w", 30, "'2025-01-01T09:00:00+00:00'");  // sorts after the blank form on that day
  insert_page("dirty", "w", 500, "NULL", 1);
  insert_page("open", "w", 500);
  insert_page("empty", "w", 0);
  sql("UPDATE pages SET yjs_state_bytes = 5, last_viewed_at = NULL WHERE id = 'empty'");  // side bytes count too
  sql("UPDATE pages SET prefetch_attempts = 3, has_collab_doc = 1 WHERE id = 'never-a'");

  log::Capture capture;
  // Total 1155; the target asks for 1155 - 1050 = 105 bytes.
  const auto evicted = evict({1100, 1050}, "open");
  // The pages hold 1135 bytes, so 85 must go to reach 1050. The freed bytes add up to 20, 40, 45,
  // 75, then 105: after viewed-early 75 is still short, so local-stamp goes too and viewed-late
  // stays.
  EXPECT_EQ(evicted, (std::vector<std::string>{"never-a", "never-b", "empty", "viewed-early", "local-stamp"}));
  EXPECT_EQ(messages(capture, TARGET), std::vector<std::string>{"page_cache: evicted 5 pages, freeing 105 bytes"});
  // Clearing empties the content, its three sizes and cached_for, but keeps the prefetch attempts
  // (3), the collab flag (1) and the title. The row itself remains, so the page count below is
  // still 8.
  EXPECT_EQ(
      text(
          "SELECT COALESCE(content, 'NULL') || content_bytes || yjs_state_bytes || db_bytes || "
          "COALESCE(cached_for, 'NULL') || prefetch_attempts || has_collab_doc || title FROM pages WHERE id = 'never-a'"),
      "NULL000NULL31never-a");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 8);
  EXPECT_EQ(count("SELECT content_bytes FROM pages WHERE id = 'dirty'"), 500);
  EXPECT_EQ(count("SELECT content_bytes FROM pages WHERE id = 'open'"), 500);
}

TEST_F(Eviction, OneLargeCandidateIsClearedAloneAndTheOpenPageNeverIs) {
  insert_page("big", "w", 90);
  insert_page("small", "w", 20, "'2030-01-01 00:00:00'");
  // 110 bytes are held and 15 must go. The page never viewed comes first and frees 90 at once, so
  // small is kept.
  EXPECT_EQ(evict({100, 95}), std::vector<std::string>{"big"});

  insert_page("only", "w2", 300);
  log::Capture capture;
  EXPECT_EQ(evict({100, 10}, "only"), std::vector<std::string>{"small"});  // too few clean bytes: all of them
  // 300 bytes are still over the budget, but the only page holding any is open. Nothing is cleared
  // and nothing is logged, which is why one message is expected below.
  EXPECT_TRUE(evict({100, 10}, "only").empty());
  EXPECT_EQ(messages(capture, TARGET), std::vector<std::string>{"page_cache: evicted 1 pages, freeing 20 bytes"});
  EXPECT_EQ(count("SELECT content_bytes FROM pages WHERE id = 'only'"), 300);
}

// A clearing that fails part-way still reports the pages it cleared before, since they are gone.
TEST_F(Eviction, AFailurePartWayAnswersThePagesAlreadyCleared) {
  insert_page("a", "w", 40, "'2025-01-01 00:00:01'");
  insert_page("b", "w", 40, "'2025-01-01 00:00:02'");
  insert_page("c", "w", 40, "'2025-01-01 00:00:03'");
  insert_page("d", "w", 40, "'2025-01-01 00:00:04'");
  // ABORT undoes only the failing statement, so a and b stay cleared. With a target of 0 all four
  // pages are due, in viewing order; the run ends at c and d is not tried.
  sql("CREATE TRIGGER fail_c BEFORE UPDATE ON pages WHEN OLD.id = 'c' BEGIN SELECT RAISE(ABORT, 'boom'); END;");
  log::Capture capture;
  EXPECT_EQ(evict({100, 0}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cleared(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(messages(capture, TARGET), (std::vector<std::string>{"page_cache: evicted 2 pages, freeing 80 bytes",
                                                                 "page_cache: eviction failed: boom"}));
  for (const auto& r : capture.records()) {
    if (r.message.find("failed") != std::string::npos) {
      EXPECT_EQ(r.level, log::Level::Error);
    }
  }

  // A failing read clears nothing and answers nothing.
  sql("DROP TRIGGER fail_c; ALTER TABLE pages RENAME COLUMN db_bytes TO db_bytes_gone;");
  // c and d still hold 80 bytes, well over this budget, so the empty answer comes from the failed
  // read and not from a lack of candidates.
  EXPECT_TRUE(evict({1, 0}).empty());
}

TEST_F(Eviction, APoolWithoutConnectionsIsLoggedNotFatal) {
  db::PoolSettings settings;
  settings.max_size = 1;
  settings.worker_threads = 1;
  settings.connection_timeout = std::chrono::milliseconds(200);
  db::testing::TempDir other;
  auto pool = db::init_database(other.path(), settings);
  ASSERT_TRUE(pool);
  // Holds the pool's single connection to the end of the test, so the eviction's own request has
  // to time out after 200 ms.
  auto held = (*pool)->get();
  ASSERT_TRUE(held);
  log::Capture capture;
  EXPECT_TRUE(page_cache::evict_cached_pages(**pool, std::nullopt).empty());
  EXPECT_EQ(messages(capture, TARGET),
            std::vector<std::string>{"page_cache: pool unavailable for eviction: timed out waiting for connection"});
}

TEST(ActivePage, ReadsTheOpenPage) {
  ActivePageState state;
  EXPECT_EQ(page_cache::current_active_page(state), std::nullopt);
  state.set("p1");
  EXPECT_EQ(page_cache::current_active_page(state), std::optional<std::string>("p1"));
}
