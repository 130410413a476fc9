/*
 * Runs the SQLite wrapper against real files and pins its results and its exact error texts. Every
 * test that needs a database opens a fresh one in its own temporary folder, so the tests share no
 * state and can run in any order. Values go in as bound parameters or SQL literals and come back
 * through a Row inside a mapping callback, whose error becomes the error of the whole query. The
 * later tests cover failures, batches and the reuse of prepared statements. Messages are compared
 * in full, so rewording one breaks a test here.
 */
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/fmt/fmt.h>

#include "db/connection.hpp"
#include "db_test_support.hpp"

namespace tamri::db {
namespace {

using testing::open_or_die;
using testing::query_i64;
using testing::query_text;
using testing::TempDir;

// One value per Row getter, so a table of cases can choose the getter at run time.
enum class Getter { Text, OptText, I64, OptI64, F64, OptF64, Boolean, Blob };

// Reads column `index` with one getter and renders the value as text ("none" for nullopt).
Result<std::string> read_as(const Row& row, Getter getter, int index) {
  // Errors pass through unchanged, because the tests compare the getter's own message.
  auto render = [](const auto& r) -> Result<std::string> {
    if (!r) return std::unexpected(r.error());
    return fmt::format("{}", *r);
  };
  // There are two layers to unwrap: the outer one says whether the read worked, the inner one
  // whether the column was NULL. NULL is a success here and renders as "none".
  auto render_opt = [](const auto& r) -> Result<std::string> {
    if (!r) return std::unexpected(r.error());
    if (!r->has_value()) return std::string("none");
    return fmt::format("{}", **r);
  };
  switch (getter) {
    case Getter::Text: return row.text(index);
    case Getter::OptText: return render_opt(row.opt_text(index));
    case Getter::I64: return render(row.i64(index));
    case Getter::OptI64: return render_opt(row.opt_i64(index));
    case Getter::F64: return render(row.f64(index));
    case Getter::OptF64: return render_opt(row.opt_f64(index));
    case Getter::Boolean: return render(row.boolean(index));
    // Bytes are written as two hex digits each, so zero bytes and leading zeros stay visible: 00
    // ff 10 becomes "00ff10".
    case Getter::Blob: {
      auto v = row.blob(index);
      if (!v) return std::unexpected(v.error());
      std::string hex;
      for (auto b : *v) hex += fmt::format("{:02x}", b);
      return hex;
    }
  }
  // Reached only for a value outside the enum, since each case above returns.
  return fail("unknown getter");
}

// An empty error marks a case that should succeed. An empty value can't serve as that mark,
// because '' and x'' are valid results.
struct GetterCase {
  std::string expr;  // selected as column 1, named "v"
  Getter getter;
  std::string value;  // expected value, when `error` is empty
  std::string error;  // expected error text
};

// gtest finds this by argument-dependent lookup and uses it to describe a case. Without it, the
// struct would be printed as raw bytes.
void PrintTo(const GetterCase& c, std::ostream* os) { *os << c.expr << " getter " << static_cast<int>(c.getter); }

class RowGetters : public ::testing::TestWithParam<GetterCase> {};

// Each case selects its expression as column 1 and reads it with one getter, inside the callback
// because the row is valid only while the statement stands on it.
TEST_P(RowGetters, ReadsOrReportsTheExactError) {
  const auto& c = GetParam();
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  // Column 0 is a filler so the texts show a non-zero index.
  auto got = conn.query_row("SELECT 0 AS first, " + c.expr + " AS v", {},
                            [&](const Row& row) { return read_as(row, c.getter, 1); });
  if (c.error.empty()) {
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, c.value);
  } else {
    ASSERT_FALSE(got.has_value()) << "got value " << *got;
    EXPECT_EQ(got.error().message, c.error);
  }
}

// Index 1 and the name v are fixed by the query in the test above, so only the type varies.
std::string bad_type(std::string_view type) { return fmt::format("Invalid column type {} at index: 1, name: v", type); }
std::string bad_utf8(std::string_view detail) {
  return fmt::format("Conversion error from type Text at index: 1, {}", detail);
}

// Casting a blob to TEXT gets malformed bytes into a text column, since SQLite doesn't check them.
// In 61 c3 28 the first byte is fine, c3 opens a two-byte sequence and 28 can't continue it: 1 bad
// byte from index 1. In e2 82 28 61 two bytes fit before the break, so 2 bytes from index 0. When
// the input ends inside a sequence, as in 41 f0 9f 98, the text says "incomplete" instead. Getters
// don't convert between kinds, except that f64 accepts an INTEGER.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowGetters,
    ::testing::Values(
        // text: TEXT only, checked for UTF-8
        GetterCase{"'h\xC3\xA9llo'", Getter::Text, "h\xC3\xA9llo", ""}, GetterCase{"''", Getter::Text, "", ""},
        GetterCase{"NULL", Getter::Text, "", bad_type("Null")}, GetterCase{"42", Getter::Text, "", bad_type("Integer")},
        GetterCase{"1.5", Getter::Text, "", bad_type("Real")},
        GetterCase{"x'00ff'", Getter::Text, "", bad_type("Blob")},
        GetterCase{"CAST(x'61c328' AS TEXT)", Getter::Text, "",
                   bad_utf8("invalid utf-8 sequence of 1 bytes from index 1")},
        GetterCase{"CAST(x'ff41' AS TEXT)", Getter::Text, "",
                   bad_utf8("invalid utf-8 sequence of 1 bytes from index 0")},
        GetterCase{"CAST(x'c0af' AS TEXT)", Getter::Text, "",
                   bad_utf8("invalid utf-8 sequence of 1 bytes from index 0")},
        GetterCase{"CAST(x'eda080' AS TEXT)", Getter::Text, "",
                   bad_utf8("invalid utf-8 sequence of 1 bytes from index 0")},
        GetterCase{"CAST(x'e2822861' AS TEXT)", Getter::Text, "",
                   bad_utf8("invalid utf-8 sequence of 2 bytes from index 0")},
        GetterCase{"CAST(x'4142f0908c28' AS TEXT)", Getter::Text, "",
                   bad_utf8("invalid utf-8 sequence of 3 bytes from index 2")},
        GetterCase{"CAST(x'41f09f98' AS TEXT)", Getter::Text, "",
                   bad_utf8("incomplete utf-8 byte sequence from index 1")},
        GetterCase{"CAST(x'c3' AS TEXT)", Getter::Text, "", bad_utf8("incomplete utf-8 byte sequence from index 0")},
        // opt_text: NULL is none, anything else as text
        GetterCase{"NULL", Getter::OptText, "none", ""}, GetterCase{"'a'", Getter::OptText, "a", ""},
        GetterCase{"5", Getter::OptText, "", bad_type("Integer")},
        GetterCase{"CAST(x'80' AS TEXT)", Getter::OptText, "",
                   bad_utf8("invalid utf-8 sequence of 1 bytes from index 0")},
        // i64: INTEGER only
        GetterCase{"9223372036854775807", Getter::I64, "9223372036854775807", ""},
        GetterCase{"1.5", Getter::I64, "", bad_type("Real")}, GetterCase{"'7'", Getter::I64, "", bad_type("Text")},
        GetterCase{"NULL", Getter::I64, "", bad_type("Null")}, GetterCase{"x'01'", Getter::I64, "", bad_type("Blob")},
        GetterCase{"NULL", Getter::OptI64, "none", ""}, GetterCase{"-3", Getter::OptI64, "-3", ""},
        GetterCase{"'x'", Getter::OptI64, "", bad_type("Text")},
        // f64: REAL, or INTEGER converted
        GetterCase{"2.5", Getter::F64, "2.5", ""}, GetterCase{"3", Getter::F64, "3", ""},
        GetterCase{"'2.5'", Getter::F64, "", bad_type("Text")}, GetterCase{"NULL", Getter::F64, "", bad_type("Null")},
        GetterCase{"NULL", Getter::OptF64, "none", ""}, GetterCase{"4", Getter::OptF64, "4", ""},
        GetterCase{"x'01'", Getter::OptF64, "", bad_type("Blob")},
        // boolean: INTEGER only, non-zero is true
        GetterCase{"0", Getter::Boolean, "false", ""}, GetterCase{"2", Getter::Boolean, "true", ""},
        GetterCase{"-1", Getter::Boolean, "true", ""}, GetterCase{"1.0", Getter::Boolean, "", bad_type("Real")},
        GetterCase{"'true'", Getter::Boolean, "", bad_type("Text")},
        GetterCase{"NULL", Getter::Boolean, "", bad_type("Null")},
        // blob: BLOB only
        GetterCase{"x'00ff10'", Getter::Blob, "00ff10", ""}, GetterCase{"x''", Getter::Blob, "", ""},
        GetterCase{"'ab'", Getter::Blob, "", bad_type("Text")}));

