/*
 * Runs small transactions against a SQLite file created for each test, both through
 * in_transaction, which commits or rolls back according to the Result its body returns, and
 * through the Transaction guard, which needs an explicit commit. The outcome is read back from the
 * connection itself: is_autocommit tells whether a transaction is still open, and row counts tell
 * what survived. Failures come from a trigger, from an early return and from a foreign key that is
 * checked late.
 */
#include <optional>

#include <gtest/gtest.h>

#include "db/transaction.hpp"
#include "db_test_support.hpp"

namespace tamri::db {
namespace {

using testing::open_or_die;
using testing::query_i64;
using testing::TempDir;

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = open_or_die(dir / "t.db");
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so rows
    // inserted earlier disappear only if the code under test really rolls back.
    ASSERT_TRUE(conn.execute_batch(
        "PRAGMA foreign_keys=ON;"
        "CREATE TABLE t(x TEXT);"
        "CREATE TRIGGER t_guard BEFORE INSERT ON t WHEN NEW.x = 'bad' BEGIN SELECT RAISE(ABORT, 'boom'); END;"
        "CREATE TABLE parent(id TEXT PRIMARY KEY);"
        "CREATE TABLE child(id TEXT PRIMARY KEY,"
        "  parent_id TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
  }
  std::int64_t rows(const char* table) { return query_i64(conn, std::string("SELECT count(*) FROM ") + table); }

  // Members are destroyed in reverse order, so the connection is gone before the directory's
  // destructor runs. Keep dir first.
  TempDir dir;
  Connection conn;
};

TEST_F(TransactionTest, CommitsTheBody) {
  auto r = in_transaction(conn, [](Connection& c) -> Result<int> {
    if (auto a = c.execute("INSERT INTO t VALUES ('a'), ('b')"); !a) return std::unexpected(a.error());
    return 7;
  });
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(*r, 7);
  EXPECT_TRUE(conn.is_autocommit());
  EXPECT_EQ(rows("t"), 2);
}

TEST_F(TransactionTest, AStatementFailingInsideLeavesNothingBehind) {
  auto r = in_transaction(conn, [](Connection& c) -> Result<void> {
    if (auto a = c.execute("INSERT INTO t VALUES ('good')"); !a) return std::unexpected(a.error());
    if (auto b = c.execute("INSERT INTO t VALUES ('bad')"); !b) return std::unexpected(b.error());
    return ok();
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "boom");
  EXPECT_TRUE(conn.is_autocommit());
  EXPECT_EQ(rows("t"), 0);
}

TEST_F(TransactionTest, GuardRollsBackOnEarlyReturn) {
  // The lambda gives the guard a scope of its own, so its destructor has run before the checks
  // below.
  auto body = [&]() -> Result<void> {
    auto tx = Transaction::begin(conn);
    if (!tx) return std::unexpected(tx.error());
    if (auto a = conn.execute("INSERT INTO t VALUES ('kept?')"); !a) return std::unexpected(a.error());
    EXPECT_FALSE(conn.is_autocommit());
    return fail("stopped early");  // no commit: the guard rolls back
  };
  auto r = body();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "stopped early");
  EXPECT_TRUE(conn.is_autocommit());
  EXPECT_EQ(rows("t"), 0);
}

TEST_F(TransactionTest, FailingCommitRollsBackAndReportsTheCommitError) {
  auto tx = Transaction::begin(conn);
  ASSERT_TRUE(tx.has_value()) << tx.error().message;
  ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('with the orphan')"));
  // The deferred key is only checked at COMMIT.
  ASSERT_TRUE(conn.execute("INSERT INTO child VALUES ('c1', 'missing')"));
  // SQLite keeps the transaction open when COMMIT fails on a deferred key, so autocommit being
  // back on and both tables being empty show that commit() rolled back itself.
  auto c = tx->commit();
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message, "FOREIGN KEY constraint failed");
  EXPECT_TRUE(conn.is_autocommit());
  EXPECT_EQ(rows("t"), 0);
  EXPECT_EQ(rows("child"), 0);
  // The guard is finished: a second commit is refused.
  EXPECT_FALSE(tx->commit().has_value());
}

TEST_F(TransactionTest, BeginInsideATransactionFailsWithoutDisturbingIt) {
  auto outer = Transaction::begin(conn);
  ASSERT_TRUE(outer.has_value());
  // Inserted before the refused begin: the count of 1 at the end shows that the refusal did not
  // roll back the outer work.
  ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('outer')"));
  auto inner = Transaction::begin(conn);
  ASSERT_FALSE(inner.has_value());
  EXPECT_EQ(inner.error().message, "cannot start a transaction within a transaction");
  ASSERT_TRUE(outer->commit());
  EXPECT_EQ(rows("t"), 1);
}

TEST_F(TransactionTest, MovedFromGuardDoesNothing) {
  std::optional<Transaction> kept;
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(tx.has_value());
    // If the moved-from guard still owned the transaction, its destructor at the closing brace
    // would roll back and 'x' would be lost.
    kept.emplace(std::move(*tx));
    ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('x')"));
  }  // the moved-from guard ends here while the transaction is still open
  EXPECT_FALSE(conn.is_autocommit());
  auto c = kept->commit();
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(rows("t"), 1);
}

}  // namespace
}  // namespace tamri::db
