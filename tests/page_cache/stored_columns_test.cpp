// The page descriptions agree with the "pages" table of a file built the way the program builds it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/db_test_support.hpp"
#include "db/pool.hpp"
#include "page_cache/page_records.hpp"
#include "support/stored_columns.hpp"

namespace tamri::page_cache {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PageColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    db::PoolSettings settings;
    settings.max_size = 1;
    settings.worker_threads = 1;
    auto pool = db::init_database(dir_.path(), settings);
    ASSERT_TRUE(pool) << pool.error().message;
    conn_ = db::testing::open_or_die(dir_.path() / "tamri.db");
  }

  db::testing::TempDir dir_;
  db::Connection conn_;
};

TEST_F(PageColumns, EveryFieldIsAColumnOfItsKind) {
  EXPECT_THAT(test::stored_column_faults(conn_, "pages", PAGE_TABLE), IsEmpty());
  EXPECT_THAT(test::stored_column_faults(conn_, "pages", PAGE_SUMMARY_TABLE), IsEmpty());
  // The SELECTs built from the column lists prepare against the real schema.
  for (auto columns : {PAGE_COLUMNS, PAGE_SUMMARY_COLUMNS}) {
    auto stmt = conn_.prepare("SELECT " + std::string(columns) + " FROM pages");
    EXPECT_TRUE(stmt) << columns << ": " << (stmt ? "" : stmt.error().message);
  }
}

// A description that disagrees with the table is caught: a misspelt name, a kind that reads another
// SQL type and a field that cannot be absent over a column that may be NULL.
struct Misfit {
  std::string contnet;
  std::string position;
  std::string locked_by;
  double title = 0;
};
inline constexpr auto MISFIT_TABLE = db::record_table<Misfit>(
    db::column<&Misfit::contnet>("contnet"), db::column<&Misfit::position>("position"),
    db::column<&Misfit::locked_by>("locked_by"), db::column<&Misfit::title>("title"));

TEST_F(PageColumns, ADescriptionThatDisagreesIsCaught) {
  EXPECT_THAT(test::stored_column_faults(conn_, "pages", MISFIT_TABLE),
              ElementsAre("pages has no column contnet", "pages.position is REAL, the field reads TEXT",
                          "pages.locked_by may be NULL, the field cannot be absent",
                          "pages.title is TEXT, the field reads REAL"));
  EXPECT_THAT(test::stored_column_faults(conn_, "no_such_table", MISFIT_TABLE),
              ::testing::Contains("no table no_such_table"));
}

}  // namespace
}  // namespace tamri::page_cache