// Columns count from 0, so index 2 is one past the end of two columns. SQLite leaves such a read
// undefined, so the wrapper has to check the index before asking for the value.
TEST(Row, IndexOutOfRangeAndNullCheck) {
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  auto got = conn.query_row("SELECT NULL AS a, 1 AS b", {}, [](const Row& row) -> Result<std::string> {
    EXPECT_TRUE(row.is_null(0));
    EXPECT_FALSE(row.is_null(1));
    return row.text(2);
  });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "Invalid column index: 2");
}

TEST(Connection, TextWithEmbeddedNulRoundTrips) {
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t(s TEXT)"));
  // The explicit length keeps both NUL bytes; built from the literal alone, the string would end
  // after "a".
  const std::string value("a\0b\0", 4);
  ASSERT_TRUE(conn.execute("INSERT INTO t(s) VALUES (?1)", {value}));
  EXPECT_EQ(query_text(conn, "SELECT typeof(s) FROM t"), "text");
  // SQLite's length() stops at the first NUL in a text, so the value is cast to a blob to count
  // all four bytes.
  EXPECT_EQ(query_i64(conn, "SELECT length(CAST(s AS BLOB)) FROM t"), 4);
  auto back = conn.query_row("SELECT s FROM t", {}, [](const Row& r) { return r.text(0); });
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, value);
  EXPECT_EQ(back->size(), 4u);
}

