// The database descriptions agree with their tables in a file built the way the program builds it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database_cache/records.hpp"
#include "db/db_test_support.hpp"
#include "db/pool.hpp"
#include "support/stored_columns.hpp"

namespace tamri::database_cache {
namespace {

using ::testing::IsEmpty;

// Field tables and column lists are written by hand apart from the schema, so a column renamed on
// one side only would otherwise surface at run time.
TEST(DatabaseColumns, EveryFieldIsAColumnOfItsKind) {
  db::testing::TempDir dir;
  db::PoolSettings settings;
  settings.max_size = 1;
  settings.worker_threads = 1;
  auto pool = db::init_database(dir.path(), settings);
  ASSERT_TRUE(pool) << pool.error().message;
  // init_database has already created the tables in this file; a second, plain connection reads
  // the schema without borrowing from the pool.
  auto conn = db::testing::open_or_die(dir.path() / "tamri.db");

  EXPECT_THAT(test::stored_column_faults(conn, "databases", DATABASE_TABLE), IsEmpty());
  EXPECT_THAT(test::stored_column_faults(conn, "database_properties", PROPERTY_TABLE), IsEmpty());
  EXPECT_THAT(test::stored_column_faults(conn, "database_views", VIEW_TABLE), IsEmpty());
  EXPECT_THAT(test::stored_column_faults(conn, "database_rows", ROW_TABLE), IsEmpty());
  // Preparing a SELECT makes SQLite resolve every column name, so a misspelt one fails here
  // although the tables hold no rows.
  const std::pair<std::string_view, const char*> selects[] = {{DATABASE_COLUMNS, "databases"},
                                                              {PROPERTY_COLUMNS, "database_properties"},
                                                              {VIEW_COLUMNS, "database_views"},
                                                              {ROW_COLUMNS, "database_rows"}};
  for (const auto& [columns, table] : selects) {
    auto stmt = conn.prepare("SELECT " + std::string(columns) + " FROM " + table);
    // error() may be read only when the prepare failed, hence the condition inside the message.
    EXPECT_TRUE(stmt) << table << ": " << (stmt ? "" : stmt.error().message);
  }
}

}  // namespace
}  // namespace tamri::database_cache
