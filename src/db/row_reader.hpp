// Reads the columns of one result row into a record's fields, in the order of the calls; the first
// column that fails ends the reading (later calls do nothing) and its error is the mapping's error.
#pragma once

#include <optional>
#include <string>

#include "db/connection.hpp"

namespace tamri::db {

class RowReader {
 public:
  explicit RowReader(const db::Row& row) : row_(row) {}

  RowReader& text(int index, std::string& out) { return read(row_.text(index), out); }
  RowReader& opt_text(int index, std::optional<std::string>& out) { return read(row_.opt_text(index), out); }
  RowReader& i64(int index, std::int64_t& out) { return read(row_.i64(index), out); }
  RowReader& f64(int index, double& out) { return read(row_.f64(index), out); }
  RowReader& boolean(int index, bool& out) { return read(row_.boolean(index), out); }

  // Success, or the first failing column's error.
  Result<void> done() const {
    if (error_) return std::unexpected(*error_);
    return ok();
  }

 private:
  template <class T, class U>
  RowReader& read(Result<T>&& value, U& out) {
    if (error_) return *this;
    if (!value) {
      error_ = std::move(value.error());
    } else {
      out = std::move(*value);
    }
    return *this;
  }

  const db::Row& row_;
  std::optional<Error> error_;
};

}  // namespace tamri::db