TEST(Connection, BindsEveryParameterKind) {
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  // A typed null pointer takes a different overload from the bare nullptr, which is why both are
  // in the list.
  const char* no_text = nullptr;
  const std::optional<std::int64_t> none;
  const std::optional<std::string> some("s");
  // typeof shows the storage class each argument was bound with: the bool and the 64-bit value are
  // both integers, and an empty optional is null. The second column joins ?6 and ?9, "x" and "s",
  // to show that the values arrive in the right slots.
  auto got = conn.query_row(
      "SELECT typeof(?1) || typeof(?2) || typeof(?3) || typeof(?4) || typeof(?5) || typeof(?6) || typeof(?7) "
      "|| typeof(?8) || typeof(?9) || typeof(?10), ?6 || ?9",
      {nullptr, 7, std::int64_t{1} << 40, true, 1.5, "x", std::string_view{}, none, some, no_text},
      [](const Row& r) -> Result<std::string> {
        auto types = r.text(0);
        auto joined = r.text(1);
        if (!types) return types;
        if (!joined) return joined;
        return *types + "|" + *joined;
      });
  ASSERT_TRUE(got.has_value()) << got.error().message;
  // An empty string_view binds an empty text, not NULL; a null const char* binds NULL.
  EXPECT_EQ(*got, "nullintegerintegerintegerrealtexttextnulltextnull|xs");
}

// SQLite treats an unbound parameter as NULL and would run the first statement without complaint.
// The wrapper compares the counts itself, so a forgotten argument is an error, and so is a surplus
// one.
TEST(Connection, WrongParameterCountIsAnError) {
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  auto few = conn.execute("SELECT ?1, ?2", {1});
  ASSERT_FALSE(few.has_value());
  EXPECT_EQ(few.error().message, "Wrong number of parameters passed to query. Got 1, needed 2");
  auto many = conn.execute("SELECT 1", {1});
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().message, "Wrong number of parameters passed to query. Got 1, needed 0");
}

// No row is a failure, not an empty value; a caller that expects a possible miss has to handle
// this error.
TEST(Connection, QueryRowWithoutRowsFails) {
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t(x INTEGER)"));
  auto got = conn.query_row("SELECT x FROM t WHERE x = ?1", {1}, [](const Row& r) { return r.i64(0); });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "Query returned no rows");
}

