// SQLite connections and statements, with the database layer's error texts:
//   SQLite's own message; "Error code {}: {}" when SQLite gives none; "Query returned no rows";
//   "Invalid column type {} at index: {}, name: {}"; "Conversion error from type {} at index: {}, {}";
//   "Invalid column index: {}"; "Wrong number of parameters passed to query. Got {}, needed {}".
// Strings are bound and read with their byte length, so a NUL inside a text survives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tamri::db {

// Read-write, create, URI file names, no per-connection mutex (0x8046).
inline constexpr int OPEN_FLAGS = 0x00000002 | 0x00000004 | 0x00000040 | 0x00008000;
// Refuses a database file that is a symbolic link (SQLITE_OPEN_NOFOLLOW).
inline constexpr int OPEN_NOFOLLOW = 0x01000000;
inline constexpr int BUSY_TIMEOUT_MS = 5000;

// Run on every connection before first use, as one batch.
inline constexpr std::string_view CONNECTION_PRAGMAS =
    "PRAGMA journal_mode=WAL;\n"
    "         PRAGMA foreign_keys=ON;\n"
    "         PRAGMA synchronous=NORMAL;\n"
    "         PRAGMA cache_size=-8000;\n"
    "         PRAGMA mmap_size=268435456;\n"
    "         PRAGMA temp_store=MEMORY;";

inline constexpr std::string_view NO_ROWS = "Query returned no rows";

// A bound parameter value.
struct Param {
  enum class Kind { Null, Integer, Real, Text };
  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  double real = 0;
  std::string_view text;

  Param() = default;
  Param(std::nullptr_t) {}
  Param(std::int64_t v) : kind(Kind::Integer), integer(v) {}
  Param(int v) : kind(Kind::Integer), integer(v) {}
  Param(bool v) : kind(Kind::Integer), integer(v ? 1 : 0) {}
  Param(double v) : kind(Kind::Real), real(v) {}
  Param(std::string_view v) : kind(Kind::Text), text(v) {}
  Param(const std::string& v) : kind(Kind::Text), text(v) {}
  // A null pointer binds NULL.
  Param(const char* v) {
    if (v) *this = Param(std::string_view(v));
  }
  template <class T>
  Param(const std::optional<T>& v) {
    if (v) *this = Param(*v);
  }
};

class Statement;

// Prepared statements kept by a connection for reuse: a statement is reset and returned here when its
// holder is done with it, so running the same SQL again skips the parse. Callers never notice it.
struct StatementCache;

// The current row of a stepped statement. Typed getters fail with the column errors above.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Result<std::string> text(int index) const;
  Result<std::optional<std::string>> opt_text(int index) const;
  Result<std::int64_t> i64(int index) const;
  Result<std::optional<std::int64_t>> opt_i64(int index) const;
  Result<double> f64(int index) const;  // INTEGER values are converted
  Result<std::optional<double>> opt_f64(int index) const;
  Result<bool> boolean(int index) const;  // an INTEGER, non-zero is true
  Result<std::vector<unsigned char>> blob(int index) const;
  bool is_null(int index) const;
  // The column's bytes as stored, when it holds TEXT (none otherwise), unchecked and without a copy:
  // valid until the statement moves on.
  std::optional<std::string_view> text_view(int index) const;

 private:
  sqlite3_stmt* stmt_;
};

// A prepared statement; finalised when it goes out of scope.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds parameters 1..n in order (clearing earlier bindings); n must be the statement's
  // parameter count. Texts are copied.
  Result<void> bind_all(std::initializer_list<Param> params);
  // The same without copying texts: each must stay alive and unchanged until the statement has been
  // stepped to its end (for bulk writes of large texts that outlive the statement's use).
  Result<void> bind_all_in_place(std::initializer_list<Param> params);
  Result<void> bind(int index, const Param& value, bool in_place = false);
  // Steps once: true when a row is available (read it with row()), false when done.
  Result<bool> step();
  Row row() const { return Row(stmt_); }
  Result<void> reset();

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Result<void> bind_params(std::initializer_list<Param> params, bool in_place);
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<StatementCache> cache, std::string sql)
      : db_(db), stmt_(stmt), cache_(std::move(cache)), sql_(std::move(sql)) {}
  void release();
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<StatementCache> cache_;  // where the statement goes back to, when it came from one
  std::string sql_;
};

// One SQLite connection; closed when it goes out of scope.
class Connection {
 public:
  // Opens with OPEN_FLAGS, extended result codes on and the busy timeout set.
  static Result<Connection> open(const std::filesystem::path& path, int flags = OPEN_FLAGS);

  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of statements; stops at the first failing statement.
  Result<void> execute_batch(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);
  // Prepares, binds and runs to completion; returns the number of rows changed.
  Result<std::int64_t> execute(std::string_view sql, std::initializer_list<Param> params = {});

  // Runs a query that must give at least one row and maps the first; none gives "Query returned no rows".
  template <class F>
  auto query_row(std::string_view sql, std::initializer_list<Param> params, F&& map)
      -> decltype(map(std::declval<const Row&>())) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(params); !b) return std::unexpected(b.error());
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) return std::unexpected(Error(std::string(NO_ROWS)));
    return map(stmt->row());
  }

  // Runs a query and maps every row, in the order SQLite returns them.
  template <class T, class F>
  Result<std::vector<T>> query_list(std::string_view sql, std::initializer_list<Param> params, F&& map) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(params); !b) return std::unexpected(b.error());
    std::vector<T> out;
    for (;;) {
      auto has = stmt->step();
      if (!has) return std::unexpected(has.error());
      if (!*has) break;
      auto item = map(stmt->row());
      if (!item) return std::unexpected(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }

  // A deterministic SQL function of one text argument, `name(text)`: NULL gives NULL, anything else is
  // read as text and answered with what `fn` appends to its (empty) output.
  using TextFunction = void (*)(std::string_view text, std::string& out);
  Result<void> register_text_function(const char* name, TextFunction fn);

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // False while a transaction is open.
  bool is_autocommit() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db);
  void close();
  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
};

// The database layer's text for the last error on a connection with result code `rc`.
Error sqlite_error(sqlite3* db, int rc);

}  // namespace tamri::db
