/*
 * Wraps SQLite connections, prepared statements and result rows so that failures come back as
 * Result values. Connection::prepare hands out an idle statement from a cache or compiles a new
 * one; the Statement binds and steps it, and Row reads typed columns from the current row. When a
 * Statement is released, it goes back to the cache for the next use of the same SQL. The
 * connection and its statements share that cache by shared pointer, so a statement may outlive the
 * connection object. The cache has no lock, so one connection and its statements must not be used
 * from several threads at once.
 */
#include "db/connection.hpp"

#include <unordered_map>
#include <vector>

#include <climits>
#include <string>
#include <utility>

#include <sqlite3.h>

#include <spdlog/fmt/fmt.h>

namespace tamri::db {
namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// Checks that `bytes` is UTF-8 and, when it is not, describes the first fault the way the
// front end has always shown it: the number of bytes of the invalid sequence (its maximal
// prefix that could still start a character, 1 to 3) and how many bytes were valid before it,
// or that the text ends inside a sequence.
std::optional<std::string> utf8_fault(std::string_view bytes) {
  // Read as unsigned, because char may be signed and bytes from 0x80 up would then compare as
  // negative.
  const auto* v = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t len = bytes.size();
  std::size_t i = 0;
  while (i < len) {
    const std::size_t start = i;
    const unsigned char first = v[i];
    if (first < 0x80) {
      ++i;
      continue;
    }
    auto invalid = [&](int n) { return fmt::format("invalid utf-8 sequence of {} bytes from index {}", n, start); };
    auto incomplete = [&] { return fmt::format("incomplete utf-8 byte sequence from index {}", start); };
    auto is_cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };

    int width = 0;
    // Bytes that cannot start a character keep width 0: lone continuation bytes, 0xC0 and 0xC1
    // (which could only start overlong forms), and everything above 0xF4.
    if (first >= 0xC2 && first <= 0xDF)
      width = 2;
    else if (first >= 0xE0 && first <= 0xEF)
      width = 3;
    else if (first >= 0xF0 && first <= 0xF4)
      width = 4;
    if (width == 0) return invalid(1);

    if (i + 1 >= len) return incomplete();
    const unsigned char second = v[i + 1];
    if (width == 2) {
      if (!is_cont(second)) return invalid(1);
      i += 2;
      continue;
    }
    bool second_ok = false;
    if (width == 3) {
      // The second byte has a narrower range after some first bytes. After 0xE0 it starts at 0xA0
      // to rule out overlong forms, and after 0xED it stops at 0x9F to rule out the surrogates
      // U+D800 to U+DFFF.
      second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                  (first >= 0xE1 && first <= 0xEC && is_cont(second)) ||
                  (first == 0xED && second >= 0x80 && second <= 0x9F) || (first >= 0xEE && is_cont(second));
    } else {
      // 0xF0 needs at least 0x90, again against overlong forms, and 0xF4 allows at most 0x8F,
      // which caps the range at U+10FFFF.
      second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                  (first >= 0xF1 && first <= 0xF3 && is_cont(second)) ||
                  (first == 0xF4 && second >= 0x80 && second <= 0x8F);
    }
    // For the bytes 61 E2 28, the first is valid and 28 cannot follow E2, so the fault is 1 byte
    // from index 1.
    if (!second_ok) return invalid(1);
    if (i + 2 >= len) return incomplete();
    // E2 82 28 gives 2 bytes from index 0, since E2 82 was still a possible start. E2 82 at the
    // end of the text was already reported as incomplete above.
    if (!is_cont(v[i + 2])) return invalid(2);
    if (width == 3) {
      i += 3;
      continue;
    }
    if (i + 3 >= len) return incomplete();
    if (!is_cont(v[i + 3])) return invalid(3);
    i += 4;
  }
  return std::nullopt;
}

}  // namespace

Error sqlite_error(sqlite3* db, int rc) {
  // The connection's message describes its most recent call, so this must run before anything else
  // uses the handle. Without a handle only the code is known: SQLITE_MISUSE gives a text starting
  // "Error code 21:".
  if (db != nullptr) {
    if (const char* msg = sqlite3_errmsg(db)) return Error(msg);
  }
  const char* text = sqlite3_errstr(rc);
  return Error(fmt::format("Error code {}: {}", rc, text ? text : "unknown error"));
}

// ---- Row ----