TEST(Connection, QueryListMapsRowsInOrderAndStopsAtAMappingError) {
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t(x); INSERT INTO t VALUES (3), (1), (2);"));
  auto sorted = conn.query_list<std::int64_t>("SELECT x FROM t ORDER BY x DESC", {},
                                              [](const Row& r) { return r.i64(0); });
  ASSERT_TRUE(sorted.has_value()) << sorted.error().message;
  EXPECT_EQ(*sorted, (std::vector<std::int64_t>{3, 2, 1}));

  // Column x has no declared type, so it keeps 'four' as text next to the integers. The rows
  // before it map correctly, but one bad row fails the whole call and no partial list is returned.
  ASSERT_TRUE(conn.execute("INSERT INTO t VALUES ('four')"));
  auto bad = conn.query_list<std::int64_t>("SELECT x FROM t", {}, [](const Row& r) { return r.i64(0); });
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "Invalid column type Text at index: 0, name: x");
}

TEST(Connection, FailuresCarrySqlitesOwnMessage) {
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  ASSERT_TRUE(
      conn.execute_batch("PRAGMA foreign_keys=ON;"
                         "CREATE TABLE pages(id TEXT PRIMARY KEY, title TEXT NOT NULL);"
                         "CREATE TABLE children(id TEXT PRIMARY KEY, page_id TEXT REFERENCES pages(id));"
                         "INSERT INTO pages VALUES ('p1', 'One');"));
  struct Case {
    std::string sql;
    std::string error;
  };
  // The cases fail at different stages: a syntax error or a missing table when the statement is
  // prepared, a broken constraint when it is stepped. Both must reach the caller in the same form.
  const std::vector<Case> cases = {
      {"INSERT INTO pages VALUES ('p1', 'Again')", "UNIQUE constraint failed: pages.id"},
      {"INSERT INTO pages VALUES ('p2', NULL)", "NOT NULL constraint failed: pages.title"},
      {"INSERT INTO children VALUES ('c1', 'nope')", "FOREIGN KEY constraint failed"},
      {"INSERT INTO missing VALUES (1)", "no such table: missing"},
      {"SELEC 1", "near \"SELEC\": syntax error"},
  };
  for (const auto& c : cases) {
    auto r = conn.execute(c.sql);
    ASSERT_FALSE(r.has_value()) << c.sql;
    EXPECT_EQ(r.error().message, c.error) << c.sql;
  }
  // Extended result codes are on: the primary-key failure reports its own code.
  ASSERT_FALSE(conn.execute("INSERT INTO pages VALUES ('p1', 'Again')"));
  // sqlite3_errcode reports on the latest call on this handle, so no other query may come between
  // the failing insert and this line. The message said UNIQUE, while the code names the primary
  // key.
  EXPECT_EQ(sqlite3_errcode(conn.handle()), SQLITE_CONSTRAINT_PRIMARYKEY);
}

// Without a handle there is no connection message to read, so the text is SQLite's general one for
// the code. 2067 is the extended form of 19, a constraint failure: 19 + 8 * 256.
TEST(Connection, ErrorWithoutAConnectionNamesTheCode) {
  EXPECT_EQ(sqlite_error(nullptr, SQLITE_BUSY).message, "Error code 5: database is locked");
  EXPECT_EQ(sqlite_error(nullptr, SQLITE_CONSTRAINT_UNIQUE).message, "Error code 2067: constraint failed");
}

TEST(Connection, OpenSetsBusyTimeoutAndReportsOpenFailures) {
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  // The value is in milliseconds: a locked database is retried for up to five seconds before the
  // call gives up.
  EXPECT_EQ(query_i64(conn, "PRAGMA busy_timeout"), 5000);
  EXPECT_TRUE(std::filesystem::exists(dir / "t.db"));  // created on open

  // Opening creates a missing file but not missing folders, so this path fails.
  auto missing = Connection::open(dir / "no" / "such" / "t.db");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "unable to open database file");
}

