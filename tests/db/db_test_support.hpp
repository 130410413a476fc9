// Helpers shared by the database tests: a temporary folder per test, fixture loading and small
// query shortcuts over real SQLite files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.hpp"

namespace tamri::db::testing {

// A fresh folder under the system temporary folder, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamri-db-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(TAMRI_FIXTURES_DIR) / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Opens a connection or fails the test.
inline Connection open_or_die(const std::filesystem::path& path) {
  auto conn = Connection::open(path);
  if (!conn) {
    ADD_FAILURE() << "open failed: " << conn.error().message;
    return Connection();
  }
  return std::move(*conn);
}

inline std::int64_t query_i64(Connection& conn, std::string_view sql) {
  auto v = conn.query_row(sql, {}, [](const Row& r) { return r.i64(0); });
  EXPECT_TRUE(v.has_value()) << sql << ": " << (v ? "" : v.error().message);
  return v.value_or(-1);
}

inline std::string query_text(Connection& conn, std::string_view sql) {
  auto v = conn.query_row(sql, {}, [](const Row& r) { return r.text(0); });
  EXPECT_TRUE(v.has_value()) << sql << ": " << (v ? "" : v.error().message);
  return v.value_or("<error>");
}

// The first column of every row, as text.
inline std::vector<std::string> query_texts(Connection& conn, std::string_view sql) {
  auto v = conn.query_list<std::string>(sql, {}, [](const Row& r) { return r.text(0); });
  EXPECT_TRUE(v.has_value()) << sql << ": " << (v ? "" : v.error().message);
  return v.value_or(std::vector<std::string>{});
}

// Column names of a table in declaration order.
inline std::vector<std::string> columns_of(Connection& conn, const std::string& table) {
  return query_texts(conn, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

}  // namespace tamri::db::testing