namespace {

// The column's storage class, or an error when the index is out of range.
Result<int> column_type(sqlite3_stmt* stmt, int index) {
  // SQLite leaves the result undefined for an index out of range, so every Row accessor passes
  // through this check, directly or through another accessor. The type must also be asked for
  // before a value is read, since reading can convert the column.
  if (stmt == nullptr || index < 0 || index >= sqlite3_column_count(stmt)) {
    return fail(fmt::format("Invalid column index: {}", index));
  }
  return sqlite3_column_type(stmt, index);
}

std::unexpected<Error> invalid_type(sqlite3_stmt* stmt, int index, int type) {
  const char* name = sqlite3_column_name(stmt, index);
  return fail(fmt::format("Invalid column type {} at index: {}, name: {}", type_name(type), index, name ? name : ""));
}

}  // namespace

bool Row::is_null(int index) const {
  auto type = column_type(stmt_, index);
  // An invalid index gives false, not an error; opt_i64 and opt_f64 depend on this.
  return type && *type == SQLITE_NULL;
}

Result<std::string> Row::text(int index) const {
  auto type = column_type(stmt_, index);
  if (!type) return std::unexpected(type.error());
  // No conversion takes place: an integer column read as text is an error, although SQLite itself
  // would convert it.
  if (*type != SQLITE_TEXT) return invalid_type(stmt_, index, *type);
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // Asked for after the text, so it is the length of the UTF-8 form. Using it instead of a
  // terminator keeps any zero bytes inside the value.
  const int size = sqlite3_column_bytes(stmt_, index);
  std::string value = data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
  if (auto fault = utf8_fault(value)) {
    return fail(fmt::format("Conversion error from type Text at index: {}, {}", index, *fault));
  }
  return value;
}