TEST(Connection, ExecuteBatchRunsInOrderAndStopsAtTheFirstFailure) {
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  // Text that holds no statement compiles to nothing and counts as success.
  EXPECT_TRUE(conn.execute_batch(""));
  EXPECT_TRUE(conn.execute_batch("  -- only a comment\n  "));

  // The batch is not wrapped in a transaction, so statements that ran before the failure keep
  // their effect. A caller that wants all or nothing must open one itself.
  auto r = conn.execute_batch(
      "CREATE TABLE t(x);\n"
      "INSERT INTO t VALUES (1);\n"
      "SELECT * FROM t;\n"  // a statement giving rows is stepped through
      "INSERT INTO nope VALUES (2);\n"
      "INSERT INTO t VALUES (3);\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "no such table: nope");
  // What ran before the failure stays applied; nothing after it ran.
  EXPECT_EQ(query_i64(conn, "SELECT group_concat(x) IS '1' FROM t"), 1);

  // A comment after the last statement is no error. The list then reads 1,4, which confirms again
  // that the insert of 3 was never run.
  EXPECT_TRUE(conn.execute_batch("INSERT INTO t VALUES (4); -- trailing comment"));
  EXPECT_EQ(query_text(conn, "SELECT group_concat(x) FROM t"), "1,4");
}

TEST(Connection, ExecuteReportsChangesAndStatementsRebind) {
  TempDir dir;
  auto conn = open_or_die(dir / "t.db");
  ASSERT_TRUE(conn.execute_batch("CREATE TABLE t(id INTEGER PRIMARY KEY, x)"));
  // One prepared statement serves all three inserts, so bind_all must make a finished statement
  // ready to run again.
  auto stmt = conn.prepare("INSERT INTO t(x) VALUES (?1)");
  ASSERT_TRUE(stmt.has_value()) << stmt.error().message;
  for (int v : {10, 20, 30}) {
    ASSERT_TRUE(stmt->bind_all({v}));
    auto step = stmt->step();
    ASSERT_TRUE(step.has_value()) << step.error().message;
    // False means the statement is done and gave no row, as an INSERT without RETURNING does.
    EXPECT_FALSE(*step);
  }
  EXPECT_EQ(conn.last_insert_rowid(), 3);
  // Of 10, 20 and 30, two are at least 20; they become 21 and 31, and the call returns 2.
  auto changed = conn.execute("UPDATE t SET x = x + 1 WHERE x >= ?1", {20});
  ASSERT_TRUE(changed.has_value()) << changed.error().message;
  EXPECT_EQ(*changed, 2);
  EXPECT_EQ(conn.changes(), 2);
  EXPECT_EQ(query_text(conn, "SELECT group_concat(x) FROM t"), "10,21,31");
}

}  // namespace
}  // namespace tamri::db

namespace tamri::db {
namespace {

// Statements go back to their connection for reuse; a finished holder leaves nothing running behind it.
TEST(StatementReuse, SameSqlRunsAgainWithFreshBindingsAndNothingStaysBusy) {
  testing::TempDir dir;
  auto conn = testing::open_or_die(dir.path() / "reuse.db");
  ASSERT_TRUE(
      conn.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); "
                         "INSERT INTO t (v) VALUES ('a'), ('b'), ('c');"));
  const char* sql = "SELECT v FROM t WHERE id >= ?1 ORDER BY id";
  // The statement goes out of scope at the end of each round with rows still unread. The next
  // round prepares the same SQL and must start from its first row, "b", not go on to "c".
  for (int round = 0; round < 3; ++round) {
    auto stmt = conn.prepare(sql);
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_all({std::int64_t{2}}));
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(*stmt->row().text(0), "b");  // left mid-iteration on purpose
  }
  // Walks every statement the connection still holds, kept ones included. A busy one would keep
  // its read open, which can block a later schema change or a checkpoint.
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(conn.handle(), s)) {
    EXPECT_FALSE(sqlite3_stmt_busy(s)) << sqlite3_sql(s);
  }
  EXPECT_TRUE(conn.is_autocommit());
  // The same SQL with 1 in place of 2 gives all three rows, so neither the old binding nor the old
  // place in the result carried over.
  auto all = conn.query_list<std::string>(sql, {std::int64_t{1}}, [](const Row& r) { return r.text(0); });
  EXPECT_EQ(*all, (std::vector<std::string>{"a", "b", "c"}));
  // A schema change under a kept statement is picked up on its next use.
  ASSERT_TRUE(conn.execute_batch("ALTER TABLE t ADD COLUMN w TEXT; UPDATE t SET v = v || '!';"));
  // The statement was compiled before the table gained a column. It still runs, and "c!" shows
  // that it reads the updated row.
  all = conn.query_list<std::string>(sql, {std::int64_t{3}}, [](const Row& r) { return r.text(0); });
  EXPECT_EQ(*all, (std::vector<std::string>{"c!"}));
}

}  // namespace
}  // namespace tamri::db