Result<std::optional<std::string>> Row::opt_text(int index) const {
  auto type = column_type(stmt_, index);
  if (!type) return std::unexpected(type.error());
  if (*type == SQLITE_NULL) return std::optional<std::string>();
  auto value = text(index);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<std::int64_t> Row::i64(int index) const {
  auto type = column_type(stmt_, index);
  if (!type) return std::unexpected(type.error());
  if (*type != SQLITE_INTEGER) return invalid_type(stmt_, index, *type);
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::optional<std::int64_t>> Row::opt_i64(int index) const {
  // For an index out of range is_null is false, so the read goes on to i64, which reports the
  // error. Only a real null gives an empty optional.
  if (is_null(index)) return std::optional<std::int64_t>();
  auto value = i64(index);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::int64_t>(*value);
}

Result<double> Row::f64(int index) const {
  auto type = column_type(stmt_, index);
  if (!type) return std::unexpected(type.error());
  // Integers are accepted because a query can return one where a real is expected, such as the
  // literal 0 in COALESCE(MAX(position), 0). Values beyond 2^53 may be rounded.
  if (*type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, index));
  if (*type != SQLITE_FLOAT) return invalid_type(stmt_, index, *type);
  return sqlite3_column_double(stmt_, index);
}

Result<std::optional<double>> Row::opt_f64(int index) const {
  if (is_null(index)) return std::optional<double>();
  auto value = f64(index);
  if (!value) return std::unexpected(value.error());
  return std::optional<double>(*value);
}

Result<bool> Row::boolean(int index) const {
  // Any non-zero integer is true. A null is an error here, since i64 refuses it.
  auto value = i64(index);
  if (!value) return std::unexpected(value.error());
  return *value != 0;
}

std::optional<std::string_view> Row::text_view(int index) const {
  auto type = column_type(stmt_, index);
  // A wrong index, a null and a non-text value all give nullopt. The view points into SQLite's
  // memory and ends with the next step, reset or release of the statement. Unlike text(), no UTF-8
  // check is made.
  if (!type || *type != SQLITE_TEXT) return std::nullopt;
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return std::string_view(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

Result<std::vector<unsigned char>> Row::blob(int index) const {
  auto type = column_type(stmt_, index);
  if (!type) return std::unexpected(type.error());
  if (*type != SQLITE_BLOB) return invalid_type(stmt_, index, *type);
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  // SQLite returns a null pointer for a blob of length zero, which is a valid empty value.
  if (data == nullptr || size <= 0) return std::vector<unsigned char>();
  return std::vector<unsigned char>(data, data + size);
}

// ---- Statement cache ----

struct StatementCache {
  // Bounds the idle statements over all SQL texts together; those in use do not count.
  static constexpr std::size_t LIMIT = 64;
  // Cleared by finalize_all and not set again, so a statement released after the connection closed
  // is not kept.
  bool open = true;
  std::size_t size = 0;
  // Each text has a list because several statements with the same SQL can be in use at once and
  // come back one after another. A statement taken out belongs to its Statement until it is given
  // back.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle;

  sqlite3_stmt* take(const std::string& sql) {
    auto it = idle.find(sql);
    if (it == idle.end() || it->second.empty()) return nullptr;
    sqlite3_stmt* stmt = it->second.back();
    it->second.pop_back();
    --size;
    return stmt;
  }

  // Keeps the statement for the next use of its SQL; false when it should be finalised instead.
  bool keep(std::string sql, sqlite3_stmt* stmt) {
    if (!open || size >= LIMIT) return false;
    sqlite3_reset(stmt);
    // Bindings made in place still point at the caller's texts, which may be gone by the next use,
    // so they are dropped here.
    sqlite3_clear_bindings(stmt);
    idle[std::move(sql)].push_back(stmt);
    ++size;
    return true;
  }

  void finalize_all() {
    open = false;
    for (auto& [sql, stmts] : idle) {
      for (auto* stmt : stmts) sqlite3_finalize(stmt);
    }
    idle.clear();
    size = 0;
  }
};

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cache_(std::move(other.cache_)),
      sql_(std::move(other.sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far goes back to its own cache before the members are overwritten;
    // otherwise it would leak.
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_ = std::move(other.cache_);
    sql_ = std::move(other.sql_);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  // True after a move, after an earlier release, and for SQL text that held no statement.
  if (stmt_ == nullptr) return;
  // Reset before going back, so no read transaction stays open behind a finished statement.
  if (!cache_ || !cache_->keep(std::move(sql_), stmt_)) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  cache_.reset();
}

Result<void> Statement::bind_all(std::initializer_list<Param> params) { return bind_params(params, false); }

Result<void> Statement::bind_all_in_place(std::initializer_list<Param> params) { return bind_params(params, true); }

Result<void> Statement::bind_params(std::initializer_list<Param> params, bool in_place) {
  // This is the highest parameter number, so a ?6 used twice counts once. Seven placeholders with
  // six values fail with "Got 6, needed 7" before anything is bound.
  const int expected = stmt_ ? sqlite3_bind_parameter_count(stmt_) : 0;
  if (static_cast<std::size_t>(expected) != params.size()) {
    return fail(fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", params.size(), expected));
  }
  if (!stmt_) return ok();
  // A statement that was stepped must be reset before it can be bound again; the reset's code
  // repeats the previous step's outcome, which was reported then.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  int index = 1;
  for (const auto& p : params) {
    if (auto r = bind(index++, p, in_place); !r) return r;
  }
  return ok();
}

Result<void> Statement::bind(int index, const Param& value, bool in_place) {
  if (!stmt_) return std::unexpected(sqlite_error(nullptr, SQLITE_MISUSE));
  int rc = SQLITE_OK;
  switch (value.kind) {
    case Param::Kind::Null: rc = sqlite3_bind_null(stmt_, index); break;
    case Param::Kind::Integer: rc = sqlite3_bind_int64(stmt_, index, value.integer); break;
    case Param::Kind::Real: rc = sqlite3_bind_double(stmt_, index, value.real); break;
    case Param::Kind::Text: {
      // A null data pointer would bind NULL; an empty text must stay an empty text.
      const char* data = value.text.data() ? value.text.data() : "";
      // In place, SQLite keeps the caller's pointer, so the text must stay valid until the
      // statement is bound again, cleared or finalised. Otherwise SQLite makes its own copy at
      // once. The size is passed along, so the text needs no terminator.
      rc = sqlite3_bind_text64(stmt_, index, data, value.text.size(), in_place ? SQLITE_STATIC : SQLITE_TRANSIENT,
                               SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
  return ok();
}

Result<bool> Statement::step() {
  if (!stmt_) return false;  // text without any statement (blank or comments only)
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_error(db_, rc));
}

Result<void> Statement::reset() {
  // The returned code is ignored because it repeats the error of the last step, which step() has
  // already reported.
  if (stmt_) sqlite3_reset(stmt_);
  return ok();
}

// ---- Connection ----

Result<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.string().c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails. The message is read from it first,
    // and then the handle must still be closed.
    Error err = sqlite_error(db, rc);
    if (db) sqlite3_close_v2(db);
    return std::unexpected(std::move(err));
  }
  sqlite3_extended_result_codes(db, 1);
  // Makes SQLite wait up to this long for another connection's lock before a call fails as busy.
  sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
  return Connection(db);
}

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Finalises the idle statements only. Those still held find the cache closed when they are
  // released and finalise themselves, which lets the deferred close complete. A second call does
  // nothing, as both members are empty by then.
  if (cache_) cache_->finalize_all();
  cache_.reset();
  // close_v2 defers the close until any statement still alive is finalised.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<void> Connection::execute_batch(std::string_view sql) {
  if (!db_) return std::unexpected(sqlite_error(nullptr, SQLITE_MISUSE));
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(sqlite_error(nullptr, SQLITE_TOOBIG));
  const char* pos = sql.data();
  const char* end = sql.data() + sql.size();
  // Each statement is compiled only after the one before has run, so it can use a table the batch
  // has just created. No transaction is opened here: if a later statement fails, the earlier ones
  // stand unless the caller or the batch itself began one.
  while (pos != nullptr && pos < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, pos, static_cast<int>(end - pos), &raw, &tail);
    if (rc != SQLITE_OK) {
      if (raw) sqlite3_finalize(raw);
      return std::unexpected(sqlite_error(db_, rc));
    }
    // Made without a cache, so it is finalised at the end of each turn. Blank or comment-only text
    // leaves `raw` null, and step then reports that it is done.
    Statement stmt(db_, raw);
    for (;;) {
      auto has = stmt.step();
      if (!has) return std::unexpected(has.error());
      if (!*has) break;
    }
    if (tail == nullptr || tail <= pos) break;
    pos = tail;
  }
  return ok();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  if (!db_) return std::unexpected(sqlite_error(nullptr, SQLITE_MISUSE));
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(sqlite_error(nullptr, SQLITE_TOOBIG));
  std::string key(sql);
  if (cache_) {
    // Needs no further preparation, as keep() reset it and cleared its bindings before storing it.
    if (sqlite3_stmt* cached = cache_->take(key)) return Statement(db_, cached, cache_, std::move(key));
  }
  sqlite3_stmt* raw = nullptr;
  // Only the first statement in `sql` is compiled; any text after it is ignored, so several
  // statements need execute_batch. The persistent flag tells SQLite that the statement will be
  // kept and reused.
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                                    nullptr);
  if (rc != SQLITE_OK) {
    if (raw) sqlite3_finalize(raw);
    return std::unexpected(sqlite_error(db_, rc));
  }
  if (raw == nullptr) return Statement(db_, raw);  // text without any statement
  return Statement(db_, raw, cache_, std::move(key));
}

Result<std::int64_t> Connection::execute(std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(params); !b) return std::unexpected(b.error());
  for (;;) {
    auto has = stmt->step();
    if (!has) return std::unexpected(has.error());
    if (!*has) break;
  }
  // SQLite updates this count for INSERT, UPDATE and DELETE only. After any other statement it
  // still holds the number from an earlier one.
  return changes();
}

namespace {

void call_text_function(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  // Null in gives null out, and `fn` is not called, so it never has to tell a null from an empty
  // text.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto fn = reinterpret_cast<Connection::TextFunction>(sqlite3_user_data(ctx));
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  // Runs once per row compared, so the buffer is kept from call to call.
  thread_local std::string out;
  out.clear();
  fn(std::string_view(data ? data : "", size), out);
  // The result is copied because the next call on this thread reuses the buffer.
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

Result<void> Connection::register_text_function(const char* name, TextFunction fn) {
  if (!db_) return std::unexpected(sqlite_error(nullptr, SQLITE_MISUSE));
  // The function pointer travels as user data, and call_text_function casts it back. The
  // deterministic flag is a promise that `fn` gives the same output for the same input; SQLite may
  // rely on it to skip repeated calls.
  const int rc = sqlite3_create_function_v2(db_, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                            reinterpret_cast<void*>(fn), call_text_function, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
  return ok();
}

std::int64_t Connection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

std::int64_t Connection::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

// A closed connection counts as autocommit, meaning that no transaction is open.
bool Connection::is_autocommit() const { return db_ == nullptr || sqlite3_get_autocommit(db_) != 0; }

}  // namespace tamri::db
